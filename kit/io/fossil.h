// The caller's line through the FOSSIL driver, software interrupt 14h:
//   01h transmit with wait   02h receive with wait   03h status
//   04h/1Ch initialise       05h/1Dh de-initialise   06h DTR   0Fh flow control
//   19h write block, no wait
// Status: AH bit 0 data waiting, AH bit 5 room to send, AL bit 7 carrier.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

bool FossilPresent();
void FossilSend(std::uint8_t byte);
// The same bytes on the wire as FossilSend of each in turn, handed over in
// blocks; waits for room and times out as FossilSend does.
void FossilSendBlock(std::string_view text);
std::uint8_t FossilReceive();
bool FossilCharWaiting();
bool FossilCarrier();
bool FossilRoom();
void FossilSetDtr(bool raise);
void HangUp();
void FossilFlowControl();
void FossilClose();

void ResetFossilState();

// The caller is hung up (HangUp) by the exit procedure, after the exit
// hook, as the last thing before the port is let go of.
void HangUpAtExit();

// The kit's exit procedure: ExitHook, debug line, the hang-up asked for,
// FossilClose.
void KitExitProcedure();

}  // namespace kit
