// What the run time's two halves share: the run and the signal handlers
// (runtime_linux.cpp) set these, the safe points (runtime.cpp) read them.
#pragma once

#include <csignal>

#include "platform/runtime.h"

namespace platform::run_marks {

extern ExitProc exitProc;
extern volatile std::sig_atomic_t endSignal;
extern volatile std::sig_atomic_t resumed;
// Inside RunProgram, whose CheckSignals acts on the marks; a program with a
// loop of its own looks at them itself.
extern bool running;

}  // namespace platform::run_marks
