// The packet layout, the packed message and the echomail text, as bytes.
#include "kit/ftn/packet.h"

#include <cstring>

#include "kit/ftn/packet_reader.h"

#include <algorithm>
#include <charconv>

namespace kit::ftn {

namespace {

void Put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

std::uint16_t Get16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

// The names and the subject have a longest length in the standard; a longer
// one would make the packet unreadable to others.
void PutNulEnded(std::string& out, std::string_view text, std::size_t longest) {
  text = text.substr(0, std::min(text.size(), longest - 1));
  text = text.substr(0, std::min(text.size(), text.find('\0')));
  out.append(text);
  out.push_back('\0');
}


bool ParseNumber(std::string_view text, std::uint16_t& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

constexpr std::uint16_t kCapabilityTwoPlus = 0x0001;
constexpr std::uint16_t kNoNet = 0xFFFF;

}  // namespace

bool ParseAddress(std::string_view text, Address& address) {
  std::size_t colon = text.find(':');
  std::size_t slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) return false;
  std::size_t dot = text.find('.', slash);
  Address a;
  std::string_view nodeText = text.substr(slash + 1, dot == std::string_view::npos ? std::string_view::npos
                                                                                 : dot - slash - 1);
  if (!ParseNumber(text.substr(0, colon), a.zone) ||
      !ParseNumber(text.substr(colon + 1, slash - colon - 1), a.net) || !ParseNumber(nodeText, a.node))
    return false;
  if (dot != std::string_view::npos && !ParseNumber(text.substr(dot + 1), a.point)) return false;
  if (a.zone == 0) return false;
  address = a;
  return true;
}

std::string AddressText(const Address& a) {
  std::string text = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) text += "." + std::to_string(a.point);
  return text;
}

std::string WriteHeader(const PacketHeader& h) {
  std::string out;
  out.reserve(kHeaderSize);
  Put16(out, h.from.node);
  Put16(out, h.to.node);
  for (std::uint16_t v : {h.year, h.month, h.day, h.hour, h.minute, h.second}) Put16(out, v);
  Put16(out, 0);  // baud
  Put16(out, 2);  // packet type
  // A point's packet carries no net here, and its net in the auxiliary field.
  Put16(out, h.from.point != 0 ? kNoNet : h.from.net);
  Put16(out, h.to.net);
  out.push_back(static_cast<char>(h.productCode & 0xFF));
  out.push_back(static_cast<char>(h.revisionMajor));
  std::string password = h.password.substr(0, 8);
  password.resize(8, '\0');
  out.append(password);
  Put16(out, h.from.zone);
  Put16(out, h.to.zone);
  Put16(out, h.from.point != 0 ? h.from.net : 0);
  Put16(out, static_cast<std::uint16_t>((kCapabilityTwoPlus << 8) | (kCapabilityTwoPlus >> 8)));
  out.push_back(static_cast<char>(h.productCode >> 8));
  out.push_back(static_cast<char>(h.revisionMinor));
  Put16(out, kCapabilityTwoPlus);
  Put16(out, h.from.zone);
  Put16(out, h.to.zone);
  Put16(out, h.from.point);
  Put16(out, h.to.point);
  out.append(4, '\0');
  return out;
}

std::string WriteMessage(const PackedMessage& m) {
  std::string out;
  Put16(out, 2);
  for (std::uint16_t v : {m.origNode, m.destNode, m.origNet, m.destNet, m.attribute, m.cost}) Put16(out, v);
  std::string date = m.dateTime.substr(0, 19);
  date.resize(20, '\0');
  out.append(date);
  PutNulEnded(out, m.toName, 36);
  PutNulEnded(out, m.fromName, 36);
  PutNulEnded(out, m.subject, 72);
  out.append(m.text.substr(0, m.text.find('\0')));
  out.push_back('\0');
  return out;
}

std::string WritePacket(const Packet& packet) {
  std::string out = WriteHeader(packet.header);
  for (const PackedMessage& m : packet.messages) out += WriteMessage(m);
  out.append(2, '\0');
  return out;
}

bool ViewSource::Read(char* buffer, std::size_t size, std::size_t& got) {
  got = std::min(size, bytes_.size());
  std::copy_n(bytes_.data(), got, buffer);
  bytes_.remove_prefix(got);
  return true;
}

namespace {

constexpr std::size_t kReadSize = 64 * 1024;

bool ParseHeader(std::string_view bytes, PacketHeader& header, std::string& reason) {
  if (bytes.size() < kHeaderSize) {
    reason = "shorter than a packet header";
    return false;
  }
  if (Get16(bytes, 18) != 2) {
    reason = "not a type 2 packet";
    return false;
  }
  PacketHeader h;
  h.from.node = Get16(bytes, 0);
  h.to.node = Get16(bytes, 2);
  h.year = Get16(bytes, 4);
  h.month = Get16(bytes, 6);
  h.day = Get16(bytes, 8);
  h.hour = Get16(bytes, 10);
  h.minute = Get16(bytes, 12);
  h.second = Get16(bytes, 14);
  h.from.net = Get16(bytes, 20);
  h.to.net = Get16(bytes, 22);
  h.password.assign(bytes.substr(26, 8));
  h.password.resize(std::min(h.password.size(), h.password.find('\0')));
  h.revisionMajor = static_cast<std::uint8_t>(bytes[25]);
  h.revisionMinor = static_cast<std::uint8_t>(bytes[43]);
  h.productCode = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[24]) |
                                             (static_cast<std::uint8_t>(bytes[42]) << 8));
  std::uint16_t copy = Get16(bytes, 40), capability = Get16(bytes, 44);
  h.twoPlus = (capability & kCapabilityTwoPlus) != 0 &&
              copy == static_cast<std::uint16_t>((capability << 8) | (capability >> 8));
  if (h.twoPlus) {
    h.from.zone = Get16(bytes, 46);
    h.to.zone = Get16(bytes, 48);
    h.from.point = Get16(bytes, 50);
    h.to.point = Get16(bytes, 52);
    if (h.from.point != 0 && h.from.net == kNoNet) h.from.net = Get16(bytes, 38);
  } else {
    h.from.zone = Get16(bytes, 34);
    h.to.zone = Get16(bytes, 36);
  }

  header = std::move(h);
  return true;
}

}  // namespace

PacketReader::PacketReader(ByteSource& source, std::size_t textLimit)
    : source_(source), textLimit_(textLimit), buffer_(kReadSize, '\0') {}

bool PacketReader::Fill() {
  if (failed_) return false;
  if (at_ < end_) return true;
  offset_ += end_;
  at_ = end_ = 0;
  std::size_t got = 0;
  if (!source_.Read(buffer_.data(), buffer_.size(), got)) {
    failed_ = true;
    return false;
  }
  end_ = got;
  return got > 0;
}

bool PacketReader::Take(char* out, std::size_t count) {
  while (count > 0) {
    if (!Fill()) return false;
    std::size_t n = std::min(count, end_ - at_);
    std::copy_n(buffer_.data() + at_, n, out);
    at_ += n;
    out += n;
    count -= n;
  }
  return true;
}

bool PacketReader::NulEnded(std::size_t longest, std::string& field, bool& tooLong) {
  field.clear();
  tooLong = false;
  for (;;) {
    if (!Fill()) return false;
    const char* from = buffer_.data() + at_;
    const char* nul = static_cast<const char*>(std::memchr(from, 0, end_ - at_));
    std::size_t n = nul ? static_cast<std::size_t>(nul - from) : end_ - at_;
    if (!tooLong && field.size() + n + 1 > longest) {
      tooLong = true;
      std::string().swap(field);
    }
    if (!tooLong) field.append(from, n);
    at_ += n;
    if (nul) {
      ++at_;
      return true;
    }
  }
}

bool PacketReader::ReadHeader(PacketHeader& header, std::string& reason) {
  char bytes[kHeaderSize];
  std::size_t got = 0;
  while (got < kHeaderSize && Fill()) {
    std::size_t n = std::min(kHeaderSize - got, end_ - at_);
    std::copy_n(buffer_.data() + at_, n, bytes + got);
    at_ += n;
    got += n;
  }
  if (failed_) {
    reason = "cannot be read";
    return false;
  }
  return ParseHeader(std::string_view(bytes, got), header, reason);
}

PacketReader::Step PacketReader::Next(PackedMessage& m, std::string& reason) {
  m = PackedMessage();
  std::size_t start = offset_ + at_;
  char fixed[34];
  if (!Take(fixed, 2)) {
    reason = failed_ ? "cannot be read" : "cut off: no end mark";
    return Step::Broken;
  }
  std::string_view bytes(fixed, sizeof fixed);
  std::uint16_t type = Get16(bytes, 0);
  if (type == 0) return Step::End;
  if (type != 2) {
    reason = "a message of type " + std::to_string(type) + " at byte " + std::to_string(start);
    return Step::Broken;
  }
  if (!Take(fixed + 2, 32)) {
    reason = failed_ ? "cannot be read" : "cut off in a message header";
    return Step::Broken;
  }
  m.origNode = Get16(bytes, 2);
  m.destNode = Get16(bytes, 4);
  m.origNet = Get16(bytes, 6);
  m.destNet = Get16(bytes, 8);
  m.attribute = Get16(bytes, 10);
  m.cost = Get16(bytes, 12);
  // 19 characters and a NUL; a field without its NUL keeps its 19.
  std::string_view date = bytes.substr(14, 19);
  m.dateTime.assign(date.substr(0, std::min(date.size(), date.find('\0'))));
  bool tooLong = false;
  for (auto [longest, field] : {std::pair{std::size_t{36}, &m.toName}, std::pair{std::size_t{36}, &m.fromName},
                                std::pair{std::size_t{72}, &m.subject}, std::pair{textLimit_ + 1, &m.text}}) {
    if (!NulEnded(longest, *field, tooLong) || (tooLong && field != &m.text)) {
      reason = failed_ ? "cannot be read" : "a message cut off or with an over-long name";
      return Step::Broken;
    }
  }
  if (tooLong) {
    reason = "a text longer than " + std::to_string(textLimit_) + " bytes at byte " + std::to_string(start);
    return Step::TooLong;
  }
  return Step::Message;
}

bool ReadPacket(std::string_view bytes, Packet& packet, std::string& reason) {
  ViewSource source(bytes);
  PacketReader reader(source, bytes.size());
  Packet p;
  if (!reader.ReadHeader(p.header, reason)) return false;
  for (;;) {
    PackedMessage m;
    switch (reader.Next(m, reason)) {
      case PacketReader::Step::Message:
        p.messages.push_back(std::move(m));
        continue;
      case PacketReader::Step::End:
        packet = std::move(p);
        return true;
      case PacketReader::Step::TooLong:
      case PacketReader::Step::Broken:
        return false;
    }
  }
}

std::string MessageDateTime(int year, int month, int day, int hour, int minute, int second) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[24];
  auto two = [](char* at, int value) {
    at[0] = static_cast<char>('0' + (value / 10) % 10);
    at[1] = static_cast<char>('0' + value % 10);
  };
  std::string out;
  two(text, day);
  out.append(text, 2);
  out += ' ';
  out += kMonths[(month >= 1 && month <= 12) ? month - 1 : 0];
  out += ' ';
  two(text, year % 100);
  out.append(text, 2);
  out += "  ";
  for (int v : {hour, minute, second}) {
    two(text, v);
    out.append(text, 2);
    out += ':';
  }
  out.pop_back();
  return out;
}

std::string WriteEchoText(const EchoMessage& m) {
  std::string out = "AREA:" + m.area + "\r";
  std::string path;
  for (const std::string& k : m.kludges) {
    if (k.rfind("PATH:", 0) == 0) {
      path += "\x01" + k + "\r";
      continue;
    }
    out += "\x01" + k + "\r";
  }
  for (const std::string& line : m.lines) out += line + "\r";
  if (!m.tearLine.empty()) out += m.tearLine + "\r";
  if (!m.originLine.empty()) out += m.originLine + "\r";
  for (const std::string& s : m.seenBy) out += "SEEN-BY: " + s + "\r";
  out += path;
  return out;
}

bool ReadEchoText(std::string_view text, EchoMessage& message) {
  EchoMessage m;
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\r', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // A line feed after the CR is a courtesy of some writers, not text.
    if (!line.empty() && line.front() == '\n') line.remove_prefix(1);
    lines.push_back(line);
    at = end + 1;
  }
  if (lines.empty() || lines.front().substr(0, 5) != "AREA:") return false;
  std::string_view area = lines.front().substr(5);
  while (!area.empty() && area.back() == ' ') area.remove_suffix(1);
  m.area.assign(area);

  // The tear and origin lines are the last of their kind above SEEN-BY, so a
  // caller's line that looks like one stays text.
  std::size_t bodyEnd = lines.size();
  while (bodyEnd > 1) {
    std::string_view line = lines[bodyEnd - 1];
    if (line.substr(0, 8) == "SEEN-BY:") {
      std::string_view rest = line.substr(8);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      m.seenBy.insert(m.seenBy.begin(), std::string(rest));
    } else if (!line.empty() && line.front() == '\x01') {
      m.kludges.emplace_back(line.substr(1));
    } else if (line.empty()) {
    } else {
      break;
    }
    --bodyEnd;
  }
  std::vector<std::string> trailing(m.kludges.rbegin(), m.kludges.rend());
  m.kludges.clear();
  if (bodyEnd > 1 && lines[bodyEnd - 1].substr(0, 11) == " * Origin: ") m.originLine = lines[--bodyEnd];
  if (bodyEnd > 1 && (lines[bodyEnd - 1] == "---" || lines[bodyEnd - 1].substr(0, 4) == "--- "))
    m.tearLine = lines[--bodyEnd];

  for (std::size_t i = 1; i < bodyEnd; ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && line.front() == '\x01') {
      m.kludges.emplace_back(line.substr(1));
    } else {
      m.lines.emplace_back(line);
    }
  }
  // The empty line a writer leaves after the last CR is no line of the text.
  while (!m.lines.empty() && m.lines.back().empty() && m.tearLine.empty() && m.originLine.empty())
    m.lines.pop_back();
  m.kludges.insert(m.kludges.end(), trailing.begin(), trailing.end());
  message = std::move(m);
  return true;
}

std::string KludgeValue(const EchoMessage& message, std::string_view name) {
  for (const std::string& k : message.kludges) {
    if (k.size() > name.size() && k.compare(0, name.size(), name) == 0 && k[name.size()] == ':') {
      std::string_view value = std::string_view(k).substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
  }
  return {};
}

bool SplitOrigin(std::string_view line, std::string& text, Address& address) {
  constexpr std::string_view kPrefix = " * Origin: ";
  if (line.substr(0, kPrefix.size()) != kPrefix) return false;
  line.remove_prefix(kPrefix.size());
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  std::size_t open = line.rfind('(');
  if (open == std::string_view::npos || line.empty() || line.back() != ')') return false;
  std::string_view inside = line.substr(open + 1, line.size() - open - 2);
  // An address may carry a domain ("1:2/3@fidonet").
  inside = inside.substr(0, inside.find('@'));
  if (!ParseAddress(inside, address)) return false;
  std::string_view name = line.substr(0, open);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  text.assign(name);
  return true;
}

std::vector<std::string> NetNodeLines(std::string_view prefix, const std::vector<Address>& nodes) {
  std::vector<std::string> out;
  std::string line;
  std::uint16_t lastNet = 0;
  for (const Address& a : nodes) {
    bool fresh = line.empty();
    std::string entry = (!fresh && a.net == lastNet) ? std::to_string(a.node)
                                                     : std::to_string(a.net) + "/" + std::to_string(a.node);
    if (!fresh && prefix.size() + line.size() + 1 + entry.size() > 79) {
      out.push_back(line);
      line.clear();
      entry = std::to_string(a.net) + "/" + std::to_string(a.node);
    }
    if (!line.empty()) line += ' ';
    line += entry;
    lastNet = a.net;
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace kit::ftn
