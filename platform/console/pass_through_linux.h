// The device's bytes to a standard output that is a file or a pipe, as DOS
// redirection has them. The local copy is the door's own business, never the
// caller's: a pipe that nobody reads must not hold up the call or its end.
// What goes to a pipe is written without waiting, from a buffer of bounded
// size; what does not fit there is dropped.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class PassThrough {
 public:
  PassThrough();
  ~PassThrough();
  PassThrough(const PassThrough&) = delete;
  PassThrough& operator=(const PassThrough&) = delete;

  void Append(std::string_view bytes);
  // Writes what the pipe takes now, or within `waitMilliseconds`; keeps the
  // rest for later. A closed pipe takes nothing ever again.
  void Send(int waitMilliseconds);
  // The last of it, with a moment for a reader that is alive; nothing after.
  void Close();

 private:
  struct Line;
  std::unique_ptr<Line> line_;
  std::string pending_;
  bool outputGone_ = false;
};

}  // namespace platform
