// The door's exit codes, which a BBS's batch file reads as the errorlevel
// after the call. Every Halt names one, and the termination texts are keyed
// by them (app/termination.cpp); the manual's EXIT STATUS says what each
// means to a sysop. The run time is here too: a signal that would end the
// door ends it as a dropped line does.
#pragma once

#include <cstdint>

namespace platform {

enum ExitCode : std::uint16_t {
  kNormalEnd = 0,
  kCarrierLost = 1,
  kTimeUsedUp = 2,
  kIdleTooLong = 3,
  kNoDropFile = 4,
  kDiskError = 6,
  // The caller took no output for the stall time (KQ_STALL).
  kTransmitTimeout = 7,
  kCannotOpenConfig = 11,
  // A BBS reads exit code 0 as a normal call; a door that never reached its
  // caller must not look like one.
  kNoSerialDriver = 12,
  kUsageShown = 13,
  kInUseElsewhere = 14,
};

}  // namespace platform
