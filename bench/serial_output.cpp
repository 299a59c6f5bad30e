// What sending costs through the serial driver: a screenful after screenful
// sent the way the kit sends, a status call (room? a key waiting?) and a
// transmit call for every byte, to a caller at the other end of a socketpair
// who reads as fast as he can. Raw and telnet, and telnet to a caller on a
// UTF-8 terminal, whose screen is frames. The driver's send and receive
// calls are counted by standing in for send(), sendmsg() and recv() in this
// program.
// The goals: no more than one write per KiB sent, and no more than one read
// attempt per millisecond of output.
//
//   bench_serial_output [megabytes]     (16 by default)
//
// One line per figure on standard output, and one JSON line per line kind
// appended to <build>/bench/results.jsonl.
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "platform/environment_linux.h"
#include "platform/registers.h"
#include "platform/serial/serial_linux.h"
#include "platform/services.h"

namespace {

std::atomic<long> sends{0}, receives{0};

}  // namespace

extern "C" ssize_t send(int fd, const void* data, size_t size, int flags) {
  ++sends;
  return syscall(SYS_sendto, fd, data, size, flags, nullptr, 0);
}

// The driver writes to a socket with sendmsg, to send what its buffer holds
// and a long block behind it in one call.
extern "C" ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
  ++sends;
  return syscall(SYS_sendmsg, fd, message, flags);
}

extern "C" ssize_t recv(int fd, void* data, size_t size, int flags) {
  ++receives;
  return syscall(SYS_recvfrom, fd, data, size, flags, nullptr, nullptr);
}

namespace {

struct Figure {
  double seconds = 0;
  double bytes = 0;
  double sends = 0;
  double receives = 0;
  double SendsPerKib() const { return sends / (bytes / 1024); }
  double ReceivesPerMs() const { return receives / (seconds * 1000); }
  // Reads at least a millisecond apart: one per whole millisecond, plus the
  // first.
  bool Met() const { return SendsPerKib() <= 1.0 && receives <= seconds * 1000 + 1; }
};

platform::Registers Call(platform::SerialDriver& driver, std::uint8_t ah, std::uint8_t al = 0) {
  platform::Registers regs;
  regs.set_ah(ah);
  regs.set_al(al);
  driver.Call(regs);
  return regs;
}

Figure SendAll(const std::string& kind, bool utf8, std::size_t total) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::perror("socketpair"), std::exit(1);
  setenv("FOSSIL_COM1", (kind + ":" + std::to_string(pair[0])).c_str(), 1);
  auto driver = platform::MakeLinuxSerial();
  if (Call(*driver, 0x04).ax != 0x1954) std::exit(1);
  if (utf8) driver->SetUtf8(0);

  std::thread reader([fd = pair[1]] {
    char buffer[65536];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
  });

  // A screen of text with colour changes, the door's usual traffic.
  std::string screen;
  // A UTF-8 caller's is of double lines, three bytes each on the wire.
  for (int row = 0; row < 24; ++row)
    screen += "\x1b[1;3" + std::to_string(row % 8) + "m" + std::string(70, utf8 ? '\xcd' : 'x') + "\r\n";

  sends = 0;
  receives = 0;
  auto start = std::chrono::steady_clock::now();
  std::size_t sent = 0;
  while (sent < total) {
    for (char c : screen) {
      while (!(Call(*driver, 0x03).ah() & 0x20)) {
      }
      Call(*driver, 0x01, static_cast<std::uint8_t>(c));
      Call(*driver, 0x03);
    }
    sent += screen.size();
  }
  driver->Flush();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Figure f{seconds, static_cast<double>(sent), static_cast<double>(sends), static_cast<double>(receives)};

  Call(*driver, 0x05);
  driver.reset();
  shutdown(pair[0], SHUT_RDWR);
  reader.join();
  close(pair[0]);
  close(pair[1]);
  return f;
}

std::filesystem::path ResultsFile() {
  return std::filesystem::path(VEXO_BINARY).parent_path() / "bench" / "results.jsonl";
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 16.0;
  if (megabytes <= 0) megabytes = 16.0;
  auto total = static_cast<std::size_t>(megabytes * 1024 * 1024);

  platform::Services services;
  services.environment = &platform::LinuxEnvironmentService();
  platform::Install(services);

  std::filesystem::path results = ResultsFile();
  std::error_code ec;
  std::filesystem::create_directories(results.parent_path(), ec);
  std::ofstream json(results, std::ios::app);

  for (auto [kind, utf8] : {std::pair<std::string, bool>{"raw", false}, {"telnet", false}, {"telnet", true}}) {
    Figure f = SendAll(kind, utf8, total);
    if (utf8) kind += " to a UTF-8 caller";
    std::printf("serial output, %s: %.1f MiB in %.3f s, %.1f ns per byte\n", kind.c_str(), f.bytes / 1048576,
                f.seconds, f.seconds * 1e9 / f.bytes);
    std::printf("  writes per KiB: %.3f, read attempts per ms: %.3f; goal (at most 1 each): %s\n",
                f.SendsPerKib(), f.ReceivesPerMs(), f.Met() ? "met" : "NOT met");
    json << "{\"bench\":\"serial_output\",\"line\":\"" << kind << "\",\"bytes\":" << f.bytes
         << ",\"seconds\":" << f.seconds << ",\"ns_per_byte\":" << f.seconds * 1e9 / f.bytes
         << ",\"writes_per_kib\":" << f.SendsPerKib() << ",\"reads_per_ms\":" << f.ReceivesPerMs()
         << ",\"met\":" << (f.Met() ? "true" : "false") << "}\n";
  }
  return 0;
}
