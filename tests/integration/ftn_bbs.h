// A door directory as one BBS of a test network: its VEXO.CFG and
// VEXONET.CFG, its outbound and inbound, a mailer's configuration for it, a
// caller's save and the sysop's commands.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace integration {

// A loopback port no one listens on now.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

struct Bbs {
  Node node;
  std::string name, address;
  int port = 0;

  Bbs(std::string bbsName, std::string addr, std::string uplink, std::string password)
      : name(std::move(bbsName)), address(std::move(addr)) {
    node.Write("VEXO.CFG", integration::TestConfig({{2, name}}));
    node.Write("VEXONET.CFG", CrLf({"; this BBS in the test network", "Address " + address, "Uplink " + uplink,
                                    "Area VEXO", "Outbound " + node.Path("out"), "Inbound " + node.Path("in"),
                                    "Password " + password}));
    std::filesystem::create_directories(node.Path("out"));
    std::filesystem::create_directories(node.Path("in/insecure"));
    std::filesystem::create_directories(node.Path("tmp"));
    port = FreePort();
  }

  // `more`: lines after the node's, such as an event.
  void Mailer(const std::string& peer, int peerPort, const std::string& password,
              const std::vector<std::string>& more = {}) {
    std::vector<std::string> lines = {"domain fidonet " + node.Path("out") + " 1",
                                  "address " + address + "@fidonet", "sysname \"" + name + "\"",
                                  "sysop \"Sysop\"", "location \"Test\"", "nodeinfo 115200,TCP,BINKP",
                                  "inbound " + node.Path("in"), "inbound-nonsecure " + node.Path("in/insecure"),
                                  "temp-inbound " + node.Path("tmp"), "iport " + std::to_string(port),
                                  "log " + node.Path("binkd.log"), "pid-file " + node.Path("binkd.pid"),
                                  "node " + peer + "@fidonet 127.0.0.1:" + std::to_string(peerPort) + " " +
                                      password};
    lines.insert(lines.end(), more.begin(), more.end());
    node.Write("binkd.cfg", CrLf(lines));
  }

  DoorRun Save(const std::string& first, const std::string& last, const std::string& text) {
    node.Write("DORINFO1.DEF", TestDorinfo({{7, first}, {8, last}, {12, "120"}}));
    DoorOptions o;
    o.directory = node.dir;
    o.args = {"VEXO.CFG"};
    o.keys = " E" + text + "\r\rYQ";
    return integration::RunDoor(o);
  }

  DoorRun Command(const std::string& mode) {
    DoorOptions o;
    o.directory = "/";
    o.args = {mode, node.dir};
    return integration::RunDoor(o);
  }

  std::vector<std::string> Packets(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(node.Path(dir)))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    return names;
  }
};

}  // namespace integration
