// A stand-in for the Linux BBS packages that run native doors the way their
// documentation sets them up: the BBS writes door32.sys into the node's
// directory with connection type 2 and handle -1 (it passes no socket), then
// runs the door either on a pty it owns (the door's standard input and
// output) or with a port it listens on, waiting for the door to connect
// back. It relays between the caller and the door, translating code page 437
// and UTF-8 as it is told the door and the caller speak, ends the door with a
// signal when the caller's connection closes or the door's own line does,
// and reads the door's exit code. The environment it gives the door is its
// own block, in place of the test's, as such packages do.
//
// One thread: the caller's side is the test, and everything moves only while
// the test waits for something (Await, Finish).
#pragma once

#include <sys/types.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "tests/integration/door_runner.h"

namespace integration {

enum class DoorIo {
  Pty,          // FOSSIL_COM1=stdio on a pty of the BBS's
  ConnectBack,  // FOSSIL_COM1=connect:127.0.0.1:<the BBS's port>
};

enum class Speaks { Cp437, Utf8 };

struct BbsSetup {
  DoorIo io = DoorIo::Pty;
  std::string node = "1";
  // What the BBS is told the door speaks, and what the caller's terminal
  // does. The BBS converts between them and passes control bytes (the form
  // feed among them) on as they are.
  Speaks door = Speaks::Cp437;
  Speaks caller = Speaks::Cp437;
  // The door's switches after `VEXO.CFG /D<node dir>/door32.sys`.
  std::vector<std::string> switches;
  // The environment block, beside FOSSIL_COM1; nothing else of the test's
  // environment reaches the door.
  std::map<std::string, std::string> env;
  // What the BBS ends its door with: on a pty the hang-up a terminal's end
  // gives, on a socket the plain termination request.
  int ptySignal = SIGHUP;
  int socketSignal = SIGTERM;
  // On a pty, the door's standard error is that pty too, as some BBSes
  // leave it, instead of a file of the test's.
  bool errorsOnLine = false;
};

class StandInBbs {
 public:
  StandInBbs(const Node& doorDirectory, const BbsSetup& setup);
  ~StandInBbs();
  StandInBbs(const StandInBbs&) = delete;
  StandInBbs& operator=(const StandInBbs&) = delete;

  // Writes the drop file and starts the door; with connect-back, waits for
  // the door to call. False when the door never got going.
  bool Start();
  // The caller types; the BBS passes it on, translated.
  void Type(const std::string& bytes);
  // Relays until the caller has been shown `text` (since the last call).
  bool Await(const std::string& text, int timeoutSeconds = 10);
  // The caller's connection closes: the BBS ends the door.
  void CallerHangsUp();
  // Relays until the door has ended; its exit code, or minus the signal
  // that ended it (-9 when it did not end in time).
  int Finish(int timeoutSeconds = 10);

  // Everything the caller was shown, after the BBS's translation.
  std::string seen;
  // The BBS saw the door's line close while the door still ran, and
  // signalled it.
  bool endedByBbs = false;
  // The door's standard error, and (connect-back only) its local output.
  std::string Errors() const;
  std::string LocalOutput() const;
  std::string DropFilePath() const;

 private:
  void Pump(int timeoutMilliseconds);
  void FromDoor(const char* data, std::size_t size);
  void EndDoor(int signal);
  bool Exited();

  const Node& door_;
  BbsSetup setup_;
  pid_t pid_ = -1;
  int line_ = -1;      // the pty's master, or the door's connection
  int listener_ = -1;
  bool lineOpen_ = false;
  bool exited_ = false;
  int status_ = 0;
  std::size_t awaitFrom_ = 0;
  std::string pendingFromDoor_;    // an unfinished UTF-8 character
  std::string pendingFromCaller_;
};

}  // namespace integration
