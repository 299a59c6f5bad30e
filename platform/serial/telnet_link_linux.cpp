// Telnet through libtelnet. Its option table does the answering: the options
// we take on for our side are listed, everything else is refused, and a
// request that would not change an option's state gets no reply at all, so
// two well-behaved ends never loop. A refusal, though, it repeats for every
// repeated request; the same request twice running never reaches it here, so
// a client cannot make us say the same thing over and over.
#include "platform/serial/telnet_link_linux.h"

#include <libtelnet.h>

#include <algorithm>

namespace platform {

namespace {

const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

void OnEvent(telnet_t*, telnet_event_t* event, void* user) {
  TelnetLink& link = *static_cast<TelnetLink*>(user);
  switch (event->type) {
    case TELNET_EV_DATA:
      if (link.door) link.door->append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (link.wire) link.wire->append(event->data.buffer, event->data.size);
      break;
    default:
      // Commands, subnegotiations and the parser's complaints about a
      // malformed sequence are nothing the door needs to see.
      break;
  }
}

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDo = 253, kDont = 254;

// Subnegotiations carry nothing the door uses, so they are taken out of the
// client's stream before the parser sees it. That also keeps two faults of
// the parser away from the door: it starts decompressing the client's input
// when the client sends the start of a compressed stream, agreed or not, and
// a subnegotiation broken off by another command makes what it delivers
// depend on how the stream was cut into reads. An IAC is held back until the
// byte after it shows whether a subnegotiation begins, and an option request
// until its option shows whether it repeats the one before.
std::string StripSubnegotiations(TelnetLink& link, std::string_view bytes) {
  using Syntax = TelnetLink::Syntax;
  std::string out;
  out.reserve(bytes.size());
  auto command = [&](unsigned char b) {
    if (b == kSb) return Syntax::SubOption;
    if (b >= kWill && b <= kDont) {
      link.verb = b;
      return Syntax::Option;
    }
    out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(b));
    return Syntax::Data;
  };
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    switch (link.syntax) {
      case Syntax::Data:
        if (b == kIac) link.syntax = Syntax::Iac;
        else out.push_back(c);
        break;
      case Syntax::Iac:
        link.syntax = command(b);
        break;
      case Syntax::Option: {
        // WILL and WONT are about the client's side, DO and DONT about ours.
        std::uint8_t& last = link.lastRequest[link.verb >= kDo][b];
        if (last != link.verb) {
          last = link.verb;
          out += {static_cast<char>(kIac), static_cast<char>(link.verb), c};
        }
        link.syntax = Syntax::Data;
        break;
      }
      case Syntax::SubOption:
        link.syntax = Syntax::Sub;
        break;
      case Syntax::Sub:
        if (b == kIac) link.syntax = Syntax::SubIac;
        break;
      case Syntax::SubIac:
        // IAC SE ends it, IAC IAC is a 255 inside it; any other command
        // breaks it off and counts as a command of its own.
        link.syntax = b == kSe ? Syntax::Data : b == kIac ? Syntax::Sub : command(b);
        break;
    }
  }
  return out;
}

}  // namespace

TelnetLink::TelnetLink() { telnet = telnet_init(kOptions, OnEvent, 0, this); }

TelnetLink::~TelnetLink() {
  if (telnet) telnet_free(telnet);
}

void TelnetAnnounce(TelnetLink& link, std::string& wire) {
  link.wire = &wire;
  telnet_negotiate(link.telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(link.telnet, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(link.telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(link.telnet, TELNET_DO, TELNET_TELOPT_BINARY);
  link.wire = nullptr;
}

std::size_t TelnetPlainPart(std::string_view bytes) {
  return std::min(bytes.find(static_cast<char>(kIac)), bytes.size());
}

// libtelnet looks at every byte it sends for a 255 to double. Nothing else
// in our sending changes a byte (no compression is ever agreed), so the
// stretches between 255s go to the wire as they are, found by memchr, and
// only the 255s go through libtelnet.
void TelnetSend(TelnetLink& link, std::string_view bytes, std::string& wire) {
  link.wire = &wire;
  while (!bytes.empty()) {
    std::size_t plain = TelnetPlainPart(bytes);
    wire.append(bytes.substr(0, plain));
    if (plain == bytes.size()) break;
    telnet_send(link.telnet, bytes.data() + plain, 1);
    bytes.remove_prefix(plain + 1);
  }
  link.wire = nullptr;
}

void TelnetReceive(TelnetLink& link, std::string_view bytes, std::string& door, std::string& wire) {
  link.wire = &wire;
  link.door = &door;
  std::string plain = StripSubnegotiations(link, bytes);
  telnet_recv(link.telnet, plain.data(), plain.size());
  link.wire = nullptr;
  link.door = nullptr;
}

}  // namespace platform
