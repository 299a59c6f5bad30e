// The run on Linux: the program's run itself, its signals, and the hooks the
// Linux services add to its ending.
#pragma once

#include "platform/runtime.h"

namespace platform {

struct Services;

// Runs body with the given services installed; every way of ending (return,
// Halt, a run-time fault, a signal that would end the process) runs the exit
// procedure once.
int RunProgram(int argc, char** argv, void (*body)(), const Services& services);

// What RunProgram catches, for a program with a loop of its own (the
// watcher): every signal that would end it marks it ended (HangupSignalled);
// a stop gives the terminal back first, and the continue is marked for
// TakeResumed, which takes the mark.
void InstallSignals();

// Hooks the services own, so that the run time knows none of them. An ending
// hook runs once at the end of every run, before the devices are released
// (a watched screen's last showing). An abandon hook runs in a signal
// handler when the process is stopped (dying false) or dies of a fault
// (dying true): only what is safe there, such as giving the terminal back.
// Hooks run in the order they were added; adding one twice adds it once.
void OnEnding(void (*hook)());
void OnAbandon(void (*hook)(bool dying));

}  // namespace platform
