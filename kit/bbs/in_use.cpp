// The in-use marker: a small text file in the directory all nodes share,
// telling a caller on another node who is using the door. A node writes and
// locks its marker under a name of its own and then gives it the marker's
// name in one step that fails when the name is taken, so of nodes starting
// together exactly one wins, and the marker is never seen empty or unlocked.
// The owner holds the lock for as long as its run lives. The lock is what
// tells a live marker from one left behind by a run that died: a stale marker
// is shown once and then removed, a live one is never touched by any run but
// its owner's.
#include "kit/bbs/in_use.h"

#include <cstdint>
#include <string>

#include "kit/bbs/door_context.h"
#include "kit/bbs/show_file.h"
#include "kit/io/helpers.h"
#include "platform/files/files.h"
#include "platform/runtime.h"

namespace kit {

namespace {

struct MarkerState {
  bool owned = false;
  platform::FileHandle handle = -1;
};

MarkerState Marker;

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

void Fault(int error) { platform::RunError(static_cast<std::uint16_t>(error)); }

void Forget() {
  if (Marker.owned) platform::Close(Marker.handle);
  Marker = MarkerState{};
}

}  // namespace

bool CheckDoorInUse() {
  Forget();
  if (Kit.InUseFile.empty()) return false;

  platform::FileHandle handle = -1;
  std::string draft;
  if (int error = platform::CreateTemporary(Join({Kit.InUseFile, ".", Kit.Node, "."}), handle, draft);
      error != platform::kOk)
    Fault(error);

  std::string text = MarkerText();
  int error = platform::TryLock(handle);
  if (error == platform::kOk) error = platform::Write(handle, text.data(), text.size());
  if (error == platform::kOk) error = platform::LinkNew(draft, Kit.InUseFile);
  platform::Erase(draft);

  if (error == platform::kOk) {
    Marker.owned = true;
    Marker.handle = handle;
    return false;
  }
  platform::Close(handle);

  // "Access denied" is also what a directory without write permission
  // answers; only a marker that is really there means the door is busy.
  if (error != platform::kAccessDenied || !FileExists(Kit.InUseFile)) Fault(error);

  ShowFile(15, 1, 14, Kit.InUseFile, "");
  return true;
}

void ReleaseDoorInUse() {
  if (Kit.InUseFile.empty() || !FileExists(Kit.InUseFile)) {
    Forget();
    return;
  }

  if (Marker.owned) {
    if (int error = platform::Erase(Kit.InUseFile); error != platform::kOk) Fault(error);
    Forget();
    return;
  }

  // A marker that a live run holds stays; one whose run died goes.
  int error = platform::EraseUnlocked(Kit.InUseFile);
  if (error != platform::kOk && error != platform::kAccessDenied && error != platform::kFileNotFound)
    Fault(error);
}

}  // namespace kit
