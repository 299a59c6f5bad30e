// DOS text files read and written through a buffer. Lines end at CR LF, LF or
// a lone CR, since sysops edit these files with whatever their system has;
// Ctrl-Z ends the file, as on DOS.
#include "platform/files/text_file.h"

#include <algorithm>
#include <cstring>

#include "platform/control_bytes.h"
#include "platform/runtime.h"

namespace platform {

namespace {

// How many bytes from `from` come before a CR, LF or Ctrl-Z. Lines end in
// CR most often: the others are looked for only before the first CR.
std::size_t LineStretch(const char* from, std::size_t n) {
  for (char stop : {'\r', '\n', kCtrlZ}) {
    if (const void* at = std::memchr(from, stop, n)) n = static_cast<std::size_t>(static_cast<const char*>(at) - from);
  }
  return n;
}

// The next byte without taking it; -1 at the end of the file.
int Peek(TextFile& file) {
  if (file.atEnd) return -1;
  if (file.position == file.filled) {
    std::size_t got = 0;
    int err = Read(file.handle, file.buffer.data(), file.buffer.size(), got);
    if (err != kOk) RunError(static_cast<std::uint16_t>(err));
    file.position = 0;
    file.filled = got;
    if (got == 0) {
      file.atEnd = true;
      return -1;
    }
  }
  char c = file.buffer[file.position];
  if (c == kCtrlZ) {
    file.atEnd = true;
    return -1;
  }
  return static_cast<unsigned char>(c);
}

void FlushBuffer(TextFile& file) {
  if (file.filled == 0) return;
  int err = Write(file.handle, file.buffer.data(), file.filled);
  file.filled = 0;
  if (err != kOk) RunError(static_cast<std::uint16_t>(err));
}

void RequireOpen(const TextFile& file, bool writing) {
  if (!file.open || file.writing != writing) RunError(kFileNotOpen);
}

}  // namespace

int OpenText(TextFile& file, std::string_view dosPath, OpenMode mode, std::size_t bufferSize) {
  file = TextFile{};
  int err = Open(dosPath, mode, file.handle);
  if (err != kOk) return err;
  file.open = true;
  file.writing = mode != OpenMode::Read;
  file.buffer.resize(bufferSize ? bufferSize : 128);
  file.name = std::string(dosPath);
  return kOk;
}

void AttachText(TextFile& file, FileHandle handle, std::string_view name, std::size_t bufferSize) {
  file = TextFile{};
  file.handle = handle;
  file.open = true;
  file.writing = true;
  file.buffer.resize(bufferSize ? bufferSize : 128);
  file.name = std::string(name);
}

bool ReadLine(TextFile& file, std::string& line) {
  RequireOpen(file, false);
  line.clear();
  int c = Peek(file);
  if (c < 0) return false;
  while (c >= 0 && c != '\r' && c != '\n') {
    // The rest of the line as far as the buffer holds it, in one piece.
    const char* from = file.buffer.data() + file.position;
    std::size_t end = file.position + LineStretch(from, file.filled - file.position);
    std::size_t keep = std::min(end - file.position, kMaxLine - std::min(line.size(), kMaxLine));
    line.append(file.buffer.data() + file.position, keep);
    file.position = end;
    c = Peek(file);
  }
  if (c == '\r') {
    ++file.position;
    if (Peek(file) == '\n') ++file.position;
  } else if (c == '\n') {
    ++file.position;
  }
  return true;
}

void WriteText(TextFile& file, std::string_view text) {
  RequireOpen(file, true);
  for (char c : text) {
    if (file.filled == file.buffer.size()) FlushBuffer(file);
    file.buffer[file.filled++] = c;
  }
}

void WriteLine(TextFile& file, std::string_view text) {
  WriteText(file, text);
  WriteText(file, "\r\n");
}

void RewindText(TextFile& file) {
  if (!file.open) RunError(kFileNotOpen);
  if (file.writing) FlushBuffer(file);
  int err = Seek(file.handle, 0);
  if (err != kOk) RunError(static_cast<std::uint16_t>(err));
  file.writing = false;
  file.atEnd = false;
  file.position = file.filled = 0;
}

void FlushText(TextFile& file, bool sync) {
  RequireOpen(file, true);
  FlushBuffer(file);
  if (sync) {
    int err = Sync(file.handle);
    if (err != kOk) RunError(static_cast<std::uint16_t>(err));
  }
}

void CloseText(TextFile& file) {
  if (!file.open) RunError(kFileNotOpen);
  // Marked closed first, so a fault while flushing does not close it twice.
  file.open = false;
  int flushError = kOk;
  if (file.writing && file.filled) {
    flushError = Write(file.handle, file.buffer.data(), file.filled);
    file.filled = 0;
  }
  int closeError = Close(file.handle);
  file.handle = -1;
  if (flushError != kOk) RunError(static_cast<std::uint16_t>(flushError));
  if (closeError != kOk) RunError(static_cast<std::uint16_t>(closeError));
}

}  // namespace platform
