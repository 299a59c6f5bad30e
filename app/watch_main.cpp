// The watcher. It connects to a door's socket, paints every screen the door
// sends with the presenter the door itself paints its terminal with, and
// sends the sysop's keys back; Ctrl-] leaves. A watcher that finds no door,
// a door that has ended or a door that refuses it says so and ends with a
// code that is not 0. It watches only a door of its own user or root: the
// socket's file and the process listening on it are both checked before
// anything is painted or sent, so a socket planted by another user in a door
// directory that user may write gets neither the sysop's keys nor the
// sysop's trust in what it shows. Every signal that would end it ends it
// with the terminal given back, as the door does.
#include "app/watch_main.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/text_screen.h"
#include "platform/keyboard/key_decoder.h"
#include "platform/runtime.h"
#include "platform/watch/watch.h"
#include "platform/watch/watch_protocol.h"

namespace app {

namespace {

using platform::DoorConnection;
using platform::Reach;
using platform::SysopTerminal;
using platform::WatchClient;

constexpr char kLeaveKey = 0x1D;  // Ctrl-]
constexpr int kEscapeMilliseconds = 30;
// How often the wait for the door's first answer looks for a signal.
constexpr int kFirstAnswerLook = 250;

// The node of a socket's name, or empty for a name that is no door's.
std::string NodeOf(const std::string& name) {
  const std::string head = "VEXO_", tail = ".SPY";
  if (name.size() <= head.size() + tail.size()) return {};
  auto same = [](const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
      return upper(x) == upper(y);
    });
  };
  if (!same(name.substr(0, head.size()), head) || !same(name.substr(name.size() - tail.size()), tail))
    return {};
  return name.substr(head.size(), name.size() - head.size() - tail.size());
}

struct Nodes {
  std::vector<std::string> running;  // a door answers
  std::vector<std::string> denied;   // this user may not connect
};

// The nodes whose door answers in the current directory.
Nodes RunningNodes(WatchClient& client) {
  Nodes nodes;
  for (const std::string& name : client.NamesHere()) {
    std::string node = NodeOf(name);
    if (node.empty()) continue;
    std::unique_ptr<DoorConnection> probe;
    Reach reach = client.Connect(name, probe);
    if (reach == Reach::Denied) nodes.denied.push_back(node);
    if (reach == Reach::Connected) nodes.running.push_back(node);
  }
  std::sort(nodes.running.begin(), nodes.running.end());
  std::sort(nodes.denied.begin(), nodes.denied.end());
  return nodes;
}

struct Screen {
  platform::TextScreen cells;
  bool any = false;
};

// Takes the whole screens in `in`, the newest into `screen`; false when the
// door sent something that is no screen.
bool TakeScreens(std::string& in, Screen& screen) {
  using platform::kScreenColumns, platform::kScreenRows, platform::kWatchScreen, platform::kWatchScreenBytes;
  std::size_t at = 0;
  while (in.size() - at >= kWatchScreenBytes && in[at] == kWatchScreen) {
    const char* message = in.data() + at;
    screen.cells.column = std::min<int>(static_cast<std::uint8_t>(message[1]), kScreenColumns - 1);
    screen.cells.row = std::min<int>(static_cast<std::uint8_t>(message[2]), kScreenRows - 1);
    std::memcpy(screen.cells.Cells().data(), message + 3, platform::kVideoBytes);
    screen.any = true;
    at += kWatchScreenBytes;
  }
  in.erase(0, at);
  return in.empty() || in[0] == kWatchScreen;
}

// Extended keys go to the door, which takes the sysop's among them; the
// other keys are the caller's to type, not the watcher's.
void SendKeys(DoorConnection& door, const std::string& keys) {
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    if (keys[i] != 0) continue;
    const char key[2] = {0, keys[i + 1]};
    door.Send(std::string_view(key, 2));
    ++i;
  }
}

enum class Ending { Left, DoorEnded, Garbled };

void Paint(SysopTerminal& terminal, const Screen& screen) {
  if (screen.any) terminal.Paint(screen.cells);
}

Ending Watch(WatchClient& client, DoorConnection& door, std::string& in, Screen& screen) {
  std::unique_ptr<SysopTerminal> terminal = client.TakeTerminal();
  platform::KeyDecoder decoder;
  for (;;) {
    if (platform::TakeResumed()) terminal->Resume();
    if (!TakeScreens(in, screen)) return Ending::Garbled;
    Paint(*terminal, screen);
    if (platform::HangupSignalled()) return Ending::Left;

    bool quiet = client.Wait(platform::KeyWaiting(decoder) ? kEscapeMilliseconds : -1);
    std::string keys;
    bool leave = false;
    if (quiet) platform::KeyTimeout(decoder, keys);
    for (char byte : terminal->TakeTyped()) {
      leave = byte == kLeaveKey;
      if (leave) break;
      platform::KeyFeed(decoder, static_cast<std::uint8_t>(byte), keys);
    }
    SendKeys(door, keys);
    if (leave) return Ending::Left;
    if (!door.Receive(in)) {
      TakeScreens(in, screen);
      Paint(*terminal, screen);
      return Ending::DoorEnded;
    }
  }
}

}  // namespace

int WatchMain(int argc, char** argv, WatchClient& client) {
  if (argc > 2) {
    client.Say("usage: vexo --watch [<door directory>] [<node>]");
    return 2;
  }
  std::string directory = ".", node;
  if (argc == 2) {
    directory = argv[0];
    node = argv[1];
  } else if (argc == 1 && client.IsDirectory(argv[0])) {
    directory = argv[0];
  } else if (argc == 1) {
    node = argv[0];
  }
  if (std::string why = client.EnterDirectory(directory); !why.empty()) {
    client.Say("cannot enter " + directory + ": " + why);
    return 1;
  }

  auto denied = [&](const std::string& n) {
    client.Say("may not connect to the door on node " + n + " in " + directory + ": " +
               platform::WatchSocketName(n) + ": " + client.DeniedWords());
  };
  if (node.empty()) {
    Nodes nodes = RunningNodes(client);
    if (nodes.running.empty() && !nodes.denied.empty()) {
      denied(nodes.denied.front());
      return 1;
    }
    if (nodes.running.empty()) {
      client.Say("no door is running in " + directory);
      return 1;
    }
    if (nodes.running.size() > 1) {
      std::string list;
      for (const std::string& n : nodes.running) list += " " + n;
      client.Say("doors are running in " + directory + " on nodes" + list + "; name one: vexo --watch " +
                 directory + " <node>");
      return 1;
    }
    node = nodes.running.front();
  }

  client.CatchSignals();
  std::unique_ptr<DoorConnection> door;
  Reach reach = client.Connect(platform::WatchSocketName(node), door);
  if (reach == Reach::Denied) {
    denied(node);
    return 1;
  }
  if (reach == Reach::NoDoor) {
    client.Say("no door is running on node " + node + " in " + directory);
    return 1;
  }
  if (std::string why = door->Distrust(); !why.empty()) {
    client.Say("refused to watch node " + node + " in " + directory + ": " + why);
    return 1;
  }

  // The first answer says whether the door lets us watch at all. A door
  // busy with a long file answers only at its next wait, however long.
  std::string in;
  while (in.empty() && !platform::HangupSignalled()) {
    // Stopped before the terminal is taken, there is nothing to take again.
    platform::TakeResumed();
    client.Wait(kFirstAnswerLook);
    if (!door->Receive(in)) break;
  }
  if (in.empty()) {
    if (!platform::HangupSignalled()) client.Say("the door on node " + node + " has ended");
    return 1;
  }
  if (in[0] == platform::kWatchRefused || in[0] == platform::kWatchFull) {
    client.Say("the door on node " + node + " refused: " +
               (in[0] == platform::kWatchRefused
                    ? std::string("only its own user or root may watch it")
                    : "it has " + std::to_string(platform::kMostWatchers) + " watchers already"));
    return 1;
  }

  Screen screen;
  Ending ending = Watch(client, *door, in, screen);
  door.reset();
  switch (ending) {
    case Ending::DoorEnded:
      client.Say("the door on node " + node + " has ended");
      return 0;
    case Ending::Garbled:
      client.Say("the door on node " + node + " sent something that is no screen");
      return 1;
    case Ending::Left:
      break;
  }
  return 0;
}

}  // namespace app
