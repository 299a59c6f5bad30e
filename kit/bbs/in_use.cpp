// Who is in: the run that holds the lock of the door directory's lock file
// (VEXO.LCK beside the marker). That file is made once and never renamed or
// erased, so every node, on every host of a shared directory, locks the same
// file, and no answer a network filesystem's client cached about a name can
// let two runs in or none. The system lets go of the lock when the run ends,
// however it ends.
//
// VEXO.ON, the marker, is only the holder's word to callers on other nodes:
// the holder writes it under a name of its own and gives it the marker's name
// in one step, so a reader never sees it half written, and erases it before
// it lets go of the lock. A marker found by the run that just took the lock
// was left by a run that is gone. A refused run only reads.
#include "kit/bbs/in_use.h"

#include <cstdint>
#include <string>

#include "kit/bbs/door_context.h"
#include "kit/bbs/lock_wait.h"
#include "kit/bbs/show_file.h"
#include "kit/io/output.h"
#include "platform/clock.h"
#include "platform/files/files.h"
#include "platform/runtime.h"

namespace kit {

namespace {

struct MarkerState {
  bool owned = false;
  platform::FileHandle lock = -1;
  bool marked = false;  // the marker went up
  Str note;
};

MarkerState Marker;

// How long a refused run looks for the holder's marker to appear (the
// holder writes it just after it takes the lock) before it tells its caller
// without it: a refused caller is told within 3 s.
constexpr unsigned kMarkerWaitMs = 2000;
// The most of a marker a refused run reads: its own five lines and a name.
constexpr std::size_t kMarkerMost = 2048;

std::string MarkerText() {
  std::string text;
  text += Join({Kit.DoorName, " is currently being played by ", Kit.UserName, " on another node."});
  text += "\r\n";
  text += " \r\n";
  text += "Please Try Again Later...\r\n";
  text += " \r\n";
  text += "Hit RETURN to continue :\r\n";
  return text;
}

// The marker's name with the extension LCK: VEXO.ON locks VEXO.LCK.
std::string LockName() {
  std::string name(Kit.InUseFile.View());
  std::string::size_type dir = name.find_last_of("\\/:");
  std::string::size_type dot = name.rfind('.');
  if (dot != std::string::npos && (dir == std::string::npos || dot > dir)) name.erase(dot);
  return name + ".LCK";
}

// The fault site is the caller's, so that each fault of the check has its own.
[[noreturn]] void Fault(int error, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
  platform::RunError(static_cast<std::uint16_t>(error), file, line);
}

void Forget() {
  if (Marker.lock >= 0) platform::Close(Marker.lock);
  Marker.owned = Marker.marked = false;
  Marker.lock = -1;
}

void Note(std::string_view name, std::string_view text) {
  Marker.note = Join({name, text});
  LocalReport(Join({"\xFE ", Marker.note}));
}

const char* KindText(platform::EntryKind kind) {
  return kind == platform::EntryKind::Directory    ? " is a directory"
         : kind == platform::EntryKind::BrokenLink ? " is a symbolic link to nothing"
         : kind == platform::EntryKind::LinkLoop   ? " is a symbolic link loop"
         : kind == platform::EntryKind::File       ? " is a symbolic link"
                                                   : " is not a regular file";
}

// Something that is not a file of the door's stands under the name; it is
// the sysop's, so it stays.
bool Odd(platform::EntryKind kind) {
  return kind != platform::EntryKind::Missing && kind != platform::EntryKind::File;
}

// The lock is ours: the marker goes up in place of whatever a dead run left.
void PutUpMarker() {
  platform::EntryKind kind = platform::KindOf(Kit.InUseFile);
  if (Odd(kind)) {
    Note(Kit.InUseFile.View(), Join({KindText(kind), ", not an in-use marker: the door runs without one."}));
    return;
  }

  // Closed at once: on MooseFS a file one host holds open for writing makes
  // another host's open of it wait half a minute.
  std::string draft;
  platform::FileHandle handle = -1;
  if (int error = platform::CreateTemporary(Join({Kit.InUseFile, ".", Kit.Node, "."}), handle, draft);
      error != platform::kOk)
    Fault(error);
  std::string text = MarkerText();
  int error = platform::Write(handle, text.data(), text.size());
  if (int closed = platform::Close(handle); error == platform::kOk) error = closed;
  if (error == platform::kOk) error = platform::Rename(draft, Kit.InUseFile);
  if (error != platform::kOk) {
    platform::Erase(draft);
    Fault(error);
  }
  Marker.marked = true;
  if (kind == platform::EntryKind::File) Note(Kit.InUseFile.View(), " was left by a run that no longer runs: taken over.");
}

// The marker still says what this run put there: the sysop may have put
// something else in its place.
bool StillOurs() {
  platform::FileHandle handle = -1;
  if (platform::Open(Kit.InUseFile, platform::OpenMode::Read, handle) != platform::kOk) return false;
  std::string text = MarkerText(), found(text.size() + 1, '\0');
  std::size_t got = 0;
  bool same = platform::Read(handle, found.data(), found.size(), got) == platform::kOk && got == text.size() &&
              found.compare(0, got, text) == 0;
  platform::Close(handle);
  return same;
}

// Lines of a marker as the caller reads them; a name from a drop file may
// hold control bytes, which the caller sees as stand-ins, never as codes.
void ShowText(std::uint8_t color, std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string shown(line);
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    SendLine(0, color, 0, shown);
  }
}

// Another run holds the lock; its marker tells the caller who. The marker is
// read whole first and shown from what was read: the holder may erase it at
// any moment. False when there is none to show yet (or it went while it was
// read).
bool ShowMarker() {
  platform::EntryKind kind = platform::KindOf(Kit.InUseFile);
  if (Odd(kind)) {
    Note(Kit.InUseFile.View(), Join({KindText(kind), ", not an in-use marker: the door is in use on another node."}));
    return true;
  }
  platform::FileHandle handle = -1;
  if (kind == platform::EntryKind::Missing ||
      platform::Open(Kit.InUseFile, platform::OpenMode::Read, handle) != platform::kOk)
    return false;
  std::string text(kMarkerMost, '\0');
  std::size_t got = 0;
  bool read = platform::Read(handle, text.data(), text.size(), got) == platform::kOk;
  platform::Close(handle);
  text.resize(read ? got : 0);
  if (text.empty()) return false;
  ShowText(15, text);
  return true;
}

// A holder that shows no marker (another user's, or one whose marker is
// not on the disk yet) still has the door: the caller hears so.
void ShowNoMarker() {
  std::string text;
  text += Join({Kit.DoorName, " is currently being played on another node."});
  text += "\r\n \r\nPlease Try Again Later...\r\n \r\nHit RETURN to continue :\r\n";
  ShowText(15, text);
}

}  // namespace

bool CheckDoorInUse() {
  Forget();
  Marker.note.Clear();
  if (Kit.InUseFile.empty()) return false;

  std::string lockName = LockName();
  if (int error = platform::Open(lockName, platform::OpenMode::LockFile, Marker.lock); error != platform::kOk) {
    platform::EntryKind kind = platform::KindOf(lockName);
    if (kind == platform::EntryKind::Missing) Fault(error);
    if (kind == platform::EntryKind::File && platform::LastFileFailure().reason.find("is a symbolic link") == std::string::npos)
      Fault(error);
    // The sysop's, and nothing any run can lock: the door runs unmarked
    // rather than never.
    Note(lockName, Join({KindText(kind), ", not a lock file: the door runs without an in-use marker."}));
    return false;
  }

  kit::LockWaiter w;
  w.take = [] { return platform::TryLock(Marker.lock) == platform::kOk; };
  w.stop = ShowMarker;
  w.inCall = true;
  w.allowanceMs = kMarkerWaitMs;
  // Each look reads the marker, on a shared directory a network's round trip.
  w.lookEveryMs = 50;
  LockWaitEnd end = WaitForLock(w);
  if (end == LockWaitEnd::Taken) {
    Marker.owned = true;
    PutUpMarker();
    return false;
  }
  if (end == LockWaitEnd::Stalled) ShowNoMarker();
  Forget();
  return true;
}

Str InUseNote() { return Marker.note; }

void ReleaseDoorInUse() {
  // The marker goes while the lock is still held, so a run that takes the
  // lock next finds a marker only when this one did not get to erase it.
  if (Marker.owned && Marker.marked && StillOurs()) {
    int error = platform::Erase(Kit.InUseFile);
    if (error != platform::kOk && error != platform::kFileNotFound) Fault(error);
  }
  Forget();
}

}  // namespace kit
