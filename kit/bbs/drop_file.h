// The drop files a BBS writes for its doors, told apart by their names:
//   DORINFO<n>.DEF  12 lines  1 BBS name  2-3 sysop first/last  4 port
//                             COM0..COM4  5 speed  7-8 caller first/last
//                             9 location  10 graphics  11 security
//                             12 minutes left
//   DOOR32.SYS      11 lines  1 connection 0 local, 1 serial, 2 telnet
//                             2 comm or socket handle  3 speed  4 BBS
//                             software  5 user record  6 real name  7 alias
//                             8 security  9 minutes left  10 emulation
//                             0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 more
//                             11 node
//   DOOR.SYS        52 lines  of which the door reads 1 port COM0:..COM4:
//                             2 speed  4 node  10 caller's full name
//                             11 location  15 security  19 minutes left
//                             20 graphics GR, NG or 7E  35 sysop's name
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kit/io/text.h"

namespace kit {

enum class DropKind { Unknown, Dorinfo, Door32, DoorSys };

struct DropName {
  DropKind kind = DropKind::Unknown;
  // The n of DORINFO<n>.DEF; empty for the other kinds.
  Str node;
};

// The kind by the file's name, in any letter case, whatever directory it is in.
DropName KindOfDropFile(std::string_view path);

std::size_t DropFileLines(DropKind kind);

// Fills the caller, BBS and node fields of the door context from the lines
// of a drop file of that kind, each already trimmed; lines the file did not
// have are empty.
void TakeDropLines(DropKind kind, const std::vector<std::string>& lines);

}  // namespace kit
