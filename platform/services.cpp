// The installed services and the free functions that forward to them. Waits
// and delays show what the door has said first: the console is painted and the
// transmit buffer drained before the process sleeps.
#include "platform/services.h"

#include <charconv>

#include "platform/runtime.h"
#include "platform/watch/watch.h"

namespace platform {

namespace {
Services installed;
}

Services& Installed() { return installed; }
void Install(const Services& services) { installed = services; }

void Intr(std::uint8_t number, Registers& regs) {
  switch (number) {
    case 0x14:
      if (installed.serial) installed.serial->Call(regs);
      break;
    case 0x10:
      if (installed.console) installed.console->VideoInterrupt(regs);
      break;
    case 0x21:
    case 0x2F:
      if (installed.environment) installed.environment->DosInterrupt(number, regs);
      break;
    default:
      break;
  }
}

bool ArchivesAvailable(std::string& why) {
  if (installed.archives) return installed.archives->Available(why);
  why = "no bundles can be read here";
  return false;
}

std::unique_ptr<ArchiveEntries> OpenArchive(FileHandle handle, std::string& failure) {
  if (!ArchivesAvailable(failure)) return nullptr;
  return installed.archives->Open(handle, failure);
}

bool DecodeCharset(std::string_view charset, std::string_view bytes, std::u32string& text) {
  return installed.charsets && installed.charsets->ToUnicode(charset, bytes, text);
}

void OfferScreen(std::string_view node) {
  if (installed.offerScreen) installed.offerScreen(node);
}

void SetCallerUtf8(std::uint16_t port) {
  if (installed.serial) installed.serial->SetUtf8(port);
}

bool AskCallerUtf8(std::uint16_t port) { return installed.serial && installed.serial->AskUtf8(port); }

void UseCallerSocket(std::uint8_t port, long handle) {
  if (installed.serial) installed.serial->UseCallerSocket(port, handle);
}

bool CallerCanBeHungUp(std::uint16_t port) { return !installed.serial || installed.serial->CanHangUp(port); }

std::size_t CallerKeySequence(std::uint16_t port, SequenceKey& key) {
  key = SequenceKey::None;
  return installed.serial ? installed.serial->KeySequenceAhead(port, key) : 0;
}

// The caller first: the local screen may have a copy to finish.
void ShowOutput() {
  if (installed.serial) installed.serial->Flush();
  if (installed.console) installed.console->Flush();
}

Date GetDate() { return installed.clock->GetDate(); }

TimeOfDay GetTime() {
  CheckSignals();
  return installed.clock->GetTime();
}

void Delay(unsigned milliseconds) {
  ShowOutput();
  installed.clock->Delay(milliseconds);
  CheckSignals();
}

void ReleaseTimeSlice() {
  ShowOutput();
  installed.clock->ReleaseTimeSlice();
  CheckSignals();
}

bool KeyPressed() { return installed.keyboard && installed.keyboard->KeyPressed(); }
void LookForKeyNow() {
  if (installed.keyboard) installed.keyboard->LookNow();
}
std::uint8_t ReadKey() { return installed.keyboard ? installed.keyboard->ReadKey() : 0; }

void ConsoleWrite(std::string_view bytes) { installed.console->Write(bytes); }
void ConsoleWriteScrolling(std::string_view bytes, std::uint8_t bottom) {
  installed.console->WriteScrolling(bytes, bottom);
}
void ClrScr() { installed.console->ClrScr(); }
void ClrEol() { installed.console->ClrEol(); }
void GotoXY(std::uint8_t column, std::uint8_t row) { installed.console->GotoXY(column, row); }
std::uint8_t WhereX() { return installed.console->WhereX(); }
std::uint8_t WhereY() { return installed.console->WhereY(); }
void SetTextAttr(std::uint8_t attribute) { installed.console->SetTextAttr(attribute); }
std::uint8_t TextAttr() { return installed.console->TextAttr(); }
std::uint8_t* VideoMemory(std::uint16_t segment, std::uint16_t offset) {
  return installed.console->VideoMemory(segment, offset);
}
std::uint8_t ReadPort(std::uint16_t port) { return installed.console->ReadPort(port); }

std::optional<std::string> GetEnv(std::string_view name) {
  return installed.environment->GetEnv(name);
}

int StallSeconds() {
  return StallSecondsFrom(installed.environment ? installed.environment->GetEnv("KQ_STALL") : std::nullopt);
}

int StallSecondsFrom(const std::optional<std::string>& text) {
  constexpr int kLongest = 30;
  if (!text) return kLongest;
  int seconds = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), seconds);
  bool whole = error == std::errc() && end == text->data() + text->size();
  return whole && seconds >= 1 && seconds <= kLongest ? seconds : kLongest;
}

void SysopNote(std::string_view line) {
  if (installed.environment) installed.environment->SysopNote(line);
}

bool SysopTextIsUtf8() { return installed.environment && installed.environment->SysopTextIsUtf8(); }

void ListenToSysopLines(Environment::SysopLineListener listener) {
  if (installed.environment) installed.environment->ListenToSysopLines(listener);
}
std::uint32_t ProcessId() { return installed.environment ? installed.environment->ProcessId() : 0; }
std::string HostName() { return installed.environment ? installed.environment->HostName() : std::string(); }
bool ProcessRuns(std::uint32_t pid) { return !installed.environment || installed.environment->ProcessRuns(pid); }

int UtcOffsetMinutes() { return installed.clock->UtcOffsetMinutes(); }
std::uint64_t Milliseconds() { return installed.clock->Milliseconds(); }

std::uint16_t DosVersion() {
  Registers regs;
  regs.ax = 0x3000;
  Intr(0x21, regs);
  return regs.ax;
}

int Open(std::string_view p, OpenMode m, FileHandle& h) { return installed.files->Open(p, m, h); }
int Read(FileHandle h, char* b, std::size_t n, std::size_t& got) {
  return installed.files->Read(h, b, n, got);
}
int Write(FileHandle h, const char* d, std::size_t n) { return installed.files->Write(h, d, n); }
int Sync(FileHandle h) { return installed.files->Sync(h); }
int Close(FileHandle h) { return installed.files->Close(h); }
int Erase(std::string_view p) { return installed.files->Erase(p); }
int Rename(std::string_view a, std::string_view b) { return installed.files->Rename(a, b); }
bool FindFirst(std::string_view p, std::uint8_t mask) { return installed.files->FindFirst(p, mask); }
int GetCurrentDir(std::string& dir) { return installed.files->GetCurrentDir(dir); }
int ChangeDir(std::string_view p) { return installed.files->ChangeDir(p); }
int TryLock(FileHandle h) { return installed.files->TryLock(h); }
int Unlock(FileHandle h) { return installed.files->Unlock(h); }
bool SecondsSinceChange(std::string_view p, std::int64_t& s) { return installed.files->SecondsSinceChange(p, s); }
int Seek(FileHandle h, std::uint32_t position) { return installed.files->Seek(h, position); }
int Truncate(FileHandle h) { return installed.files->Truncate(h); }
bool Names(std::string_view p, FileHandle h) { return installed.files->Names(p, h); }
EntryKind KindOf(std::string_view p) { return installed.files->KindOf(p); }
std::string DiskName(std::string_view p) { return installed.files->DiskName(p); }
int CreateTemporary(std::string_view prefix, FileHandle& h, std::string& name) {
  return installed.files->CreateTemporary(prefix, h, name);
}
int CreateBeside(std::string_view p, std::string& target, FileHandle& h, std::string& temporary) {
  return installed.files->CreateBeside(p, target, h, temporary);
}
int EraseBeside(std::string_view p) { return installed.files->EraseBeside(p); }
int CreateOwnBeside(std::string_view p, std::string& target, FileHandle& h, std::string& temporary) {
  return installed.files->CreateOwnBeside(p, target, h, temporary);
}
int OrphansBeside(std::string_view p, std::vector<std::string>& names) { return installed.files->OrphansBeside(p, names); }
int LinkNew(std::string_view a, std::string_view b) { return installed.files->LinkNew(a, b); }
int ListFiles(std::string_view d, std::vector<std::string>& names) { return installed.files->ListFiles(d, names); }
int MakeDir(std::string_view p) { return installed.files->MakeDir(p); }
const FileFailure& LastFileFailure() { return installed.files->LastFailure(); }

}  // namespace platform
