// The program's run: parameters, Halt and run-time faults as an unwinding to
// RunProgram, the exit procedure, and the signals that end a door the way a
// dropped line does.
#include "platform/runtime.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/watch/watch_server.h"

namespace platform {

namespace {

RunState state;
ExitProc exitProc = nullptr;
std::vector<std::string> params;
volatile std::sig_atomic_t endSignal = 0;

extern "C" void OnEndSignal(int) { endSignal = 1; }

void InstallSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A sysop's Ctrl-C reaches us as a signal only when the keyboard is not in
  // raw mode; it ends the door as cleanly as a hang-up.
  sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit a write must fail with an error we can report, not
  // kill the door before it cleans up.
  std::signal(SIGXFSZ, SIG_IGN);
}

void RunExitProcedure() {
  state.exiting = true;
  Services& s = Installed();
  if (s.console) s.console->BeginExitReport();

  // An exit procedure that halts (a write that fails on the way out) ends only
  // itself; the rest of the way out still runs, as a DOS exit chain does.
  ExitProc proc = exitProc;
  exitProc = nullptr;
  if (proc) {
    try {
      proc();
    } catch (const HaltRequest&) {
    }
  }

  if (state.faulted && !state.faultReported && s.console) {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %u at %04X:%04X.\r\n", state.exitCode,
                  state.errorSegment, state.errorOffset);
    s.console->Write(line);
  }
}

void ReleaseDevices() {
  Services& s = Installed();
  EndOffer();
  if (s.serial) s.serial->Shutdown();
  if (s.keyboard) s.keyboard->Restore();
  if (s.console) {
    s.console->Flush();
    s.console->Restore();
  }
}

}  // namespace

RunState& Run() { return state; }

void Halt(std::uint16_t code) {
  state.exitCode = code;
  throw HaltRequest{code};
}

void RunError(std::uint16_t number, const char* file, unsigned line) {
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
  if (endSignal && !state.exiting) Halt(1);
}

bool HangupSignalled() { return endSignal != 0; }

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

int RunProgram(int argc, char** argv, void (*body)(), const Services& services) {
  SetParams(argc, argv);
  Install(services);
  InstallSignals();
  state = RunState{};

  try {
    body();
    state.exitCode = 0;
  } catch (const HaltRequest&) {
  }

  RunExitProcedure();
  ReleaseDevices();
  return state.exitCode & 0xFF;
}

}  // namespace platform
