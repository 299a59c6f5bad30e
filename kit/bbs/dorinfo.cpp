// Finding the drop file and reading it into the call record. Lines are
// trimmed and missing lines read as empty before a kind's rules take them
// (kit/bbs/drop_file.cpp). A drop directory that cannot be entered ends the
// door with code 6, no drop file with code 4.
//
// The node of the call is the one the drop file names (DOOR32.SYS line 11,
// DOOR.SYS line 4, the n of DORINFO<n>.DEF), so that one configuration
// serves every node; the configuration's node serves when it names none.
// DORINFO1.DEF names none: it is the name every node's file has on a BBS
// that gives each node a directory of its own.
#include "kit/bbs/dorinfo.h"

#include <string>
#include <vector>

#include "kit/bbs/door_context.h"
#include "kit/bbs/drop_file.h"
#include "kit/io/debug_log.h"
#include "kit/io/helpers.h"
#include "kit/io/output.h"
#include "kit/screen/status_bar.h"
#include "platform/files/files.h"
#include "platform/files/text_file.h"
#include "platform/runtime.h"

namespace kit {

namespace {

std::string_view SpacesTrimmed(std::string_view line) {
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return line;
}

// The status bar shows the node in two digits at least: node 1 is "01".
Text<5> LineTextOf(std::string_view node) {
  if (node.size() == 1) return Join({"0", node});
  return node;
}

// The n of DORINFO<n>.DEF, when it is a node of its own.
std::string_view NodeOf(const DropName& name, std::string_view node) {
  if (name.node.empty() || name.node == "1") return node;
  return name.node;
}

void ReadLines(std::string_view fileName, std::vector<std::string>& lines) {
  platform::TextFile file;
  if (int error = platform::OpenText(file, fileName, platform::OpenMode::Read); error != 0) {
    platform::RunError(static_cast<std::uint16_t>(error));
  }
  DebugLogLine("Reading Dorinfo");
  for (std::string& line : lines) platform::ReadLine(file, line);
  platform::CloseText(file);

  for (std::string& line : lines) line = SpacesTrimmed(line);
}

// The first of the candidates that exists is the drop file; the debug log
// names every one looked for.
// Names as long as the system takes: a BBS keeps its drop files in deep
// node folders.
void ReadFirstFound(std::string_view node, const std::vector<std::string>& candidates) {
  Kit.Node = node;

  const std::string* found = nullptr;
  for (const std::string& name : candidates) {
    DebugLogLine(Join({"Searching For ", name}));
    if (FileExists(name)) {
      found = &name;
      break;
    }
    DebugLogLine(Join({"Could not find ", name}));
  }
  if (!found) platform::Halt(platform::kNoDropFile);

  DropKind kind = KindOfDropFile(*found).kind;
  std::vector<std::string> lines(DropFileLines(kind));
  ReadLines(*found, lines);
  TakeDropLines(kind, lines);
  Kit.LineText = LineTextOf(Kit.Node);

  if (Kit.StatusLineOn) DrawStatusBar();

  DebugLogLine("Assigning Online Message Name for RA 1.xx");
  DebugLogLine("Message name = ");

  DebugLogLine("GetDorinfo completed successfully!");

  BuildStatusPages();
}

}  // namespace

Str ProvenPath(std::string_view dir) {
  if (!dir.empty() && dir.back() == '\\') dir.remove_suffix(1);

  std::string home;
  if (platform::GetCurrentDir(home) != platform::kOk) platform::Halt(platform::kDiskError);

  if (!dir.empty() && platform::ChangeDir(dir) != platform::kOk) {
    SendLine(0, 15, 0, "A Directory Change error has occured trying to locate");
    SendLine(0, 10, 0, dir);
    platform::Halt(platform::kDiskError);
  }

  if (platform::ChangeDir(home) != platform::kOk) platform::Halt(platform::kDiskError);

  return Join({dir, "\\"});
}

void GetDorinfo(std::string_view node, std::string_view dropPath) {
  Str dir;
  if (!dropPath.empty()) dir = ProvenPath(dropPath);

  std::string folder(dir.View());
  std::vector<std::string> candidates = {folder + "dorinfo1.def"};
  if (node != "1") candidates.push_back(folder + "DORINFO" + std::string(node) + ".DEF");
  candidates.push_back(folder + "DOOR32.SYS");
  candidates.push_back(folder + "DOOR.SYS");

  ReadFirstFound(node, candidates);
}

void GetDropFile(std::string_view node, std::string_view fileName) {
  DropName name = KindOfDropFile(fileName);
  if (name.kind == DropKind::Unknown) {
    Kit.Node = node;
    LocalReport(Join({"\xFE ", fileName, " is not a drop file: DOOR32.SYS, DOOR.SYS or DORINFO<n>.DEF"}));
    platform::Halt(platform::kNoDropFile);
  }

  ReadFirstFound(NodeOf(name, node), {std::string(fileName)});
}

}  // namespace kit
