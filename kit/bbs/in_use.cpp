// The in-use marker: a small text file in the directory all nodes share,
// telling a caller on another node who is using the door. A node writes and
// locks its marker under a name of its own and then gives it the marker's
// name in one step that fails when the name is taken, so of nodes starting
// together exactly one wins, and the marker is never seen empty or unlocked.
//
// The owner holds the lock for as long as its run lives, and the system lets
// go of it when the run ends however it ends; so a marker whose lock can be
// taken was left by a run that is gone. Only the holder of a marker's lock
// ever changes what the name holds: the owner erases its own marker, and a
// node that took the lock of a dead one puts its own marker in its place in
// one step. A node that finds the name changed under it starts over.
#include "kit/bbs/in_use.h"

#include <cstdint>
#include <string>

#include "kit/bbs/door_context.h"
#include "kit/bbs/show_file.h"
#include "kit/io/output.h"
#include "platform/files/files.h"
#include "platform/runtime.h"

namespace kit {

namespace {

struct MarkerState {
  bool owned = false;
  platform::FileHandle handle = -1;
  Str note;
};

MarkerState Marker;

// Each pass that starts over follows a change made by another node that took
// the door or left it, so a few passes always settle it.
constexpr int kAttempts = 100;

enum class Outcome { Free, InUse, Again, Unusable };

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

// The fault site is the caller's, so that each fault of the check has its own.
[[noreturn]] void Fault(int error, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
  platform::RunError(static_cast<std::uint16_t>(error), file, line);
}

void Forget() {
  if (Marker.handle >= 0) platform::Close(Marker.handle);
  Marker.owned = false;
  Marker.handle = -1;
}

void Note(std::string_view text) {
  Marker.note = Join({Kit.InUseFile, text});
  LocalReport(Join({"\xFE ", Marker.note}));
}

// Something that no run can lock stands under the marker's name; it is the
// sysop's, so it stays, and the door runs unmarked rather than never.
Outcome Unusable(platform::EntryKind kind) {
  const char* what = kind == platform::EntryKind::Directory    ? " is a directory"
                     : kind == platform::EntryKind::BrokenLink ? " is a symbolic link to nothing"
                     : kind == platform::EntryKind::LinkLoop   ? " is a symbolic link loop"
                                                               : " is not a regular file";
  Note(Join({what, ", not an in-use marker: the door runs without one."}));
  return Outcome::Unusable;
}

// The name is taken: by a live run (the door is in use), by a dead run's
// marker (ours takes its place), or by something that cannot be a marker.
Outcome Contend(const std::string& draft) {
  platform::FileHandle found = -1;
  if (int error = platform::Open(Kit.InUseFile, platform::OpenMode::Read, found); error != platform::kOk) {
    // Gone between the link and the open: its owner quit, and another node
    // may have made the next one already.
    platform::EntryKind kind = platform::KindOf(Kit.InUseFile);
    if (kind == platform::EntryKind::Missing ||
        (kind == platform::EntryKind::File && error == platform::kFileNotFound))
      return Outcome::Again;
    if (kind == platform::EntryKind::File) Fault(error);
    return Unusable(kind);
  }

  Outcome outcome;
  if (platform::TryLock(found) != platform::kOk) {
    outcome = platform::Names(Kit.InUseFile, found) ? Outcome::InUse : Outcome::Again;
  } else if (!platform::Names(Kit.InUseFile, found)) {
    outcome = Outcome::Again;
  } else if (int error = platform::Rename(draft, Kit.InUseFile); error != platform::kOk) {
    Fault(error);  // the dead marker's descriptor goes with the run
  } else {
    Note(" was left by a run that no longer runs: taken over.");
    outcome = Outcome::Free;
  }
  platform::Close(found);
  return outcome;
}

// The draft goes however the check ends, unless it became the marker by
// taking a dead one's place.
struct Draft {
  std::string name;
  bool renamed = false;
  ~Draft() {
    if (!renamed) platform::Erase(name);
  }
};

}  // namespace

bool CheckDoorInUse() {
  Forget();
  Marker.note.Clear();
  if (Kit.InUseFile.empty()) return false;

  Draft draft;
  if (int error = platform::CreateTemporary(Join({Kit.InUseFile, ".", Kit.Node, "."}), Marker.handle, draft.name);
      error != platform::kOk)
    Fault(error);

  std::string text = MarkerText();
  if (int error = platform::TryLock(Marker.handle); error != platform::kOk) Fault(error);
  if (int error = platform::Write(Marker.handle, text.data(), text.size()); error != platform::kOk)
    Fault(error);

  Outcome outcome = Outcome::InUse;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int error = platform::LinkNew(draft.name, Kit.InUseFile);
    if (error == platform::kOk) {
      outcome = Outcome::Free;
      break;
    }
    if (error != platform::kAccessDenied) Fault(error);
    outcome = Contend(draft.name);
    if (outcome == Outcome::Free) draft.renamed = true;
    if (outcome != Outcome::Again) break;
  }

  if (outcome == Outcome::Free) {
    Marker.owned = true;
    return false;
  }
  Forget();
  if (outcome == Outcome::Unusable) return false;

  ShowFile(15, 1, 14, Kit.InUseFile, "");
  return true;
}

Str InUseNote() { return Marker.note; }

void ReleaseDoorInUse() {
  // A marker is erased only by the run that holds it, and only while the name
  // is still its own: the sysop may have removed it and another node made one.
  if (Marker.owned && platform::Names(Kit.InUseFile, Marker.handle)) {
    int error = platform::Erase(Kit.InUseFile);
    if (error != platform::kOk && error != platform::kFileNotFound) Fault(error);
  }
  Forget();
}

}  // namespace kit
