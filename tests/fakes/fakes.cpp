#include "tests/fakes/fakes.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <unistd.h>

#include "app/config.h"
#include "app/door_state.h"
#include "app/prompts.h"
#include "kit/bbs/door_context.h"
#include "kit/io/call_clock.h"
#include "kit/io/fossil.h"
#include "kit/screen/video_detect.h"
#include "platform/files/files_linux.h"
#include "platform/runtime.h"

namespace fakes {

platform::Date FakeClock::GetDate() {
  return {static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month),
          static_cast<std::uint8_t>(day), 0};
}

platform::TimeOfDay FakeClock::GetTime() {
  return {static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
          static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(hundredths)};
}

void FakeClock::Advance(int add) {
  long total = ((hour * 60L + minute) * 60L + second) * 100L + hundredths + add;
  total %= 24L * 3600 * 100;
  hundredths = static_cast<int>(total % 100);
  total /= 100;
  second = static_cast<int>(total % 60);
  total /= 60;
  minute = static_cast<int>(total % 60);
  hour = static_cast<int>(total / 60);
}

void FakeClock::Delay(unsigned milliseconds) {
  delays.push_back(milliseconds);
  Advance(static_cast<int>(milliseconds / 10));
}

void FakeClock::ReleaseTimeSlice() {
  ++slices;
  Advance(sliceHundredths);
  if (onSlice) onSlice();
}

std::uint8_t FakeKeyboard::ReadKey() {
  if (keys.empty()) return 0;
  std::uint8_t k = keys.front();
  keys.pop_front();
  return k;
}

void FakeKeyboard::Type(const std::string& bytes) {
  for (unsigned char c : bytes) keys.push_back(c);
}

void FakeConsole::Write(std::string_view bytes) {
  output.append(bytes);
  platform::AnsiWrite(driver, bytes);
}

void FakeConsole::WriteScrolling(std::string_view bytes, std::uint8_t bottom) {
  output.append(bytes);
  platform::AnsiWriteScrolling(driver, bytes, bottom);
}

void FakeConsole::GotoXY(std::uint8_t c, std::uint8_t r) {
  if (c < 1 || c > 80 || r < 1 || r > 25) return;
  driver.screen.column = c - 1;
  driver.screen.row = r - 1;
}

std::uint8_t* FakeConsole::VideoMemory(std::uint16_t segment, std::uint16_t offset) {
  if ((segment == 0xB800 || segment == 0xB000) && offset == 0) return Cells();
  if (segment == 0x5000 && offset <= 0x100) return desqview + offset;
  return nullptr;
}

std::uint8_t FakeConsole::ReadPort(std::uint16_t port) {
  portReads.push_back(port);
  if (!portSequence.empty()) {
    std::uint8_t status = portSequence.front();
    portSequence.pop_front();
    return status;
  }
  return statusPort;
}

void FakeConsole::VideoInterrupt(platform::Registers& regs) {
  videoCalls.push_back(regs);
  if (videoAnswer) {
    videoAnswer(regs);
    return;
  }
  if (regs.ah() == 0x0F) regs.set_al(3);
  else if (regs.ax == 0x1C00) regs.set_al(0x1C);
}

std::string FakeConsole::Row(int r) const {
  std::string s;
  for (int c = 1; c <= 80; ++c) s.push_back(CharAt(c, r));
  return s;
}

void FakeSerial::Call(platform::Registers& regs) {
  calls.push_back(regs);
  switch (regs.ah()) {
    case 0x01:
      sent.push_back(static_cast<char>(regs.al()));
      if (onSend) onSend(regs.al());
      regs.ax = static_cast<std::uint16_t>((timeout ? 0x80 : 0x60) << 8 | (carrier ? 0x88 : 0x08));
      break;
    case 0x02:
      if (incoming.empty()) {
        regs.ax = 0x8000;
      } else {
        regs.ax = incoming.front();
        incoming.pop_front();
      }
      break;
    case 0x03: {
      std::uint8_t ah = static_cast<std::uint8_t>((incoming.empty() ? 0 : 0x01) | (room ? 0x60 : 0x00));
      std::uint8_t al = static_cast<std::uint8_t>(0x08 | (carrier ? 0x80 : 0));
      regs.ax = static_cast<std::uint16_t>(ah << 8 | al);
      break;
    }
    case 0x04:
      if (answers04 && (regs.dx == 0x00FF || initSucceeds)) regs.ax = 0x1954;
      break;
    case 0x1C:
      if (answers1C && (regs.dx == 0x00FF || initSucceeds)) regs.ax = 0x1954;
      break;
    case 0x19: {
      if (blockMost == 0) break;
      std::size_t taken = room ? std::min<std::size_t>(regs.cx, blockMost) : 0;
      const char* block = static_cast<const char*>(regs.block);
      for (std::size_t i = 0; i < taken; ++i) {
        sent.push_back(block[i]);
        if (onSend) onSend(static_cast<std::uint8_t>(block[i]));
      }
      regs.ax = static_cast<std::uint16_t>(taken);
      break;
    }
    case 0x06:
      dtr.push_back({regs.al() == 1, static_cast<unsigned>(calls.size())});
      break;
    default:
      break;
  }
}

bool FakeSerial::AskUtf8(std::uint16_t port) {
  asked.push_back(port);
  if (answersUtf8) SetUtf8(port);
  return answersUtf8;
}

std::vector<std::uint8_t> FakeSerial::Functions() const {
  std::vector<std::uint8_t> f;
  for (const auto& r : calls) f.push_back(r.ah());
  return f;
}

std::optional<std::string> FakeEnvironment::GetEnv(std::string_view name) {
  auto it = values.find(std::string(name));
  if (it == values.end()) return std::nullopt;
  return it->second;
}

void FakeEnvironment::DosInterrupt(std::uint8_t number, platform::Registers& regs) {
  dosCalls.push_back(regs);
  if (number == 0x2F && regs.ax == 0x1000 && shareInstalled) regs.set_al(0xFF);
  if (number == 0x21 && regs.ax == 0x2B01 && !desqview) regs.set_al(0xFF);
  if (number == 0x21 && regs.ah() == 0x30) regs.ax = 0x0A07;
}

namespace {
platform::Files* RealFiles() { return &platform::LinuxFileService(); }
}  // namespace

FakePlatform::FakePlatform() {
  char tmpl[] = "/tmp/vexo-test-XXXXXX";
  directory = mkdtemp(tmpl);
  previousDirectory = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  platform::Services s;
  s.files = RealFiles();
  s.clock = &clock;
  s.keyboard = &keyboard;
  s.console = &console;
  s.environment = &environment;
  s.serial = &serial;
  platform::Install(s);
  platform::Run() = platform::RunState{};
  kit::Kit = kit::DoorContext{};
  kit::ApplyStartupValues(kit::Kit);
  kit::Kit.ExitHook = nullptr;
  kit::Clock = kit::ClockState{};
  kit::Video = kit::VideoState{};
  kit::ResetFossilState();
  app::Config = app::DoorConfig{};
  app::Prompts = app::PromptTable{};
  app::Door = app::DoorState{};
}

FakePlatform::~FakePlatform() {
  if (app::Door.ActivityLog.open) platform::CloseText(app::Door.ActivityLog);
  std::filesystem::current_path(previousDirectory);
  std::error_code ec;
  std::filesystem::remove_all(directory, ec);
}

void FakePlatform::Remote() {
  kit::Kit.LocalMode = false;
  kit::Kit.ComPort = 0;
  kit::Kit.GraphicsMode = 1;
}

std::string FakePlatform::ReadFile(const std::string& name) const {
  std::ifstream in(directory + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void FakePlatform::WriteFile(const std::string& name, const std::string& bytes) const {
  std::filesystem::path p = std::filesystem::path(directory) / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

bool FakePlatform::Exists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::path(directory) / name);
}

int HaltCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::HaltRequest& h) {
    return h.code;
  }
  return -1;
}

}  // namespace fakes
