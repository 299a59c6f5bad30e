// Fake platform services for unit tests: a settable clock, a scripted
// keyboard, a console that keeps its cells and the bytes written to it, a
// serial driver that answers as a FOSSIL and records every call, and a
// settable environment. FakePlatform installs them and resets the kit record.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/ansi_driver.h"
#include "tests/fakes/crlf.h"
#include "platform/services.h"
#include "platform/wait_linux.h"

namespace fakes {

// The first descriptor a real service hands the idle wait, -1 when it is no
// wait source or watches none: how a test sees what would wake the door.
template <class Service>
int WaitDescriptor(const Service& service) {
  auto* source = dynamic_cast<const platform::WaitSource*>(&service);
  if (!source) return -1;
  platform::WaitSet set;
  source->AddWaits(set);
  return set.fds.empty() ? -1 : set.fds.front().fd;
}

struct FakeClock : platform::Clock {
  int hour = 10, minute = 30, second = 15, hundredths = 0;
  int year = 2026, month = 12, day = 20;
  // Each idle pass moves the clock on by this many hundredths.
  int sliceHundredths = 0;
  unsigned slices = 0;
  std::vector<unsigned> delays;
  std::function<void()> onSlice;

  platform::Date GetDate() override;
  platform::TimeOfDay GetTime() override;
  void Delay(unsigned milliseconds) override;
  void ReleaseTimeSlice() override;
  void Advance(int hundredthsToAdd);
  void Set(int h, int m, int s) { hour = h, minute = m, second = s, hundredths = 0; }
};

struct FakeKeyboard : platform::Keyboard {
  std::deque<std::uint8_t> keys;
  bool KeyPressed() override { return !keys.empty(); }
  std::uint8_t ReadKey() override;
  void Type(const std::string& bytes);
  void Extended(std::uint8_t scanCode) { keys.push_back(0), keys.push_back(scanCode); }
};

// The console on the real ANSI driver, in memory: what the kit wrote (every
// byte, in `output`) and what it did to the cells and the cursor; the status
// port, the video interrupt and a multitasker's window buffer as a test sets
// them.
struct FakeConsole : platform::Console {
  std::string output;
  platform::AnsiDriver driver;
  std::uint8_t desqview[platform::kVideoBytes + 0x100] = {};
  std::uint8_t statusPort = 0x08;
  // Answers of the status port, one per read, before statusPort takes over.
  std::deque<std::uint8_t> portSequence;
  std::vector<std::uint16_t> portReads;
  std::vector<platform::Registers> videoCalls;
  std::function<void(platform::Registers&)> videoAnswer;
  int flushes = 0;

  void Write(std::string_view bytes) override;
  void WriteScrolling(std::string_view bytes, std::uint8_t bottom) override;
  void Flush() override { ++flushes; }
  void ClrScr() override { platform::ScreenClear(driver.screen); }
  void ClrEol() override { platform::ScreenClearToEol(driver.screen); }
  void GotoXY(std::uint8_t c, std::uint8_t r) override;
  std::uint8_t WhereX() override { return static_cast<std::uint8_t>(driver.screen.column + 1); }
  std::uint8_t WhereY() override { return static_cast<std::uint8_t>(driver.screen.row + 1); }
  void SetTextAttr(std::uint8_t a) override { driver.screen.attribute = a; }
  std::uint8_t TextAttr() override { return driver.screen.attribute; }
  std::uint8_t* VideoMemory(std::uint16_t segment, std::uint16_t offset) override;
  std::uint8_t ReadPort(std::uint16_t port) override;
  void VideoInterrupt(platform::Registers& regs) override;
  void Resume() override {}
  void Restore() override {}

  std::uint8_t* Cells() { return driver.screen.cells.data(); }
  char CharAt(int c, int r) const { return static_cast<char>(driver.screen.cells[((r - 1) * 80 + (c - 1)) * 2]); }
  std::uint8_t AttrAt(int c, int r) const { return driver.screen.cells[((r - 1) * 80 + (c - 1)) * 2 + 1]; }
  std::string Row(int r) const;
};

// A FOSSIL driver: the probes and initialisation answer 1954h for the
// functions in `answers`; transmit appends to `sent`; receive takes from
// `incoming`; status reports carrier and room as set.
struct FakeSerial : platform::SerialDriver {
  std::vector<platform::Registers> calls;
  bool answers1C = true;
  bool answers04 = true;
  bool initSucceeds = true;
  bool carrier = true;
  bool room = true;
  bool timeout = false;
  std::string sent;
  std::deque<std::uint8_t> incoming;
  std::vector<std::pair<bool, unsigned>> dtr;  // raise?, number of calls before
  std::function<void(std::uint8_t)> onSend;
  // Block writes (19h): the most taken per call; 0 answers them as a driver
  // without the call does, leaving the registers alone. No room takes none.
  std::size_t blockMost = 0;

  void Call(platform::Registers& regs) override;
  void Flush() override {}
  void Shutdown() override {}
  // The ports told or found to have a UTF-8 caller, and what asking answers.
  std::vector<std::uint16_t> utf8Ports;
  std::vector<std::uint16_t> asked;
  bool answersUtf8 = false;
  void SetUtf8(std::uint16_t port) override { utf8Ports.push_back(port); }
  bool AskUtf8(std::uint16_t port) override;
  void UseCallerSocket(std::uint8_t port, long handle) override { callerSockets.emplace_back(port, handle); }
  // The sockets the kit said the caller is on: port, handle.
  std::vector<std::pair<std::uint8_t, long>> callerSockets;
  // Whether lowering DTR would drop the caller (not on stdio).
  bool canHangUp = true;
  bool CanHangUp(std::uint16_t) override { return canHangUp; }
  void Type(const std::string& bytes) {
    for (unsigned char c : bytes) incoming.push_back(c);
  }
  // The functions called, in order (AH of each call).
  std::vector<std::uint8_t> Functions() const;
};

struct FakeEnvironment : platform::Environment {
  std::map<std::string, std::string> values;
  std::optional<std::string> GetEnv(std::string_view name) override;
  void DosInterrupt(std::uint8_t number, platform::Registers& regs) override;
  void SysopNote(std::string_view line) override { notes.emplace_back(line); }
  std::vector<std::string> notes;
  bool shareInstalled = true;
  std::vector<platform::Registers> dosCalls;
  bool desqview = false;
};

// Installs the fakes (files are the real ones, in a fresh temporary directory
// that becomes the current directory) and resets the kit and door records.
struct FakePlatform {
  FakeClock clock;
  FakeKeyboard keyboard;
  FakeConsole console;
  FakeSerial serial;
  FakeEnvironment environment;
  std::string directory;
  std::string previousDirectory;

  FakePlatform();
  ~FakePlatform();
  // Remote mode on COM1 with an ANSI caller, the way a door runs after the
  // drop file has been read.
  void Remote();
  std::string ReadFile(const std::string& name) const;
  void WriteFile(const std::string& name, const std::string& bytes) const;
  bool Exists(const std::string& name) const;
};

// Runs f and answers the exit code it halted with, or -1 when it returned.
int HaltCode(const std::function<void()>& f);

}  // namespace fakes
