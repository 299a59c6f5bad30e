// The in-use marker: a small text file in the directory all nodes share,
// telling a caller on another node who is using the door. The node that
// creates it (an exclusive create, so of two nodes starting together exactly
// one wins) holds an advisory lock on it for as long as its run lives. The
// lock is what tells a live marker from one left behind by a run that died:
// a stale marker is shown once and then removed, a live one is never touched
// by any run but its owner's.
#include "kit/bbs/in_use.h"

#include <cstdint>
#include <string>

#include "kit/bbs/door_context.h"
#include "kit/bbs/show_file.h"
#include "kit/io/helpers.h"
#include "platform/files.h"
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
  int error = platform::Open(Kit.InUseFile, platform::OpenMode::CreateExclusive, handle);

  if (error == platform::kOk) {
    Marker.owned = true;
    Marker.handle = handle;
    if (int locked = platform::TryLock(handle); locked != platform::kOk) {
      // Without the lock another node would take the marker for a stale one.
      Forget();
      platform::Erase(Kit.InUseFile);
      Fault(locked);
    }
    std::string text = MarkerText();
    if (int written = platform::Write(handle, text.data(), text.size()); written != platform::kOk) {
      Forget();
      platform::Erase(Kit.InUseFile);
      Fault(written);
    }
    return false;
  }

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

  if (!Marker.owned && platform::LockedElsewhere(Kit.InUseFile)) return;

  if (int error = platform::Erase(Kit.InUseFile); error != platform::kOk) Fault(error);
  Forget();
}

}  // namespace kit
