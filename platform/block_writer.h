// Full transmit blocks of a connection, sent on a thread of their own: the
// stand-in for the transmit interrupt that empties a FOSSIL's buffer while the
// door fills it again. The writer holds at most a few blocks. Whatever else
// the serial driver does, it first takes the writer back: the writer stops
// and hands back what the line has not taken yet, so that the rest of the
// driver sees one buffer, as without it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class BlockWriter {
 public:
  explicit BlockWriter(int socket);
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Takes `block` (leaving an empty buffer in its place) once the writer has
  // room for it, waiting a moment for that; false when it has none (the line
  // takes less than the door sends) or the line failed.
  bool Offer(std::string& block);
  // Stops the writer. `unsent` gets what the line has not taken, to go out
  // before anything buffered since; answers false when the line failed.
  bool TakeBack(std::string& unsent);

 private:
  void Run();
  void Send();
  bool Holding() const { return held_.load(std::memory_order_acquire) != 0; }

  int socket_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::string queued_;    // offered, not yet taken by the writer; under mutex_
  std::string block_;     // the writer's own while it sends
  std::size_t sent_ = 0;  // of block_
  std::atomic<std::size_t> held_{0};  // bytes queued or being sent
  std::atomic<bool> stop_{false};     // the door wants its bytes back
  std::atomic<bool> failed_{false};
  bool asleep_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace platform
