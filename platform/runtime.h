// Ending the program from any depth. Halt and RunError unwind to RunProgram,
// which runs the exit procedure and returns the exit code, as a DOS program's
// exit chain does. A run-time fault carries its number and the fault site: a
// number for the source file and the source line.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct Services;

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

// Runs body with the given services installed; every way of ending (return,
// Halt, a run-time fault, a signal that would end the process) runs the exit
// procedure once.
int RunProgram(int argc, char** argv, void (*body)(), const Services& services);

// Called from the waits and the clock: an ending signal that arrived ends the
// door as a lost carrier; after a stop, the keyboard and the console take the
// terminal again. Outside RunProgram it does nothing.
void CheckSignals();
bool HangupSignalled();

// What RunProgram catches, for a program with a loop of its own (the
// watcher): every signal that would end it marks it ended (HangupSignalled);
// a stop gives the terminal back first, and the continue is marked for
// TakeResumed, which takes the mark.
void InstallSignals();
bool TakeResumed();
// Outside RunProgram: an end or a continue is marked that the program's own
// loop has yet to act on, so a wait must not sleep.
bool SignalUnseen();

// Hooks the services own, so that the run time knows none of them. An ending
// hook runs once at the end of every run, before the devices are released
// (a watched screen's last showing). An abandon hook runs in a signal
// handler when the process is stopped (dying false) or dies of a fault
// (dying true): only what is safe there, such as giving the terminal back.
// Hooks run in the order they were added; adding one twice adds it once.
void OnEnding(void (*hook)());
void OnAbandon(void (*hook)(bool dying));

// A stable number for a source file, used as the "segment" of a fault site.
std::uint16_t SourceFileNumber(const char* fileName);

}  // namespace platform
