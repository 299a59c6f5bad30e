// The FOSSIL calls of int 14h, answered for COM1..COM4 (DX = 0..3):
//   01h transmit with wait  AL = byte; AX = status, AH bit 7 = timed out
//   02h receive with wait   AL = byte; AH bit 7 = timed out or no carrier
//   03h status              AH bit 0 data waiting, bit 5 room for a byte,
//                           bit 6 transmit buffer empty; AL bit 7 carrier,
//                           AL bit 3 always set
//   04h, 1Ch initialise     BX = 0; DX = 00FFh only asks whether a driver
//                           is there; AX = 1954h when it (or the port) is
//   05h, 1Dh de-initialise  the buffer drains for a bounded time first
//   06h DTR                 AL = 1 raise, 0 lower (hang up)
//   0Fh flow control        AL bit 1 = CTS/RTS
//   19h write block, no wait CX = count, the buffer at ES:DI (Registers::
//                           block); AX = bytes taken, as many as fit
// Any other call leaves the registers as they are.
//
// Output collects in a 4 KiB buffer that goes out in one write when it is
// full or when the platform is about to wait; a long block goes out from
// where it lies. Input is read ahead into a buffer; the status call reads at
// most once a millisecond, so a door that asks for status before every byte
// it sends makes no system call per byte.
//
// Whatever a caller sends, what it makes the driver hold is bounded: the
// read-ahead by every byte that came in (telnet commands too), and the
// replies to negotiations by a little room behind the door's own output.
// A caller who sends and never reads fills that room, and then the line is
// not read either until it takes what it was sent; the door's next transmit
// times out as for any caller who stops reading.
//
// Every kind of line ends a caller's Return the same way: CR, with the LF or
// NUL a terminal may send after it dropped, even when it comes in a later
// read.
//
// For a caller on a UTF-8 terminal the door's bytes are translated on their
// way into the buffer and the caller's on their way into the read-ahead
// (utf8_link.h), on the door's side of the telnet layer.
#include "platform/serial/serial_linux.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/runtime.h"
#include "platform/serial/key_sequence.h"
#include "platform/serial/line_backends.h"
#include "platform/serial/line_choice.h"
#include "platform/serial/telnet_link.h"
#include "platform/serial/utf8_link.h"
#include "platform/wait.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kTransmitSize = 4096;
// Read-ahead stops here when the door does not take its input.
constexpr std::size_t kReceiveLimit = 64 * 1024;
// Telnet replies may fill the transmit buffer this far past the door's own
// 4 KiB. A reply is never longer than the request it answers, so reading at
// most the room left keeps the bound.
constexpr std::size_t kReplyRoom = 4096;
constexpr auto kPollInterval = milliseconds(1);
// A status call that finds no room waits this long for the line, so a door
// looping on "room?" does not spin.
constexpr auto kRoomWait = milliseconds(10);
// Long waits look up every so often for a hang-up signal.
constexpr auto kWaitSlice = milliseconds(100);
// A modem's DCD is asked this often at most; it is also how long the idle
// wait sleeps while the transmit buffer is full, as the kit counts its wait
// for room in wall time.
constexpr auto kCarrierInterval = milliseconds(250);
// The longest the door waits for a terminal to say what it is.
constexpr auto kAskWait = milliseconds(1000);
constexpr std::uint16_t kSignature = 0x1954;
// Revision 5; 1Dh is the highest function answered.
constexpr std::uint16_t kRevisionAndTop = 0x051D;
constexpr std::uint16_t kProbePort = 0x00FF;
constexpr std::uint16_t kTimedOut = 0x8000;

struct Port {
  // The socket handle the drop file named, for when FOSSIL_COM<n> names
  // no line.
  std::optional<long> handedOver;
  bool open = false;
  bool carrier = false;
  bool hardwareFlow = false;
  Link link;
  std::unique_ptr<TelnetLink> telnet;
  // Set for a caller on a UTF-8 terminal; the door's side of the telnet
  // filter, so 255 doubling applies to the bytes as sent.
  std::optional<Utf8Link> utf8;
  // Cursor reports asked for and not yet come: a late one is taken out of
  // the input, where its final R would be a command key.
  int reportsOwed = 0;
  std::string transmit;
  std::string receive;
  std::size_t receivePos = 0;
  SteadyClock::time_point lastPoll{};
  SteadyClock::time_point lastCarrierLook{};
  // The last byte for the door was a CR: an LF or NUL now is its partner.
  bool afterCr = false;
  // When the caller's bytes last came: the start of a key sequence waits
  // from there for its rest.
  SteadyClock::time_point lastArrival{};
  // The last moment the buffer had room or the line took bytes: a stall is
  // counted from there, so a kit that polls for room before it transmits
  // does not wait out the bound twice.
  SteadyClock::time_point lastRoom{};
  bool full = false;
};

// The most places one byte may take on the wire: a telnet 255 two, a
// UTF-8 caller's form feed seven.
std::size_t Widest(const Port& port) { return port.utf8 ? kUtf8Widest : port.telnet ? 2 : 1; }

// Notes when the buffer fills, without a clock read while it has room.
void NoteRoom(Port& port) {
  bool room = port.transmit.size() + Widest(port) <= kTransmitSize;
  if (!room && !port.full) port.lastRoom = SteadyClock::now();
  port.full = !room;
}

// The beginning of a caller's key sequence is not handed over while its rest
// may still be on the line (key_sequence.h).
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
    ssize_t n;
    if (port.link.socket) {
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<std::size_t>(count);
      n = sendmsg(port.link.out, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      n = writev(port.link.out, parts, count);
    }
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      port.lastRoom = SteadyClock::now();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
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

// How much may be read now: what the read-ahead has room for and, on
// telnet, what the replies have room for.
std::size_t ReadAllowance(const Port& port) {
  std::size_t waiting = port.receive.size() - port.receivePos;
  std::size_t room = waiting < kReceiveLimit ? kReceiveLimit - waiting : 0;
  if (!port.telnet) return room;
  std::size_t replies = kTransmitSize + kReplyRoom;
  return std::min(room, port.transmit.size() < replies ? replies - port.transmit.size() : 0);
}

// One look reads at most the allowance it starts with, counted in bytes as
// they come from the line, so a stream of nothing but telnet commands ends
// it as surely as data the door has not taken.
void ReadAvailable(Port& port) {
  char buffer[4096];
  std::size_t allowance = ReadAllowance(port);
  while (port.carrier && allowance > 0) {
    std::size_t most = std::min(sizeof buffer, allowance);
    ssize_t n = port.link.socket ? recv(port.link.in, buffer, most, MSG_DONTWAIT) : read(port.link.in, buffer, most);
    if (n > 0) {
      Deliver(port, buffer, static_cast<std::size_t>(n));
      allowance = std::min(allowance - static_cast<std::size_t>(n), ReadAllowance(port));
      if (static_cast<std::size_t>(n) < most) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      // End of stream, a reset connection, or EIO from a pty whose other
      // side has gone: the caller is no longer there.
      LoseCarrier(port);
    }
  }
}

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

void Report(const std::string& where, const std::string& reason) {
  std::fprintf(stderr, "vexo: %s: %s\n", where.c_str(), reason.c_str());
  std::fflush(stderr);
}

class LinuxSerial : public SerialDriver, public WaitSource {
 public:
  explicit LinuxSerial(const SerialTimeouts& timeouts) : timeouts_(timeouts) { AddWaitSource(*this); }
  ~LinuxSerial() override {
    RemoveWaitSource(*this);
    Shutdown();
  }

  void Call(Registers& regs) override;

  void Flush() override {
    for (Port& port : ports_) {
      if (port.open) Drain(port);
    }
  }

  // Data or a hang-up wakes the wait while the line is read; room on the
  // line while something waits to go out. What the door has not been told
  // yet (bytes read ahead, a carrier lost since it last asked) ends the wait
  // at once.
  void AddWaits(WaitSet& set) const override {
    for (const Port& port : ports_) {
      if (!port.open) continue;
      if (Pending(port) || !port.carrier) set.LookWithin(0);
      if (Held(port) > 0) set.LookWithin(MillisecondsUntil(port.lastArrival + kSequenceWait, kSequenceWait) + 1);
      if (!port.carrier || port.link.in < 0) continue;
      short in = ReadAllowance(port) > 0 ? POLLIN : 0;
      short out = port.transmit.empty() ? 0 : POLLOUT;
      if (port.link.in == port.link.out) {
        set.Watch(port.link.in, static_cast<short>(in | out));
      } else {
        set.Watch(port.link.in, in);
        if (out) set.Watch(port.link.out, out);
      }
      if (port.link.modemLines || !Room(port)) set.LookWithin(static_cast<int>(kCarrierInterval.count()));
    }
  }

  // What woke the wait is read by the next status call. Kept to once a
  // millisecond, a key that came just after the last look would wait out the
  // rest of that millisecond, with the door spinning through its idle loop.
  void Woken(std::span<const pollfd> ready) override {
    if (std::none_of(ready.begin(), ready.end(), [](const pollfd& p) { return p.revents != 0; })) return;
    for (Port& port : ports_) port.lastPoll = {};
  }

  void Shutdown() override {
    auto end = SteadyClock::now() + timeouts_.drain;
    for (Port& port : ports_) {
      if (port.open) DrainFor(port, end);
    }
    for (Port& port : ports_) {
      if (port.open) Release(port);
    }
  }

  void SetUtf8(std::uint16_t number) override {
    Port* port = number < ports_.size() ? &ports_[number] : nullptr;
    if (!port || !port->open || port->utf8) return;

    port->utf8.emplace();

    // What the caller typed before this is read again, as UTF-8.
    std::string typed = port->receive.substr(port->receivePos);
    port->receive.erase(port->receivePos);
    Utf8Receive(*port->utf8, typed, port->receive);
  }

  // A report of where the cursor is, then one after a glyph of two bytes:
  // one column further on is a UTF-8 terminal. A terminal that answers
  // nothing has drawn nothing; one that answered the first has the glyph
  // blanked again and its cursor put back, whatever it answers after.
  bool AskUtf8(std::uint16_t number) override {
    Port* port = number < ports_.size() ? &ports_[number] : nullptr;
    if (!port || !port->open || !port->carrier) return false;
    if (port->utf8) return true;

    auto end = SteadyClock::now() + kAskWait;
    CursorReport before, after;
    AppendBlock(*port, kCursorQuestion);
    if (!AwaitCursorReport(*port, end, before)) return false;

    AppendBlock(*port, kWidthProbe);
    bool answered = AwaitCursorReport(*port, end, after);

    AppendBlock(*port, ProbeCleanup(before, answered ? &after : nullptr));
    Drain(*port);

    bool utf8 = answered && AnsweredAsUtf8(before, after);
    if (utf8) SetUtf8(number);
    return utf8;
  }

  void UseCallerSocket(std::uint8_t port, long handle) override {
    if (port < ports_.size()) ports_[port].handedOver = handle;
  }

  bool CanHangUp(std::uint16_t number) override {
    return !(number < ports_.size() && ports_[number].open && ports_[number].link.kind == LinkKind::Stdio);
  }

  std::size_t KeySequenceAhead(std::uint16_t number, SequenceKey& key) override {
    key = SequenceKey::None;
    Port* port = number < ports_.size() ? &ports_[number] : nullptr;
    if (!port || !port->open || !Pending(*port)) return 0;
    return SequenceAhead(std::string_view(port->receive).substr(port->receivePos), key);
  }

 private:
  struct Function {
    std::uint8_t ah;
    void (LinuxSerial::*answer)(Registers&);
  };
  static const Function kFunctions[];

  Port* PortOf(const Registers& regs) { return regs.dx < ports_.size() ? &ports_[regs.dx] : nullptr; }

  void Transmit(Registers& regs) {
    Port* port = PortOf(regs);
    if (!port) return;

    bool timedOut = false;
    if (port->open && port->carrier && !Room(*port)) timedOut = !WaitForRoom(*port);

    if (port->open && port->carrier && !timedOut) Append(*port, static_cast<char>(regs.al()));

    if (port->open && !Room(*port)) Drain(*port);

    regs.ax = static_cast<std::uint16_t>(StatusBits(*port) | (timedOut ? kTimedOut : 0));
  }

  // Takes what fits and, when the buffer fills, what the line takes now makes
  // room for more; it never waits. With no carrier the bytes are taken and
  // go nowhere, as a transmitted byte does.
  // A stretch at least as long as the buffer, that goes on the wire as it
  // is, goes from where it lies, behind what the buffer holds, in one system
  // call: through the buffer it would cost a copy and a call every 4 KiB.
  void WriteBlock(Registers& regs) {
    Port* port = PortOf(regs);
    if (!port) return;

    std::string_view block;
    if (regs.block) block = std::string_view(static_cast<const char*>(regs.block), regs.cx);

    std::size_t taken = 0;
    if (port->open && !port->carrier) taken = block.size();
    while (port->open && port->carrier && taken < block.size()) {
      std::string_view rest = block.substr(taken);
      std::size_t plain = PlainPart(*port, rest);
      if (plain >= kTransmitSize) {
        std::size_t went = 0;
        SendOut(*port, rest.substr(0, plain), went);
        taken += went;
        if (went == plain) continue;
        // The line is full: the rest waits in the buffer as far as it fits.
        if (port->carrier) taken += Buffer(*port, block.substr(taken));
        break;
      }
      if (!Room(*port) && !Drain(*port)) break;
      taken += Buffer(*port, rest);
    }

    if (port->open && !Room(*port)) Drain(*port);
    if (port->open) NoteRoom(*port);

    regs.ax = static_cast<std::uint16_t>(taken);
  }

  void Receive(Registers& regs) {
    Port* port = PortOf(regs);
    if (!port) return;

    if (port->open && !Pending(*port)) WaitForInput(*port);

    if (Pending(*port)) {
      regs.ax = static_cast<std::uint8_t>(port->receive[port->receivePos++]);
    } else {
      regs.ax = kTimedOut;
    }
  }

  void Status(Registers& regs) {
    Port* port = PortOf(regs);
    if (!port) return;

    if (port->open) PollLine(*port, false);

    if (port->open && port->carrier && !Room(*port)) {
      Drain(*port);
      if (!Room(*port)) WaitFor(port->link.out, POLLOUT, static_cast<int>(kRoomWait.count()));
      Drain(*port);
    }
    if (port->open) NoteRoom(*port);

    regs.ax = StatusBits(*port);
  }

  void Initialise(Registers& regs) {
    if (regs.dx == kProbePort) {
      regs.ax = kSignature;
      regs.bx = kRevisionAndTop;
      return;
    }

    std::string where = "COM" + std::to_string(regs.dx + 1);
    Port* port = PortOf(regs);
    if (!port) {
      Report(where, "no such port (COM1 to COM4 are served)");
      regs.ax = 0;
      return;
    }

    if (!port->open && !Open(*port, regs.dx, where)) {
      regs.ax = 0;
      return;
    }

    regs.ax = kSignature;
    regs.bx = kRevisionAndTop;
  }

  void Deinitialise(Registers& regs) {
    Port* port = PortOf(regs);
    if (!port || !port->open) return;

    DrainFor(*port, SteadyClock::now() + timeouts_.drain);

    Release(*port);
  }

  void SetDtr(Registers& regs) {
    Port* port = PortOf(regs);
    if (!port || !port->open) return;
    if (regs.al() != 0) return RaiseDtr(port->link);

    // What was said before the hang-up (the farewell) still reaches the
    // caller, as it would through a modem's buffer.
    DrainFor(*port, SteadyClock::now() + timeouts_.drain);

    LowerDtr(port->link);
    if (port->link.kind != LinkKind::Device) LoseCarrier(*port);
  }

  void FlowControl(Registers& regs) {
    Port* port = PortOf(regs);
    if (!port) return;
    port->hardwareFlow = (regs.al() & 0x02) != 0;
    if (port->open) SetHardwareFlow(port->link, port->hardwareFlow);
  }

  bool Open(Port& port, unsigned index, const std::string& where) {
    LineChoice line = ChooseLine(index, GetEnv("FOSSIL_COM" + std::to_string(index + 1)), port.handedOver);
    if (!line.note.empty()) SysopNote(line.note);

    LinkSpec wanted;
    std::string reason = line.reason;
    if (line.spec.empty() || !ParseLinkSpec(line.spec, wanted, reason) || !OpenLink(wanted, where, port.link, reason)) {
      Report(where, reason);
      return false;
    }

    port.open = true;
    port.carrier = CarrierDetect(port.link);
    port.lastPoll = {};
    port.lastCarrierLook = SteadyClock::now();
    if (port.link.telnet) port.telnet = std::make_unique<TelnetLink>();
    if (wanted.kind == LinkKind::Listen) TelnetAnnounce(*port.telnet, port.transmit);
    if (port.hardwareFlow) SetHardwareFlow(port.link, true);

    Drain(port);
    return true;
  }

  // Room in the buffer, or false once the line has taken nothing for the
  // stall time. A lost carrier ends the wait too: the byte has nowhere to go.
  bool WaitForRoom(Port& port) {
    Drain(port);
    NoteRoom(port);
    auto stallEnd = port.lastRoom + timeouts_.stall;
    while (port.carrier && !Room(port)) {
      if (HangupSignalled()) {
        LoseCarrier(port);
        break;
      }
      if (SteadyClock::now() >= stallEnd) return false;
      WaitFor(port.link.out, POLLOUT, MillisecondsUntil(stallEnd, kWaitSlice));
      if (Drain(port)) stallEnd = port.lastRoom + timeouts_.stall;
    }
    return true;
  }

  // The next cursor report to come, or false (and one owed) at `end`.
  bool AwaitCursorReport(Port& port, SteadyClock::time_point end, CursorReport& report) {
    Drain(port);
    for (;;) {
      PollLine(port, true);
      if (TakeCursorReport(port.receive, port.receivePos, report)) return true;
      if (!port.carrier || SteadyClock::now() >= end) break;
      WaitFor(port.link.in, POLLIN, MillisecondsUntil(end, kWaitSlice));
      Drain(port);
    }
    ++port.reportsOwed;
    return false;
  }

  void WaitForInput(Port& port) {
    // The caller answers what it has been sent: send it first.
    Drain(port);
    PollLine(port, true);

    auto end = SteadyClock::now() + timeouts_.stall;
    while (port.carrier && !Pending(port) && SteadyClock::now() < end) {
      WaitFor(port.link.in, POLLIN, MillisecondsUntil(end, kWaitSlice));
      PollLine(port, true);
      // Negotiation replies go out as they arise, or a client that waits
      // for them would wait for ever.
      Drain(port);
    }
  }

  SerialTimeouts timeouts_;
  std::array<Port, 4> ports_;
};

const LinuxSerial::Function LinuxSerial::kFunctions[] = {
    {0x01, &LinuxSerial::Transmit},    {0x02, &LinuxSerial::Receive},    {0x03, &LinuxSerial::Status},
    {0x04, &LinuxSerial::Initialise},  {0x05, &LinuxSerial::Deinitialise}, {0x06, &LinuxSerial::SetDtr},
    {0x0F, &LinuxSerial::FlowControl}, {0x19, &LinuxSerial::WriteBlock},  {0x1C, &LinuxSerial::Initialise},
    {0x1D, &LinuxSerial::Deinitialise},
};

void LinuxSerial::Call(Registers& regs) {
  for (const Function& f : kFunctions) {
    if (f.ah == regs.ah()) return (this->*f.answer)(regs);
  }
}

}  // namespace

std::unique_ptr<SerialDriver> MakeLinuxSerial() { return MakeLinuxSerial(SerialTimeouts{}); }

std::unique_ptr<SerialDriver> MakeLinuxSerial(const SerialTimeouts& timeouts) {
  return std::make_unique<LinuxSerial>(timeouts);
}

bool SerialOwnsStdio() {
  for (int n = 1; n <= 4; ++n) {
    const char* value = std::getenv(("FOSSIL_COM" + std::to_string(n)).c_str());
    if (value && std::string_view(value) == "stdio") return true;
  }
  return false;
}

}  // namespace platform
