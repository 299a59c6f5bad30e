// Ending the program from any depth. Halt and RunError unwind to RunProgram,
// which runs the exit procedure and returns the exit code, as a DOS program's
// exit chain does. A run-time fault carries its number and the fault site: a
// number for the source file and the source line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exit_codes.h"

namespace platform {

struct HaltRequest {
  std::uint16_t code;
};

struct RunState {
  std::uint16_t exitCode = 0;
  // Set by RunError. An exit procedure that reports the fault itself sets
  // faultReported, so the run time adds no report of its own.
  bool faulted = false;
  bool faultReported = false;
  std::uint16_t errorSegment = 0;
  std::uint16_t errorOffset = 0;
  // The exit procedure is running: a signal then ends nothing more.
  bool exiting = false;
  // The file whose failed operation the run ended on, and why, for the report
  // to name: for a fault when the file's error is the fault's number, for a
  // halt the last failure before it. Empty otherwise.
  std::string faultFile;
  std::string faultReason;
};

RunState& Run();

[[noreturn]] void Halt(std::uint16_t code);
// The fault site defaults to the caller's file and line (the builtins work on
// both compilers the project supports, where std::source_location does not).
[[noreturn]] void RunError(std::uint16_t number, const char* file = __builtin_FILE(),
                           unsigned line = __builtin_LINE());

using ExitProc = void (*)();
void SetExitProc(ExitProc proc);

int ParamCount();
std::string ParamStr(int index);
void SetParams(int argc, char** argv);

// Called from the waits and the clock: an ending signal that arrived ends the
// door as a lost carrier; after a stop, the keyboard and the console take the
// terminal again. Outside RunProgram it does nothing.
void CheckSignals();
bool HangupSignalled();

// Takes the mark of a continue (InstallSignals, runtime_linux.h).
bool TakeResumed();
// Outside RunProgram: an end or a continue is marked that the program's own
// loop has yet to act on, so a wait must not sleep.
bool SignalUnseen();

// A stable number for a source file, used as the "segment" of a fault site.
std::uint16_t SourceFileNumber(const char* fileName);

}  // namespace platform
