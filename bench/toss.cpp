// The toss of big packets, by the door and by Debian's crashmail in the same
// run, each from a packet of its own copy in its own inbound:
//
//   many   20,000 messages of about 240 bytes (4.8 MB)
//   large  300 MB in 5,000 messages of 60 KB, each under the door's limit
//
// For each: the wall time of the whole run (the best of three, from exec to
// exit), and the peak resident memory of the run. The door's time is held
// to crashmail's, its memory to 4 MiB whatever the packet's size.
//
//   bench_toss [many|large ...]   (both by default)
//
// Each figure prints a line and appends one JSON line to
// <build>/bench/results.jsonl.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_node.h"
#include "kit/ftn/packet.h"
#include "tests/integration/door_runner.h"

namespace {

namespace fs = std::filesystem;
using integration::DoorOptions;
using integration::DoorRun;
using integration::Node;

const char* const kCrashmail = "/usr/bin/crashmail";

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

void Report(const std::string& figure, const std::string& unit, double value, double reference,
            const std::string& goal, bool met) {
  double ratio = reference > 0 ? value / reference : -1;
  std::printf("%-62s %10.4g %-4s reference %.4g %s  ratio %.3g  goal %s: %s\n", figure.c_str(), value,
              unit.c_str(), reference, unit.c_str(), ratio, goal.c_str(), met ? "met" : "NOT met");
  std::fflush(stdout);
  fs::path results = fs::path(VEXO_BINARY).parent_path() / "bench" / "results.jsonl";
  std::error_code ec;
  fs::create_directories(results.parent_path(), ec);
  std::ofstream json(results, std::ios::app);
  json << "{\"bench\":\"toss\",\"figure\":\"" << figure << "\",\"unit\":\"" << unit << "\",\"value\":" << Number(value)
       << ",\"reference\":" << Number(reference) << ",\"reference_unit\":\"" << unit
       << " (crashmail)\",\"ratio\":" << (ratio >= 0 ? Number(ratio) : "null") << ",\"goal\":\"" << goal
       << "\",\"met\":" << (met ? "true" : "false") << "}\n";
}

// The packet, written a message at a time so the bench itself stays small.
void WritePacket(const fs::path& path, int messages, std::size_t textBytes) {
  std::ofstream out(path, std::ios::binary);
  kit::ftn::PacketHeader h;
  kit::ftn::ParseAddress("1:1/2", h.from);
  kit::ftn::ParseAddress("1:1/1", h.to);
  h.password = "Secret1";
  out << kit::ftn::WriteHeader(h);
  std::string line = "The quick brown fox jumps over the lazy dog, and so on, line after li\r";
  for (int i = 0; i < messages; ++i) {
    kit::ftn::PackedMessage m;
    m.origNet = m.destNet = 1;
    m.origNode = 2;
    m.destNode = 1;
    m.fromName = "Sender " + std::to_string(i % 97);
    m.toName = "All";
    m.subject = "Message " + std::to_string(i);
    m.dateTime = kit::ftn::MessageDateTime(2026, 12, 1 + i % 28, i % 24, i % 60, i % 59);
    char id[16];
    std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(i + 1));
    std::string text = std::string("AREA:VEXO\r\x01MSGID: 1:1/2 ") + id + "\r\x01" "CHRS: CP437 2\r";
    while (text.size() + line.size() < textBytes) text += line;
    text += "--- bench\r * Origin: Bench Hub (1:1/2)\rSEEN-BY: 1/1 2\r\x01PATH: 1/2\r";
    m.text = text;
    out << kit::ftn::WriteMessage(m);
  }
  out.write("\0\0", 2);
}

struct Run {
  double seconds = 0;
  double peakMiB = 0;
};

Run Timed(DoorOptions o) {
  auto start = std::chrono::steady_clock::now();
  DoorRun r = integration::RunDoor(o);
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakMiB = static_cast<double>(r.maxResidentKiB) / 1024.0;
  if (r.exitCode != 0) std::fprintf(stderr, "toss: %s ended with %d: %s\n", o.binary.c_str(), r.exitCode, r.output.c_str());
  return run;
}

void Figure(const std::string& kind, int messages, std::size_t textBytes) {
  Node door, hub;
  door.Write("VEXO.CFG", integration::TestConfig({{1, "Bench Sysop"}, {2, "The Bench BBS"}}));
  door.Write("VEXONET.CFG", integration::CrLf({"Address 1:1/1", "Uplink 1:1/2", "Area VEXO",
                                               "Outbound " + door.Path("out"), "Inbound " + door.Path("in"),
                                               "Password Secret1"}));
  for (const char* d : {"out", "in"}) fs::create_directories(door.Path(d));
  for (const char* d : {"in", "out", "tmp", "pkt", "msg/VEXO", "msg/BAD"}) fs::create_directories(hub.Path(d));
  std::string p = hub.dir;
  hub.Write("crashmail.prefs", "SYSOP \"Sysop\"\nLOGFILE \"" + p + "/cm.log\"\nLOGLEVEL 1\nDUPEFILE \"" + p +
                                   "/dupes\" 200\nDUPEMODE BAD\nDEFAULTZONE 1\nINBOUND \"" + p + "/in\"\nOUTBOUND \"" +
                                   p + "/out\"\nTEMPDIR \"" + p + "/tmp\"\nCREATEPKTDIR \"" + p +
                                   "/pkt\"\nPACKETDIR \"" + p + "/out\"\nSTATSFILE \"" + p +
                                   "/stats\"\nAKA 1:1/1\nDOMAIN \"FidoNet\"\nNODE 1:1/2 \"\" \"Secret1\"\n"
                                   "AREA \"BAD\" 1:1/1 MSG \"" + p + "/msg/BAD\"\nAREA \"VEXO\" 1:1/1 MSG \"" + p +
                                   "/msg/VEXO\"\nEXPORT 1:1/2\n");
  fs::path packet = fs::path(door.dir) / "source.pkt";
  WritePacket(packet, messages, textBytes);
  double megabytes = static_cast<double>(fs::file_size(packet)) / 1e6;
  std::printf("  (%s: %d messages, %.1f MB)\n", kind.c_str(), messages, megabytes);

  Run best[2];
  for (int round = 0; round < 3; ++round) {
    // Each starts from the same state: no history, no dupes, no messages.
    for (const char* f : {"VEXOHIST.DAT", "VEXOSEEN.DAT", "VEXONET.LOG", "MSG.ANS", "MSG.ASC", "MSG.AVT"})
      fs::remove(door.Path(f));
    fs::remove_all(hub.Path("msg/VEXO"));
    fs::create_directories(hub.Path("msg/VEXO"));
    fs::remove(hub.Path("dupes"));
    fs::copy_file(packet, door.Path("in/00000001.pkt"), fs::copy_options::overwrite_existing);
    fs::copy_file(packet, hub.Path("in/00000001.pkt"), fs::copy_options::overwrite_existing);

    DoorOptions d;
    d.directory = "/";
    d.args = {"--toss", door.dir};
    d.timeoutSeconds = 300;
    DoorOptions c;
    c.directory = hub.dir;
    c.binary = kCrashmail;
    c.args = {"SETTINGS", hub.Path("crashmail.prefs"), "TOSS"};
    c.timeoutSeconds = 300;
    Run runs[2] = {Timed(d), Timed(c)};
    for (int k = 0; k < 2; ++k) {
      if (round == 0 || runs[k].seconds < best[k].seconds) best[k].seconds = runs[k].seconds;
      best[k].peakMiB = std::max(best[k].peakMiB, runs[k].peakMiB);
    }
    if (fs::exists(door.Path("in/00000001.pkt"))) std::fprintf(stderr, "toss: the door left the packet\n");
  }
  std::string what = kind == "many" ? "20,000-message packet" : "300 MB packet";
  Report("toss of a " + what + ": time", "s", best[0].seconds, best[1].seconds, "no more than crashmail's",
         best[0].seconds <= best[1].seconds);
  Report("toss of a " + what + ": peak resident memory", "MiB", best[0].peakMiB, best[1].peakMiB, "under 4 MiB",
         best[0].peakMiB < 4.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (!integration::Have("crashmail")) {
    std::fprintf(stderr, "toss: crashmail is not installed (Debian package crashmail): no toss figures\n");
    return 0;
  }
  std::vector<std::string> figures(argv + 1, argv + argc);
  if (figures.empty()) figures = {"many", "large"};
  for (const std::string& f : figures) {
    if (f == "many") Figure(f, 20000, 240);
    else if (f == "large") Figure(f, 5000, 60000);
    else std::fprintf(stderr, "toss: no figure %s\n", f.c_str());
  }
  return 0;
}
