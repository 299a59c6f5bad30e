// The uplink's busy flag <net><node>.bsy, as mailers keep it: whoever works
// on a node's outbound makes the flag new and erases it after. The flag names
// its maker, the process id on its first line (as mailers write and read it)
// and the host on its second, so that a flag whose maker no longer runs on
// this host is known to be stale; a flag older than an hour is stale whoever
// made it, as a mailer's own limit for old flags has it.
#pragma once

#include <cstdint>
#include <string>

namespace app {

inline constexpr std::int64_t kOldBusyFlagSeconds = 3600;

// Waits for the flag as for any shared lock, removing a stale one with a
// line in VEXONET.LOG. False with the reason when it stays another's.
bool TakeBusyFlag(const std::string& busy, std::string& reason);
void DropBusyFlag(const std::string& busy);
// What this process writes into a flag it makes.
std::string OurBusyFlagText();
// The flag's text, empty when it is gone or cannot be read.
std::string BusyFlagText(const std::string& busy);

}  // namespace app
