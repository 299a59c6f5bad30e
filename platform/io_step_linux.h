// One step of a read or a write on a descriptor, the same everywhere: a
// signal that broke the call into is no answer, so the call is made again;
// a non-blocking descriptor with nothing to give or no room for now is
// asked again later; anything else below one byte (end of stream, a reset
// connection, EIO from a pty whose other side has gone, a full disk) is the
// caller's own business.
#pragma once

#include <sys/types.h>

#include <cerrno>

namespace platform {

// Makes the call until a signal no longer interrupts it; answers its result.
template <class Call>
ssize_t Retried(Call call) {
  ssize_t n;
  do {
    n = call();
  } while (n < 0 && errno == EINTR);
  return n;
}

// The result said "not now" on a non-blocking descriptor.
inline bool WouldBlock(ssize_t n) { return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK); }

}  // namespace platform
