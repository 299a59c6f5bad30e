// DOS text files: a line ends at CR LF, LF or a lone CR; Ctrl-Z ends the file;
// a line read keeps its first 255 characters; every line written ends in
// CR LF. A failed read or write of an open file is a run-time fault.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/files.h"

namespace platform {

struct TextFile {
  FileHandle handle = -1;
  bool open = false;
  bool writing = false;
  bool atEnd = false;
  std::vector<char> buffer;
  std::size_t position = 0;
  std::size_t filled = 0;
  std::string name;
};

constexpr std::size_t kMaxLine = 255;

// Answers a DOS error number; the file is open only on kOk.
int OpenText(TextFile& file, std::string_view dosPath, OpenMode mode,
             std::size_t bufferSize = 4096);
// A file opened for writing by other means, written from now on through the
// buffer; CloseText closes it.
void AttachText(TextFile& file, FileHandle handle, std::string_view name, std::size_t bufferSize = 4096);
// Reads one line into `line` (cut to 255 characters) and skips to the next.
// At the end of the file the line is empty and the answer false.
bool ReadLine(TextFile& file, std::string& line);
void WriteText(TextFile& file, std::string_view text);
void WriteLine(TextFile& file, std::string_view text);
// What is buffered is written, and the file is read from its start on: for
// a file opened to be written and read back (CreateExclusive), which no other
// file put under its name can then stand in for.
void RewindText(TextFile& file);
// Writes what is buffered and waits for it to reach the disk.
void FlushText(TextFile& file, bool sync);
void CloseText(TextFile& file);

}  // namespace platform
