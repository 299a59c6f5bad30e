// Runs the built door as a BBS would: in a node directory, with arguments and
// environment, standard input from a pipe (the sysop's scripted keys) and
// standard output captured, optionally with the caller on descriptor 3.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace integration {

struct DoorRun {
  int exitCode = -1;
  bool timedOut = false;
  std::string output;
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
};

// Starts the door and returns its pid; output is collected by Finish.
struct DoorProcess {
  int pid = -1;
  int outFd = -1;
  int inFd = -1;
  std::string output;
};

// Reads the door's output until it holds `text` (true) or the time is up.
bool ReadUntil(DoorProcess& process, const std::string& text, int timeoutSeconds = 10);
void SendKeys(DoorProcess& process, const std::string& keys);

DoorProcess StartDoor(const DoorOptions& options);
DoorRun FinishDoor(DoorProcess& process, int timeoutSeconds);
DoorRun RunDoor(const DoorOptions& options);

// A node directory with a configuration, a drop file for a local ANSI caller
// and whatever else a test writes into it; removed with the object.
struct Node {
  std::string dir;
  Node();
  ~Node();
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// The lines joined with CR LF after each.
std::string CrLf(const std::vector<std::string>& lines);

}  // namespace integration
