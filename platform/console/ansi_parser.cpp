#include "platform/console/ansi_parser.h"

#include <algorithm>

#include "platform/control_bytes.h"

namespace platform {

namespace {

void StartSequence(AnsiParser& p, AnsiParser::Phase phase) {
  p.phase = phase;
  p.params.fill(0);
  p.count = 0;
  p.digits = false;
  p.foreign = false;
  p.quoted = 0;
}

// Bytes that mean the same in every phase but ground: ESC starts again,
// CAN and SUB cancel, the acted controls still act.
bool FeedCommon(AnsiParser& p, std::uint8_t b, AnsiAction& action) {
  if (b == kEsc) {
    StartSequence(p, AnsiParser::Phase::Escape);
    return true;
  }
  if (b == kCan || b == kCtrlZ) {
    p.phase = AnsiParser::Phase::Ground;
    return true;
  }
  if (b < 0x20 || b == 0x7F) {
    if (IsActedControl(b) && p.phase != AnsiParser::Phase::String)
      action = {AnsiAction::Kind::Control, b};
    if (b == kBel && p.phase == AnsiParser::Phase::String) p.phase = AnsiParser::Phase::Ground;
    return true;
  }
  return false;
}

void FeedParameter(AnsiParser& p, std::uint8_t b) {
  if (b >= '0' && b <= '9') {
    if (p.count == 0) p.count = 1;
    if (p.count <= kMaxAnsiParams) {
      std::uint16_t& v = p.params[p.count - 1];
      v = static_cast<std::uint16_t>(std::min<int>(v * 10 + (b - '0'), kMaxAnsiParamValue));
    }
    p.digits = true;
  } else if (b == ';' || b == ':') {
    if (p.count == 0) p.count = 1;
    if (p.count <= kMaxAnsiParams) ++p.count;
  } else if (p.count == 0 && !p.digits) {
    p.foreign = true;  // a private marker: < = > ?
  } else {
    p.phase = AnsiParser::Phase::CsiIgnore;
  }
}

}  // namespace

AnsiAction AnsiFeed(AnsiParser& p, std::uint8_t b) {
  using Phase = AnsiParser::Phase;
  AnsiAction action;

  if (p.phase == Phase::Ground) {
    if (b == kEsc) {
      StartSequence(p, Phase::Escape);
      return action;
    }
    action.kind = IsActedControl(b) ? AnsiAction::Kind::Control : AnsiAction::Kind::Print;
    action.byte = b;
    return action;
  }

  if (FeedCommon(p, b, action)) return action;

  // A byte of the high half is part of a control string (a title may be
  // UTF-8) but of no other sequence: that one ends there, swallowed with it.
  if (b >= 0x80 && p.phase != Phase::String) {
    p.phase = Phase::Ground;
    return action;
  }

  switch (p.phase) {
    case Phase::Escape:
      if (b == '[') {
        StartSequence(p, Phase::Csi);
      } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
        p.phase = Phase::String;
      } else if (b < 0x30) {
        p.phase = Phase::EscapeIntermediate;
      } else {
        p.phase = Phase::Ground;
        action = {AnsiAction::Kind::Escape, b};
      }
      break;
    case Phase::EscapeIntermediate:
      if (b >= 0x30) p.phase = Phase::Ground;
      break;
    case Phase::Csi:
      if (b >= 0x40) {
        p.phase = Phase::Ground;
        if (!p.foreign) action = {AnsiAction::Kind::Csi, b};
      } else if (b == '"') {
        p.phase = Phase::CsiQuoted;
        p.foreign = true;
      } else if (b < 0x30) {
        p.foreign = true;  // an intermediate byte: none of ours has one
      } else {
        FeedParameter(p, b);
      }
      break;
    case Phase::CsiIgnore:
      if (b >= 0x40) p.phase = Phase::Ground;
      break;
    case Phase::CsiQuoted:
      // An unclosed quote must not eat the rest of the screen.
      if (b == '"') p.phase = Phase::Csi;
      else if (++p.quoted > 128) p.phase = Phase::Ground;
      break;
    case Phase::String:
    case Phase::Ground:
      break;
  }
  return action;
}

std::uint16_t AnsiParam(const AnsiParser& p, int index, std::uint16_t fallback) {
  if (index >= p.count || index >= kMaxAnsiParams) return fallback;
  return p.params[index] == 0 ? fallback : p.params[index];
}

}  // namespace platform
