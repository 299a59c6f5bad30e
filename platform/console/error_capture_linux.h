// Standard error while the presenter owns the terminal: written there, it
// would be painted over, so it goes into a pipe that the console drains into
// its cells. A process that dies of a fault gets standard error back first,
// with what the pipe still held written to the terminal, so that the reason
// for the fault is seen.
#pragma once

#include <string>

namespace platform {

// Takes standard error into the pipe when it is a terminal; else nothing.
void TakeErrorIntoPipe();
// The pipe's read end, -1 when standard error is its own.
int ErrorPipe();
// Appends what the pipe holds now to `text`, never waiting.
void DrainErrorPipe(std::string& text);
// Standard error's own descriptor again, after what the pipe held (appended
// to `text`).
void GiveErrorBack(std::string& text);

}  // namespace platform
