// The caller's line through the FOSSIL driver, software interrupt 14h. Every
// call fills the register block as the driver's interface defines it (AH the
// function, AL the data byte, DX the port; the other registers zero) so a
// driver, or a fake answering as one, sees exactly what a DOS driver would.
// Detection asks the newer initialise function 1Ch first and falls back to
// 04h; the port is de-initialised with the function one higher.
#include "kit/io/fossil.h"

#include <algorithm>

#include "kit/bbs/door_context.h"
#include "kit/io/debug_log.h"
#include "kit/io/text.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/registers.h"
#include "platform/runtime.h"

namespace kit {

namespace {

constexpr std::uint16_t kDriverAnswer = 0x1954;
constexpr std::uint16_t kProbePort = 0x00FF;
constexpr std::uint8_t kTransmit = 0x01, kReceive = 0x02, kStatus = 0x03, kInit = 0x04,
                       kDtr = 0x06, kFlowControl = 0x0F, kWriteBlock = 0x19, kInitAlternate = 0x1C;
constexpr std::uint8_t kCtsRts = 0x02;
// The first block call is kept below 1900h, so that an answer above the
// count can only be the function number left in AX by a driver that does not
// know the call. Once the driver has answered one, a block may be as long as
// CX can say: a long block costs the driver one write to the line, not one
// every 4 KiB.
constexpr std::size_t kFirstBlockMost = 4096;
constexpr std::size_t kBlockMost = 0xFFFF;

std::uint8_t initFunction = 0;
bool blockCallAnswered = false;
bool hangUpAtExit = false;

platform::Registers Call(std::uint8_t function, std::uint8_t data, std::uint16_t port) {
  platform::Registers regs;
  regs.set_ah(function);
  regs.set_al(data);
  regs.dx = port;
  platform::Intr(0x14, regs);
  return regs;
}

platform::Registers Status() { return Call(kStatus, 0, Kit.ComPort); }

long HundredthsOfDay(const platform::TimeOfDay& t) {
  return ((t.hour * 60L + t.minute) * 60L + t.second) * 100L + t.hundredths;
}

long HundredthsSince(long start) {
  long elapsed = HundredthsOfDay(platform::GetTime()) - start;
  return elapsed < 0 ? elapsed + 24L * 3600 * 100 : elapsed;
}

// Room in the driver's buffer, waited for at most 30 seconds of wall time
// (platform::StallSeconds()): a line that never drains must not hang the
// door with the clock stopped.
// After that the transmit call is made anyway; the driver then answers the
// timeout, which ends the door with exit code 7.
void WaitForRoom() {
  if (FossilRoom()) return;

  long start = HundredthsOfDay(platform::GetTime());
  while (!FossilRoom()) {
    if (HundredthsSince(start) >= platform::StallSeconds() * 100L) return;
    platform::ReleaseTimeSlice();
  }
}

// The driver reaches COM<n> through FOSSIL_COM<n>, and says itself which
// line it takes when none is set. A local call from the drop file while a
// line is set up for the caller is easy to make without knowing it: the
// sysop gets a line on standard error.
void NoteLineChoice() {
  if (!Kit.LocalMode) return;

  for (char port = '1'; port <= '4'; ++port) {
    Str name = Join({"FOSSIL_COM", std::string_view(&port, 1)});
    if (platform::GetEnv(name))
      platform::SysopNote(Join({"the drop file names a local call (COM0): ", name, " is not used"}));
  }
}

}  // namespace

bool FossilPresent() {
  NoteLineChoice();

  if (Kit.LocalMode) {
    Kit.FossilActive = true;
    return true;
  }

  if (Call(kInitAlternate, 0, kProbePort).ax == kDriverAnswer) {
    initFunction = kInitAlternate;
  } else {
    Call(kInit, 0, kProbePort);
    initFunction = kInit;
  }

  Kit.FossilActive = Call(initFunction, 0, Kit.ComPort).ax == kDriverAnswer;
  return Kit.FossilActive;
}

void FossilSend(std::uint8_t byte) {
  if (Kit.LocalMode) return;

  if (!Kit.BufferedOutput) WaitForRoom();

  platform::Registers answer = Call(kTransmit, byte, Kit.ComPort);

  if (answer.ah() & 0x80) platform::Halt(platform::kTransmitTimeout);
}

void FossilSendBlock(std::string_view text) {
  if (Kit.LocalMode) return;

  while (!text.empty()) {
    platform::Registers regs;
    regs.set_ah(kWriteBlock);
    regs.cx = static_cast<std::uint16_t>(std::min(text.size(), blockCallAnswered ? kBlockMost : kFirstBlockMost));
    regs.dx = Kit.ComPort;
    regs.block = text.data();
    platform::Intr(0x14, regs);

    std::size_t taken = regs.ax;
    if (taken > regs.cx) {
      for (char c : text) FossilSend(static_cast<std::uint8_t>(c));
      return;
    }
    blockCallAnswered = true;

    // A full buffer: one byte the ordinary way waits for room as long as a
    // byte would, and ends the door the same way when the line is stuck.
    if (taken == 0) {
      FossilSend(static_cast<std::uint8_t>(text.front()));
      taken = 1;
    }
    text.remove_prefix(taken);
  }
}

std::uint8_t FossilReceive() { return Call(kReceive, 0, Kit.ComPort).al(); }

bool FossilCharWaiting() { return (Status().ah() & 0x01) != 0; }

bool FossilCarrier() { return (Status().al() & 0x80) != 0; }

bool FossilRoom() {
  if (Kit.LocalMode) return true;
  return (Status().ah() & 0x20) != 0;
}

void FossilSetDtr(bool raise) { Call(kDtr, raise ? 1 : 0, Kit.ComPort); }

void HangUp() {
  FossilSetDtr(false);

  platform::Delay(700);

  FossilSetDtr(true);
}

void FossilFlowControl() { Call(kFlowControl, kCtsRts, Kit.ComPort); }

void FossilClose() {
  if (initFunction == 0) return;

  Call(static_cast<std::uint8_t>(initFunction + 1), 0, Kit.ComPort);
  Kit.FossilActive = false;
}

void HangUpAtExit() { hangUpAtExit = true; }

void ResetFossilState() {
  initFunction = 0;
  blockCallAnswered = false;
  hangUpAtExit = false;
}

// The line is let go of last. A BBS may end the door the moment the door's
// line closes, and de-initialising a connection the door made closes it: by
// then the door's own way out (its report, the log, the in-use marker, the
// work file) is done, and a hang-up the door made cannot be taken for the
// caller's.
void KitExitProcedure() {
  if (Kit.ExitHook) Kit.ExitHook();

  DebugLogLine("De-initializing FOSSIL");

  if (hangUpAtExit) HangUp();

  FossilClose();
}

}  // namespace kit
