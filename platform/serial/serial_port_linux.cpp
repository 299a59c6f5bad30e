#include "platform/serial/serial_port_linux.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

#include "platform/io_step_linux.h"
#include "platform/runtime.h"

namespace platform::serial {

// The most places one byte may take on the wire: a telnet 255 two, a
// UTF-8 caller's form feed seven.
std::size_t Widest(const Port& port) { return port.utf8 ? kUtf8Widest : port.telnet ? 2 : 1; }

// Notes when the buffer fills, without a clock read while it has room.
void NoteRoom(Port& port) {
  bool room = port.transmit.size() + Widest(port) <= kTransmitSize;
  if (!room && !port.full) port.lastRoom = SteadyClock::now();
  port.full = !room;
}

std::size_t Held(const Port& port) {
  std::size_t tail = UnfinishedTail(std::string_view(port.receive).substr(port.receivePos));
  if (tail == 0 || SteadyClock::now() - port.lastArrival >= kSequenceWait) return 0;
  return tail;
}

bool Pending(const Port& port) {
  return port.receivePos < port.receive.size() && port.receivePos + Held(port) < port.receive.size();
}

// Room for one more byte as it goes on the wire.
bool Room(const Port& port) { return port.transmit.size() + Widest(port) <= kTransmitSize; }

std::uint16_t StatusBits(const Port& port) {
  std::uint16_t ah = 0;
  if (Pending(port)) ah |= 0x01;
  if (Room(port)) ah |= 0x20;
  if (port.transmit.empty()) ah |= 0x40;
  std::uint16_t al = 0x08;
  if (port.carrier) al |= 0x80;
  return static_cast<std::uint16_t>(ah << 8 | al);
}

int MillisecondsUntil(SteadyClock::time_point end, milliseconds most) {
  auto left = std::chrono::duration_cast<milliseconds>(end - SteadyClock::now());
  return static_cast<int>(std::clamp(left, milliseconds(0), most).count());
}

void LoseCarrier(Port& port) {
  port.carrier = false;
  port.transmit.clear();
}

// Writes what the line takes now of the buffer and then of `after`, in one
// system call each time; the buffer keeps what did not go. Answers how many
// bytes went, and in `ofAfter` how many of them were `after`'s.
std::size_t SendOut(Port& port, std::string_view after, std::size_t& ofAfter) {
  std::size_t sent = 0;
  ofAfter = 0;
  std::size_t buffered = port.transmit.size();
  while (port.carrier && sent < buffered + after.size()) {
    iovec parts[2];
    int count = 0;
    if (sent < buffered) parts[count++] = {port.transmit.data() + sent, buffered - sent};
    std::size_t from = sent > buffered ? sent - buffered : 0;
    if (from < after.size()) parts[count++] = {const_cast<char*>(after.data()) + from, after.size() - from};
    ssize_t n = Retried([&] {
      if (!port.link.socket) return writev(port.link.out, parts, count);
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<std::size_t>(count);
      return sendmsg(port.link.out, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    });
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      port.lastRoom = SteadyClock::now();
    } else if (WouldBlock(n)) {
      break;
    } else {
      LoseCarrier(port);
    }
  }
  if (!port.carrier) return sent;
  port.transmit.erase(0, std::min(sent, buffered));
  ofAfter = sent > buffered ? sent - buffered : 0;
  return sent;
}

// Writes what the line takes now; answers whether anything went.
bool Drain(Port& port) {
  std::size_t ofAfter;
  return SendOut(port, {}, ofAfter) > 0;
}

void WaitFor(int fd, short events, int timeout) {
  pollfd p{fd, events, 0};
  poll(&p, 1, timeout);
}

namespace {

// Drops the LF or NUL after each CR among the bytes from `from` on.
void JoinLineEnds(Port& port, std::size_t from) {
  std::string& bytes = port.receive;
  std::size_t kept = from;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    char c = bytes[i];
    bool partner = port.afterCr && (c == '\n' || c == '\0');
    port.afterCr = c == '\r';
    if (!partner) bytes[kept++] = c;
  }
  bytes.resize(kept);
}

void Deliver(Port& port, const char* data, std::size_t size) {
  if (port.receivePos > 0 && port.receivePos * 2 >= port.receive.size()) {
    port.receive.erase(0, port.receivePos);
    port.receivePos = 0;
  }
  std::size_t from = port.receive.size();
  std::string_view bytes(data, size);
  std::string fromTelnet;
  if (port.telnet) {
    TelnetReceive(*port.telnet, bytes, fromTelnet, port.transmit);
    bytes = fromTelnet;
  }
  if (port.utf8) {
    Utf8Receive(*port.utf8, bytes, port.receive);
  } else {
    port.receive.append(bytes);
  }
  JoinLineEnds(port, from);
  if (port.receive.size() > from) port.lastArrival = SteadyClock::now();

  CursorReport late;
  while (port.reportsOwed > 0 && TakeCursorReport(port.receive, port.receivePos, late)) --port.reportsOwed;
}

}  // namespace

// How much may be read now: what the read-ahead has room for and, on
// telnet, what the replies have room for.
std::size_t ReadAllowance(const Port& port) {
  std::size_t waiting = port.receive.size() - port.receivePos;
  std::size_t room = waiting < kReceiveLimit ? kReceiveLimit - waiting : 0;
  if (!port.telnet) return room;
  std::size_t replies = kTransmitSize + kReplyRoom;
  return std::min(room, port.transmit.size() < replies ? replies - port.transmit.size() : 0);
}

namespace {

// One look reads at most the allowance it starts with, counted in bytes as
// they come from the line, so a stream of nothing but telnet commands ends
// it as surely as data the door has not taken.
void ReadAvailable(Port& port) {
  char buffer[4096];
  std::size_t allowance = ReadAllowance(port);
  while (port.carrier && allowance > 0) {
    std::size_t most = std::min(sizeof buffer, allowance);
    ssize_t n = Retried([&] {
      return port.link.socket ? recv(port.link.in, buffer, most, MSG_DONTWAIT) : read(port.link.in, buffer, most);
    });
    if (n > 0) {
      Deliver(port, buffer, static_cast<std::size_t>(n));
      allowance = std::min(allowance - static_cast<std::size_t>(n), ReadAllowance(port));
      if (static_cast<std::size_t>(n) < most) break;
    } else if (WouldBlock(n)) {
      break;
    } else {
      // End of stream, a reset connection, or EIO from a pty whose other
      // side has gone: the caller is no longer there.
      LoseCarrier(port);
    }
  }
}

}  // namespace

// Looks at the line: the hang-up signal, DCD, and what has arrived. Without
// `now` it does so at most once a millisecond.
void PollLine(Port& port, bool now) {
  if (!port.carrier) return;
  if (HangupSignalled()) return LoseCarrier(port);

  auto time = SteadyClock::now();
  if (!now && time - port.lastPoll < kPollInterval) return;
  port.lastPoll = time;

  if (port.link.modemLines && time - port.lastCarrierLook >= kCarrierInterval) {
    port.lastCarrierLook = time;
    if (!CarrierDetect(port.link)) return LoseCarrier(port);
  }
  ReadAvailable(port);
}

namespace {

// How many of `bytes` fit in the buffer as they go on the wire.
std::size_t Fitting(const Port& port, std::string_view bytes) {
  std::size_t room = kTransmitSize - std::min(port.transmit.size(), kTransmitSize);
  // UTF-8 has no byte 255, so telnet doubles nothing of it.
  if (port.utf8) return Utf8Fitting(bytes, room);
  if (!port.telnet) return std::min(bytes.size(), room);

  // Between one 255 and the next every byte takes one place.
  std::size_t taken = 0;
  while (taken < bytes.size() && room > 0) {
    std::string_view rest = bytes.substr(taken, room);
    std::size_t iac = rest.find('\xff');
    if (iac == std::string_view::npos) return taken + rest.size();
    taken += iac;
    room -= iac;
    if (room < 2) break;
    room -= 2;
    ++taken;
  }
  return taken;
}

}  // namespace

void AppendBlock(Port& port, std::string_view bytes) {
  std::string translated;
  if (port.utf8) {
    Utf8Send(bytes, translated);
    bytes = translated;
  }
  if (port.telnet) {
    TelnetSend(*port.telnet, bytes, port.transmit);
  } else {
    port.transmit.append(bytes);
  }
}

void Append(Port& port, char byte) { AppendBlock(port, std::string_view(&byte, 1)); }

// Buffers what fits of the bytes; answers how many.
std::size_t Buffer(Port& port, std::string_view bytes) {
  std::size_t fit = Fitting(port, bytes);
  AppendBlock(port, bytes.substr(0, fit));
  return fit;
}

// How many bytes from the start of a block go to the wire as they are.
std::size_t PlainPart(const Port& port, std::string_view bytes) {
  if (port.utf8) return Utf8PlainPart(bytes);
  return port.telnet ? TelnetPlainPart(bytes) : bytes.size();
}

void DrainFor(Port& port, SteadyClock::time_point end) {
  Drain(port);
  while (port.carrier && !port.transmit.empty() && SteadyClock::now() < end) {
    WaitFor(port.link.out, POLLOUT, MillisecondsUntil(end, kWaitSlice));
    Drain(port);
  }
}

void Release(Port& port) {
  ReleaseLink(port.link);
  port.telnet.reset();
  port.utf8.reset();
  port.reportsOwed = 0;
  port.open = false;
  port.carrier = false;
  port.transmit.clear();
  port.receive.clear();
  port.receivePos = 0;
  port.afterCr = false;
}

}  // namespace platform::serial
