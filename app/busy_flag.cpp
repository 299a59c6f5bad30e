#include "app/busy_flag.h"

#include <charconv>
#include <string_view>

#include "app/door_state.h"
#include "app/relay_log.h"
#include "kit/bbs/lock_wait.h"
#include "platform/environment.h"
#include "platform/files/files.h"

namespace app {

namespace {

// The most of a flag read: a number and a host's name.
constexpr std::size_t kFlagMost = 512;


}  // namespace

std::string OurBusyFlagText() { return std::to_string(platform::ProcessId()) + "\n" + platform::HostName() + "\n"; }

std::string BusyFlagText(const std::string& busy) {
  platform::FileHandle handle = -1;
  if (platform::Open(busy, platform::OpenMode::Read, handle) != platform::kOk) return std::string();
  std::string text(kFlagMost, '\0');
  std::size_t got = 0;
  if (platform::Read(handle, text.data(), text.size(), got) != platform::kOk) got = 0;
  platform::Close(handle);
  text.resize(got);
  return text;
}

namespace {

// A name from a flag as a log line may hold it.
std::string Shown(std::string_view text) {
  std::string out(text.substr(0, 64));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return out;
}

// Why a flag is stale, or empty when it may still be its maker's. A flag
// with no host named was made on this host, as a mailer makes it.
std::string Stale(const std::string& busy, const std::string& text) {
  std::int64_t age = 0;
  if (platform::SecondsSinceChange(busy, age) && age >= kOldBusyFlagSeconds)
    return "is " + std::to_string(age) + " s old";
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return std::string();
  std::uint32_t pid = 0;
  auto parsed = std::from_chars(text.data() + start, text.data() + text.size(), pid);
  if (parsed.ec != std::errc() || pid == 0) return std::string();
  std::size_t lineEnd = text.find('\n');
  std::string host = lineEnd == std::string::npos ? std::string() : text.substr(lineEnd + 1);
  if (std::size_t end = host.find_first_of("\r\n"); end != std::string::npos) host.erase(end);
  if (!host.empty() && host != platform::HostName()) return std::string();
  if (platform::ProcessRuns(pid)) return std::string();
  return "was left by process " + std::to_string(pid) + (host.empty() ? "" : " on " + Shown(host)) +
         ", which no longer runs";
}

}  // namespace

bool TakeBusyFlag(const std::string& busy, std::string& reason) {
  std::string failure;
  kit::LockWaiter w;
  w.inCall = Door.InCall;
  w.take = [&] {
    platform::FileHandle flag = -1;
    int error = platform::Open(busy, platform::OpenMode::CreateExclusive, flag);
    if (error == platform::kOk) {
      std::string text = OurBusyFlagText();
      error = platform::Write(flag, text.data(), text.size());
      std::string why = platform::LastFileFailure().reason;
      platform::Close(flag);
      if (error == platform::kOk) return true;
      platform::Erase(busy);
      failure = "the busy flag " + busy + " cannot be written (" + why + ")";
      return false;
    }
    std::string why = platform::LastFileFailure().reason;
    platform::EntryKind kind = platform::KindOf(busy);
    // Gone again since the try: the next try may make it.
    if (error == platform::kAccessDenied && kind == platform::EntryKind::Missing) return false;
    if (error != platform::kAccessDenied || kind != platform::EntryKind::File) {
      failure = "the busy flag " + busy + " cannot be made (" + why + ")";
      return false;
    }
    std::string stale = Stale(busy, BusyFlagText(busy));
    if (!stale.empty() && platform::Erase(busy) == platform::kOk) NetLog("Busy flag " + busy + " " + stale + ": removed.");
    return false;
  };
  w.stop = [&] { return !failure.empty(); };
  // Another maker's flag in its place is the mailer's work moving on.
  std::uint64_t turns = 0;
  std::string last;
  w.turns = [&] {
    std::string now = BusyFlagText(busy);
    if (now != last) ++turns, last = now;
    return turns;
  };
  if (kit::WaitForLock(w) == kit::LockWaitEnd::Taken) return true;
  reason = failure.empty() ? "the mailer is busy with the uplink (" + busy + ")" : failure;
  return false;
}

void DropBusyFlag(const std::string& busy) { platform::Erase(busy); }

}  // namespace app
