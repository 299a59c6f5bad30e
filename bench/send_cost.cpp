// What one byte to the caller costs in instructions, for counting under
// valgrind's callgrind (which counts rather than times, so the figure holds
// from run to run and machine to machine). The door's own services are used,
// as in a call: the serial driver on a socketpair whose other end a thread
// reads, the console on standard output (here /dev/null), a status bar, and
// the snoop copy on.
//
//   bench_send_cost sendtext <bytes>   lines of 80 through SendLine/SendText
//   bench_send_cost showfile <bytes>   an ANSI display file of that size
//
// Run once with the bytes wanted and once with 0, counting CountedSend only;
// the difference of the two totals over the bytes is the cost of a byte.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "kit/bbs/door_context.h"
#include "kit/bbs/dorinfo.h"
#include "kit/bbs/show_file.h"
#include "kit/io/fossil.h"
#include "kit/io/kit_startup.h"
#include "kit/io/output.h"
#include "platform/runtime_linux.h"
#include "platform/services_linux.h"
#include "tests/integration/door_runner.h"

namespace {

std::string kind;
std::size_t bytes = 0;

// Rows of shaded blocks with a colour change every eight cells, as ANSI
// screens are drawn; `size` bytes in all.
std::string AnsiFile(std::size_t size) {
  const char shades[] = {'\xB0', '\xB1', '\xB2', '\xDB', '\xDC', '\xDF', ' '};
  std::string file;
  for (unsigned row = 0; file.size() < size; ++row) {
    std::string line;
    for (unsigned cell = 0; cell < 79; ++cell) {
      if (cell % 8 == 0) line += "\x1b[0;3" + std::to_string((row + cell / 8) % 8) + "m";
      line += shades[(row * 7 + cell) % sizeof shades];
    }
    file += line + "\r\n";
  }
  file.resize(size);
  return file;
}

// The only part that run.sh has callgrind count (--toggle-collect), the
// local screen's copy included, so making the file and starting up are not
// in the figure.
__attribute__((noinline)) void CountedSend() {
  if (kind == "sendtext") {
    std::string line(78, '\xB1');
    for (std::size_t sent = 0; sent + 80 <= bytes; sent += 80) kit::SendLine(0, 7, 0, line);
  } else {
    kit::ShowFile(0, 0, 0, "BENCH.ANS", "");
  }
}

void Send() {
  kit::KitStartup();
  std::ofstream("DORINFO1.DEF", std::ios::binary)
      << integration::TestDorinfo({{1, "THE BENCH BBS"}, {2, "Bench"}, {4, "COM1"}, {12, "999"}});
  kit::GetDorinfo("1", kit::ProvenPath("."));
  kit::Kit.StatusLineOn = true;
  if (!kit::FossilPresent()) platform::Halt(1);

  if (kind == "showfile") std::ofstream("BENCH.ANS", std::ios::binary) << AnsiFile(bytes);
  CountedSend();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[1]) != "sendtext" && std::string(argv[1]) != "showfile")) {
    std::fprintf(stderr, "usage: %s sendtext|showfile <bytes>\n", argv[0]);
    return 2;
  }
  kind = argv[1];
  bytes = std::strtoull(argv[2], nullptr, 10);

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return std::perror("socketpair"), 1;
  std::thread caller([fd = pair[1]] {
    char buffer[65536];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
  });
  setenv("FOSSIL_COM1", ("raw:" + std::to_string(pair[0])).c_str(), 1);

  char dir[] = "/tmp/vexo-send-cost-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return std::perror("node directory"), 1;
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);

  char program[] = "bench_send_cost";
  char* args[] = {program, nullptr};
  int code = platform::RunProgram(1, args, Send, platform::LinuxServices());

  shutdown(pair[0], SHUT_RDWR);
  caller.join();
  std::remove("BENCH.ANS");
  std::remove("DORINFO1.DEF");
  rmdir(dir);
  return code;
}
