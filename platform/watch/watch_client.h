// What the watcher (`vexo --watch`) needs of the system: the door directory,
// a door's socket in it, the sysop's terminal, the one wait over both, and
// standard error for its lines.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/sysop_terminal.h"

namespace platform {

// A door's socket, connected. Its descriptor takes part in every wait while
// it lives.
struct DoorConnection {
  virtual ~DoorConnection() = default;
  // Why the door is not to be trusted, in words naming the socket; empty
  // when it is: the process listening and the socket's file are this user's
  // or root's.
  virtual std::string Distrust() = 0;
  // Appends what the last wait brought from the door; false at its end.
  virtual bool Receive(std::string& in) = 0;
  // Sends bytes at once; a door that takes no keys for so long that they
  // fill its socket loses the newest rather than stopping the watcher.
  virtual void Send(std::string_view bytes) = 0;
};

enum class Reach { Connected, NoDoor, Denied };

struct WatchClient {
  virtual ~WatchClient() = default;
  // Whether the path (a native one) names a directory.
  virtual bool IsDirectory(std::string_view path) = 0;
  // Makes it the current directory; the system's words for why not, or empty.
  virtual std::string EnterDirectory(std::string_view path) = 0;
  // The names of the entries of the current directory, in no order.
  virtual std::vector<std::string> NamesHere() = 0;
  // Connects to the socket of that name in the current directory. Denied:
  // this user may not connect.
  virtual Reach Connect(std::string_view name, std::unique_ptr<DoorConnection>& connection) = 0;
  // The system's words for a connection this user may not make.
  virtual std::string DeniedWords() = 0;
  virtual std::unique_ptr<SysopTerminal> TakeTerminal() = 0;
  // Sleeps until the door or the sysop's terminal brings something, a
  // signal, or `milliseconds` (-1: no bound); true when that time ran out
  // with nothing come.
  virtual bool Wait(int milliseconds) = 0;
  // One line for the sysop on standard error.
  virtual void Say(std::string_view line) = 0;
  // From now on every signal that would end the watcher marks it ended
  // (HangupSignalled) and a continue is marked (TakeResumed), as the run
  // time's InstallSignals does.
  virtual void CatchSignals() = 0;
};

}  // namespace platform
