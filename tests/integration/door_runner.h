// Runs the built door as a BBS would: in a node directory, with arguments and
// environment, standard input from a pipe (the sysop's scripted keys) and
// standard output captured, optionally with the caller on descriptor 3.
#pragma once

#include <termios.h>

#include <map>
#include <string>
#include <vector>

#include "tests/fakes/crlf.h"

namespace integration {

struct DoorRun {
  int exitCode = -1;
  bool timedOut = false;
  std::string output;
  // With a terminal: its settings after the run are the ones it had before.
  bool terminalRestored = false;
  // The most memory the door held resident at once, in KiB.
  long maxResidentKiB = 0;
};

struct DoorOptions {
  std::string directory;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string keys;
  // The descriptor handed to the door as descriptor 3 (-1: none).
  int callerFd = -1;
  int timeoutSeconds = 20;
  // The program to run; empty runs the door of this build.
  std::string binary;
  // The largest file the door may write, in bytes (0: no limit), as a disk
  // that fills up would have it.
  long fileSizeLimit = 0;
  // Standard input and output on a pseudo-terminal of 80 x 25 in its usual
  // cooked mode, as the sysop's console, instead of pipes.
  bool terminal = false;
  // Standard error goes to this file, created anew (empty: the test's own).
  std::string errorFile;
  // The child takes one byte from this descriptor before it runs the door
  // (-1: no wait); one write of a byte per door starts several together.
  int gateFd = -1;
};

// Starts the door and returns its pid; output is collected by Finish.
struct DoorProcess {
  int pid = -1;
  int outFd = -1;
  int inFd = -1;
  std::string output;
  // With a terminal: the slave's name, to read its settings back at the end.
  std::string terminalName;
  termios terminalMode{};
};

// Reads what the door has written so far without waiting; false at its end.
bool ReadAvailable(DoorProcess& process);

// Reads the door's output until it holds `text` (true) or the time is up.
bool ReadUntil(DoorProcess& process, const std::string& text, int timeoutSeconds = 10);
void SendKeys(DoorProcess& process, const std::string& keys);

DoorProcess StartDoor(const DoorOptions& options);
DoorRun FinishDoor(DoorProcess& process, int timeoutSeconds);
DoorRun RunDoor(const DoorOptions& options);

// An empty node directory for whatever a test writes into it (TestConfig,
// a drop file, message files); removed with the object.
struct Node {
  std::string dir;
  Node();
  ~Node();
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// The caller on a line: the test's end of a socketpair whose other end the
// door gets as descriptor 3 (FOSSIL_COM1=raw:3 or telnet:3).
struct CallerLine {
  int fd = -1;       // the caller's end
  int doorEnd = -1;  // the BBS's end, handed to the door
  std::string seen;  // everything the door has sent the caller
  bool ended = false;
  CallerLine();
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;
  void Type(const std::string& bytes) const;
  // The caller hangs up: the door sees carrier drop.
  void Drop();
};

// The options that start the door in `node` as the BBS starts it for a
// local caller (or for one whose line the drop file or the environment
// names): `VEXO.CFG`, then `switches`, with `keys` typed at the console.
DoorOptions LocalCall(const Node& node, const std::vector<std::string>& switches = {},
                      const std::string& keys = "");

// The options that start the door in `node` for the caller on `caller`'s
// line, as a BBS hands its socket over: the caller's end on descriptor 3,
// FOSSIL_COM1=<kind>:3 (`raw` or `telnet`), and `args`, the configuration
// file first. A test adds what else it needs (switches, a terminal, a fake
// clock) to what this answers.
DoorOptions RemoteCall(const Node& node, const CallerLine& caller, const std::string& kind = "raw",
                       std::vector<std::string> args = {"VEXO.CFG"});

// Waits until the caller has been sent `text`, reading the door's own output
// meanwhile so that neither side blocks on a full buffer.
bool AwaitCaller(DoorProcess& process, CallerLine& caller, const std::string& text,
                 int timeoutSeconds = 10);

// The libfaketime preload library, or empty when it is not installed.
std::string FaketimeLibrary();

// The environment that runs the door's wall clock through libfaketime as
// `rcFile` says ("+0 x1" at first; "+0 x600" makes a minute pass in 0.1 s),
// read afresh at every look at the clock. The monotonic clock stays real, so
// the driver's own time-outs keep their length.
std::map<std::string, std::string> FakeClockEnv(const std::string& rcFile);

// Sets the fake clock of a running door (`setting` as in the file above). A
// door sleeps until the next minute as its clock counted when it lay down,
// so it is woken too, by a key sequence from its console that no key decodes
// to; its console must be a terminal (DoorOptions::terminal).
void SetFakeClock(DoorProcess& process, const std::string& rcFile, const std::string& setting);

using fakes::CrLf;

// Whether a command is on the PATH (a test that needs it skips without).
bool Have(const char* tool);

// The memory a running process holds resident now, in KiB (-1: gone).
long ResidentKib(int pid);

// The 20 lines of a test node's VEXO.CFG: a remote-ready node with its
// message files MSG.ANS/.ASC/.AVT in the door's directory, node 1, an
// inactivity limit of 5 minutes. `changes` replaces lines by their number.
std::vector<std::string> TestConfigLines(const std::map<int, std::string>& changes = {});
std::string TestConfig(const std::map<int, std::string>& changes = {});

// The 12 lines of a test node's DORINFO1.DEF: JOHN SMITH of Springfield on
// THE TEST BBS, a local call (COM0) at 38400 baud, ANSI, security 100 and
// 100 minutes left. `changes` replaces lines by their number (4 the port,
// 7 the first name, 10 graphics, 12 the minutes).
std::vector<std::string> TestDorinfoLines(const std::map<int, std::string>& changes = {});
std::string TestDorinfo(const std::map<int, std::string>& changes = {});

// The message line of a message file: its eighth line, after three blanks.
std::string MessageLine(const std::string& file);

}  // namespace integration
