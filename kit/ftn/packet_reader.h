// A packet read a message at a time from wherever its bytes come from (a
// file in the inbound, a packet inside a bundle), so a packet of any size
// is read in a buffer's room. A message whose text is longer than the limit
// is passed over to its end and answered as skipped. Its code is in
// packet.cpp, beside the writer of the same layout.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kit/ftn/packet.h"

namespace kit::ftn {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes; `got` is 0 at the end. False when the bytes cannot
  // be read.
  virtual bool Read(char* buffer, std::size_t size, std::size_t& got) = 0;
};

// Bytes held in memory.
class ViewSource : public ByteSource {
 public:
  explicit ViewSource(std::string_view bytes) : bytes_(bytes) {}
  bool Read(char* buffer, std::size_t size, std::size_t& got) override;

 private:
  std::string_view bytes_;
};

class PacketReader {
 public:
  enum class Step { Message, TooLong, End, Broken };

  PacketReader(ByteSource& source, std::size_t textLimit);
  // False, with the reason in words, for a packet that is short or of
  // another type.
  bool ReadHeader(PacketHeader& header, std::string& reason);
  // The next message; TooLong has the message's fixed fields and names but
  // no text; End after the end mark; Broken with the reason.
  Step Next(PackedMessage& message, std::string& reason);

 private:
  bool Fill();
  bool Take(char* out, std::size_t count);
  // A NUL-ended field of at most `longest` bytes, the NUL included; a longer
  // one is read to its NUL and answered false with `tooLong` set.
  bool NulEnded(std::size_t longest, std::string& field, bool& tooLong);

  ByteSource& source_;
  std::size_t textLimit_;
  std::string buffer_;
  std::size_t at_ = 0, end_ = 0;
  bool failed_ = false;
  std::size_t offset_ = 0;  // bytes of the packet before buffer_[at_]
};

}  // namespace kit::ftn
