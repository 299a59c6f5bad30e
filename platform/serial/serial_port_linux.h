// One port of the serial driver: its line, its buffers and what they cost.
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
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/serial/key_sequence.h"
#include "platform/serial/line_backends_linux.h"
#include "platform/serial/telnet_link_linux.h"
#include "platform/serial/utf8_link.h"

namespace platform::serial {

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
  // When the caller's bytes last came: the start of a key sequence waits
  // from there for its rest.
  SteadyClock::time_point lastArrival{};
  // The last byte for the door was a CR: an LF or NUL now is its partner.
  bool afterCr = false;
  // The last moment the buffer had room or the line took bytes: a stall is
  // counted from there, so a kit that polls for room before it transmits
  // does not wait out the bound twice.
  SteadyClock::time_point lastRoom{};
  bool full = false;
};

// The most places one byte may take on the wire.
std::size_t Widest(const Port& port);
// Notes when the buffer fills, without a clock read while it has room.
void NoteRoom(Port& port);
// The beginning of a caller's key sequence is not handed over while its rest
// may still be on the line (key_sequence.h): how many bytes are held so.
std::size_t Held(const Port& port);
// Bytes for the door, held ones not counted.
bool Pending(const Port& port);
// Room for one more byte as it goes on the wire.
bool Room(const Port& port);
// AH and AL of the status call.
std::uint16_t StatusBits(const Port& port);
int MillisecondsUntil(SteadyClock::time_point end, milliseconds most);
void LoseCarrier(Port& port);
// Writes what the line takes now of the buffer and then of `after`, in one
// system call each time; the buffer keeps what did not go. Answers how many
// bytes went, and in `ofAfter` how many of them were `after`'s.
std::size_t SendOut(Port& port, std::string_view after, std::size_t& ofAfter);
// Writes what the line takes now; answers whether anything went.
bool Drain(Port& port);
void WaitFor(int fd, short events, int timeout);
// How much may be read now.
std::size_t ReadAllowance(const Port& port);
// Looks at the line: the hang-up signal, DCD, and what has arrived. Without
// `now` it does so at most once a millisecond.
void PollLine(Port& port, bool now);
// Puts the door's bytes in the buffer as they go on the wire, fitting or not.
void AppendBlock(Port& port, std::string_view bytes);
void Append(Port& port, char byte);
// Buffers what fits of the bytes; answers how many.
std::size_t Buffer(Port& port, std::string_view bytes);
// How many bytes from the start of a block go to the wire as they are.
std::size_t PlainPart(const Port& port, std::string_view bytes);
// Drains the buffer until it is empty or `end`.
void DrainFor(Port& port, SteadyClock::time_point end);
// Lets go of the line and forgets what the buffers held.
void Release(Port& port);

}  // namespace platform::serial
