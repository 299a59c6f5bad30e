// The program's run: parameters, Halt and run-time faults as an unwinding to
// RunProgram, and the safe points where the marks the signals left are acted
// on. RunProgram, the exit procedure and the signal handlers themselves are
// runtime_linux.cpp.
#include "platform/runtime.h"

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/run_marks.h"
#include "platform/services.h"

namespace platform {

namespace run_marks {

ExitProc exitProc = nullptr;
volatile std::sig_atomic_t endSignal = 0;
volatile std::sig_atomic_t resumed = 0;
bool running = false;

}  // namespace run_marks

using namespace run_marks;

namespace {

RunState state;
std::vector<std::string> params;

// The terminal modes and the screen again, after a stop.
void Resume() {
  resumed = 0;
  Services& s = Installed();
  if (s.keyboard) s.keyboard->Resume();
  if (s.console) s.console->Resume();
}

}  // namespace

bool TakeResumed() {
  if (!resumed) return false;
  resumed = 0;
  return true;
}

RunState& Run() { return state; }

namespace {

void NoteFailedFile(bool onlyOfNumber, std::uint16_t number) {
  state.faultFile.clear();
  state.faultReason.clear();
  if (!Installed().files) return;
  const FileFailure& failure = Installed().files->LastFailure();
  if (failure.name.empty() || (onlyOfNumber && failure.error != number)) return;
  state.faultFile = failure.name;
  state.faultReason = failure.reason;
}

}  // namespace

void Halt(std::uint16_t code) {
  state.exitCode = code;
  if (!state.faulted) NoteFailedFile(false, code);
  throw HaltRequest{code};
}

void RunError(std::uint16_t number, const char* file, unsigned line) {
  NoteFailedFile(true, number);
  state.faulted = true;
  state.faultReported = false;
  state.errorSegment = SourceFileNumber(file);
  state.errorOffset = static_cast<std::uint16_t>(line);
  Halt(number);
}

void SetExitProc(ExitProc proc) { exitProc = proc; }

void SetParams(int argc, char** argv) {
  params.assign(argv, argv + argc);
}

int ParamCount() { return params.empty() ? 0 : static_cast<int>(params.size()) - 1; }

std::string ParamStr(int index) {
  if (index < 0 || index >= static_cast<int>(params.size())) return {};
  return params[static_cast<std::size_t>(index)];
}

void CheckSignals() {
  if (!running) return;
  if (resumed && !state.exiting) Resume();
  if (endSignal && !state.exiting) Halt(kCarrierLost);
}

bool HangupSignalled() { return endSignal != 0; }

bool SignalUnseen() { return !running && (endSignal || resumed); }

std::uint16_t SourceFileNumber(const char* fileName) {
  const char* base = std::strrchr(fileName, '/');
  base = base ? base + 1 : fileName;
  std::uint16_t crc = 0xFFFF;
  for (const char* p = base; *p; ++p) {
    crc ^= static_cast<std::uint8_t>(*p);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

}  // namespace platform
