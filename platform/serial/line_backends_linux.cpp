// Opening and letting go of the lines behind the serial driver's ports.
// Descriptors the BBS handed over are shared with it, so nothing is changed
// on them that is not put back: sockets are used with per-call flags, other
// descriptors get O_NONBLOCK only until release, and a device's settings are
// restored except HUPCL, which stays off so that letting go never hangs up.
#include "platform/serial/line_backends_linux.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/runtime.h"
#include "platform/sysop_line_linux.h"

namespace platform {

namespace {

struct Speed {
  unsigned baud;
  speed_t code;
};

const Speed kSpeeds[] = {
    {300, B300},     {600, B600},     {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400},
};

constexpr unsigned kHighestPort = 65535;

struct Prefix {
  std::string_view text;
  LinkKind kind;
};

const Prefix kPrefixes[] = {
    {"telnet:", LinkKind::Telnet},
    {"raw:", LinkKind::Raw},
    {"connect:", LinkKind::Connect},
    {"listen:", LinkKind::Listen},
};

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

std::string HostPort(const std::string& host, const std::string& service) {
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + service;
}

bool ParseNumber(std::string_view text, unsigned& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// "host:port", "[v6]:port", or with `portOnly` just "port".
bool SplitHostPort(std::string_view text, bool portOnly, LinkSetting& wanted) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    if (!portOnly) return false;
    wanted.service = std::string(text);
  } else {
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    wanted.host = std::string(host);
    wanted.service = std::string(text.substr(colon + 1));
  }
  return !wanted.service.empty() && (portOnly || !wanted.host.empty());
}

// The descriptor's flags with O_NONBLOCK added; the old flags are answered
// so release can put them back.
int MakeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

void RestoreFlags(int fd, int& saved) {
  if (fd >= 0 && saved >= 0) fcntl(fd, F_SETFL, saved);
  saved = -1;
}

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool OpenDevice(const LinkSetting& wanted, Link& link, std::string& reason) {
  int fd = open(wanted.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return reason = Reason(wanted.path, errno), false;

  struct termios t;
  if (tcgetattr(fd, &t) != 0) {
    reason = Reason(wanted.path, errno);
    close(fd);
    return false;
  }
  link.savedTerminal = t;
  link.restoreTerminal = true;

  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  for (const Speed& s : kSpeeds) {
    if (s.baud == wanted.baud) cfsetispeed(&t, s.code), cfsetospeed(&t, s.code);
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    reason = Reason(wanted.path, errno);
    close(fd);
    return false;
  }

  // A pty has no modem lines; its carrier is its other side being open,
  // which the reads tell.
  int bits = 0;
  link.modemLines = ioctl(fd, TIOCMGET, &bits) == 0;
  link.in = link.out = fd;
  link.ownsDescriptor = true;
  return true;
}

bool OpenInherited(const LinkSetting& wanted, Link& link, std::string& reason) {
  if (fcntl(wanted.fd, F_GETFL) < 0) return reason = Reason(link.name, errno), false;

  link.in = link.out = wanted.fd;
  link.socket = IsSocket(wanted.fd);
  if (!link.socket) link.savedInFlags = MakeNonBlocking(wanted.fd);
  return true;
}

bool OpenStdio(Link& link, std::string& reason) {
  for (int fd : {0, 1}) {
    if (fcntl(fd, F_GETFL) < 0) return reason = Reason(fd ? "standard output" : "standard input", errno), false;
  }

  if (isatty(0) && tcgetattr(0, &link.savedTerminal) == 0) {
    struct termios t = link.savedTerminal;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &t) == 0) link.restoreTerminal = true;
  }

  // Both flags are read before either is changed: the two may share one
  // open file, and the originals are what release puts back.
  link.savedInFlags = fcntl(0, F_GETFL);
  link.savedOutFlags = fcntl(1, F_GETFL);
  MakeNonBlocking(0);
  MakeNonBlocking(1);
  link.in = 0;
  link.out = 1;
  return true;
}

struct Addresses {
  addrinfo* list = nullptr;
  ~Addresses() {
    if (list) freeaddrinfo(list);
  }
};

bool Resolve(const LinkSetting& wanted, const char* host, bool passive, Addresses& addresses, const Link& link,
             std::string& reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  int error = getaddrinfo(host, wanted.service.c_str(), &hints, &addresses.list);
  if (error != 0) reason = link.name + ": " + gai_strerror(error);
  return error == 0;
}

bool OpenConnect(const LinkSetting& wanted, Link& link, std::string& reason) {
  Addresses addresses;
  if (!Resolve(wanted, wanted.host.c_str(), false, addresses, link, reason)) return false;

  int fd = -1;
  int error = 0;
  for (addrinfo* a = addresses.list; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return reason = Reason(link.name, error ? error : errno), false;

  link.in = link.out = fd;
  link.socket = true;
  link.ownsDescriptor = true;
  return true;
}

std::string Endpoint(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  char host[NI_MAXHOST] = "?", service[NI_MAXSERV] = "?";
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    getnameinfo(reinterpret_cast<sockaddr*>(&address), size, host, sizeof host, service, sizeof service,
                NI_NUMERICHOST | NI_NUMERICSERV);
  }
  bool v6 = address.ss_family == AF_INET6;
  return (v6 ? "[" : "") + std::string(host) + (v6 ? "]:" : ":") + service;
}

// Waits for the first caller; a hang-up signal gives up the wait.
bool AcceptFirst(int listener, const std::string& where, Link& link, std::string& reason) {
  WriteSysopLine(where + " waiting for a telnet caller on " + Endpoint(listener));

  while (!HangupSignalled()) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      return reason = Reason(link.name, errno), false;
    }
    link.in = link.out = fd;
    return true;
  }
  reason = link.name + ": hung up while waiting for a caller";
  return false;
}

bool OpenListen(const LinkSetting& wanted, const std::string& where, Link& link, std::string& reason) {
  const char* host = wanted.host.empty() ? "127.0.0.1" : wanted.host.c_str();
  Addresses addresses;
  if (!Resolve(wanted, host, true, addresses, link, reason)) return false;

  int listener = -1;
  int error = 0;
  for (addrinfo* a = addresses.list; a && listener < 0; a = a->ai_next) {
    listener = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (listener < 0) continue;
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listener, a->ai_addr, a->ai_addrlen) != 0 || listen(listener, 1) != 0) {
      error = errno;
      close(listener);
      listener = -1;
    }
  }
  if (listener < 0) return reason = Reason(link.name, error ? error : errno), false;

  bool accepted = AcceptFirst(listener, where, link, reason);
  close(listener);
  link.socket = true;
  link.ownsDescriptor = true;
  return accepted;
}

}  // namespace

bool ParseLinkSetting(std::string_view text, LinkSetting& wanted, std::string& reason) {
  wanted = LinkSetting{};
  if (text == "stdio") return wanted.kind = LinkKind::Stdio, true;

  for (const Prefix& p : kPrefixes) {
    if (!text.starts_with(p.text)) continue;
    std::string_view rest = text.substr(p.text.size());
    wanted.kind = p.kind;
    if (p.kind == LinkKind::Telnet || p.kind == LinkKind::Raw) {
      unsigned fd = 0;
      if (!ParseNumber(rest, fd) || fd > 65535) return reason = std::string(text) + ": not a descriptor number", false;
      wanted.fd = static_cast<int>(fd);
      return true;
    }
    bool ok = SplitHostPort(rest, p.kind == LinkKind::Listen, wanted);
    if (!ok) {
      reason = std::string(text) + (p.kind == LinkKind::Listen ? ": expected [host:]port" : ": expected host:port");
      return false;
    }
    // The resolver would keep the low 16 bits of a larger number and reach
    // another port.
    unsigned port = 0;
    bool numeric = wanted.service.find_first_not_of("0123456789") == std::string::npos;
    if (numeric && (!ParseNumber(wanted.service, port) || port > kHighestPort)) {
      return reason = std::string(text) + ": port " + wanted.service + " is out of range (0 to 65535)", false;
    }
    return true;
  }

  std::size_t comma = text.rfind(',');
  wanted.path = std::string(text.substr(0, comma));
  if (wanted.path.empty()) return reason = "empty device name", false;
  if (comma != std::string_view::npos) {
    bool known = ParseNumber(text.substr(comma + 1), wanted.baud);
    bool supported = false;
    for (const Speed& s : kSpeeds) supported = supported || (known && s.baud == wanted.baud);
    if (!supported) return reason = std::string(text) + ": unsupported speed", false;
  }
  return true;
}

bool OpenLink(const LinkSetting& wanted, const std::string& where, Link& link, std::string& reason) {
  link = Link{};
  link.kind = wanted.kind;
  link.telnet = wanted.kind == LinkKind::Telnet || wanted.kind == LinkKind::Listen;

  switch (wanted.kind) {
    case LinkKind::Device:
      link.name = wanted.path;
      return OpenDevice(wanted, link, reason);
    case LinkKind::Telnet:
    case LinkKind::Raw:
      link.name = "descriptor " + std::to_string(wanted.fd);
      return OpenInherited(wanted, link, reason);
    case LinkKind::Stdio:
      link.name = "standard input and output";
      return OpenStdio(link, reason);
    case LinkKind::Connect:
      link.name = "connect:" + HostPort(wanted.host, wanted.service);
      return OpenConnect(wanted, link, reason);
    case LinkKind::Listen:
      link.name = "listen:" + (wanted.host.empty() ? wanted.service : HostPort(wanted.host, wanted.service));
      return OpenListen(wanted, where, link, reason);
  }
  return false;
}

void ReleaseLink(Link& link) {
  if (link.restoreTerminal && link.in >= 0) {
    struct termios t = link.savedTerminal;
    if (link.kind == LinkKind::Device) t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    tcsetattr(link.in, TCSANOW, &t);
  }
  link.restoreTerminal = false;

  RestoreFlags(link.out, link.savedOutFlags);
  RestoreFlags(link.in, link.savedInFlags);

  if (link.ownsDescriptor && link.in >= 0) close(link.in);
  link.ownsDescriptor = false;
  link.in = link.out = -1;
}

void LowerDtr(Link& link) {
  if (link.in < 0) return;

  if (link.kind == LinkKind::Device) {
    int dtr = TIOCM_DTR;
    if (link.modemLines) ioctl(link.in, TIOCMBIC, &dtr);
    return;
  }

  if (link.socket) {
    shutdown(link.in, SHUT_RDWR);
    return;
  }

  // Neither a device nor a socket: all we can do is let go of our end.
  // Standard input and output get /dev/null in their place, so nothing the
  // process opens later lands on descriptor 0 or 1.
  bool stdio = link.kind == LinkKind::Stdio;
  int fd = link.in;
  bool owned = link.ownsDescriptor;
  ReleaseLink(link);
  if (stdio) {
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) dup2(null, 0), dup2(null, 1), close(null);
  } else if (!owned) {
    close(fd);
  }
}

void RaiseDtr(Link& link) {
  int dtr = TIOCM_DTR;
  if (link.kind == LinkKind::Device && link.modemLines && link.in >= 0) ioctl(link.in, TIOCMBIS, &dtr);
}

void SetHardwareFlow(Link& link, bool on) {
  struct termios t;
  if (link.kind != LinkKind::Device || link.in < 0 || tcgetattr(link.in, &t) != 0) return;
  if (on) {
    t.c_cflag |= CRTSCTS;
  } else {
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  }
  tcsetattr(link.in, TCSANOW, &t);
}

bool CarrierDetect(const Link& link) {
  int bits = 0;
  if (link.kind != LinkKind::Device || !link.modemLines || link.in < 0) return true;
  return ioctl(link.in, TIOCMGET, &bits) == 0 && (bits & TIOCM_CAR);
}

}  // namespace platform
