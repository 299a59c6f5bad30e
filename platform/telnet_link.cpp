// Telnet through libtelnet. Its option table does the answering: the options
// we take on for our side are listed, everything else is refused, and a
// request that would not change an option's state gets no reply at all, so
// two well-behaved ends never loop.
#include "platform/telnet_link.h"

#include <libtelnet.h>

namespace platform {

namespace {

const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

void Deliver(TelnetLink& link, const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    char c = data[i];
    bool partner = link.afterCr && (c == '\n' || c == '\0');
    link.afterCr = c == '\r' && !link.clientBinary;
    if (!partner) link.door->push_back(c);
  }
}

void OnEvent(telnet_t*, telnet_event_t* event, void* user) {
  TelnetLink& link = *static_cast<TelnetLink*>(user);
  switch (event->type) {
    case TELNET_EV_DATA:
      if (link.door) Deliver(link, event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (link.wire) link.wire->append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_WILL:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) link.clientBinary = true;
      break;
    case TELNET_EV_WONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) link.clientBinary = false;
      break;
    default:
      // Commands, subnegotiations and the parser's complaints about a
      // malformed sequence are nothing the door needs to see.
      break;
  }
}

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
// An option number nobody has been given, which the parser passes on as a
// plain subnegotiation that we then ignore.
constexpr char kUnassignedOption = static_cast<char>(200);

// The parser starts decompressing the client's stream as soon as the client
// sends the start of a compressed stream, whether or not that was agreed; a
// server never agrees to it, so a client that sends it anyway would have the
// rest of its input thrown away. The option is renamed before the parser sees
// it.
void DisarmCompression(TelnetLink& link, std::string& bytes) {
  using Syntax = TelnetLink::Syntax;
  auto afterIac = [](unsigned char b) {
    return b == kSb ? Syntax::SubOption : (b >= kWill && b <= kDont) ? Syntax::Option : Syntax::Data;
  };
  for (char& c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    switch (link.syntax) {
      case Syntax::Data:
        if (b == kIac) link.syntax = Syntax::Iac;
        break;
      case Syntax::Iac:
        link.syntax = afterIac(b);
        break;
      case Syntax::Option:
        link.syntax = Syntax::Data;
        break;
      case Syntax::SubOption:
        if (b == TELNET_TELOPT_COMPRESS2) c = kUnassignedOption;
        link.syntax = b == kIac ? Syntax::SubIac : Syntax::Sub;
        break;
      case Syntax::Sub:
        if (b == kIac) link.syntax = Syntax::SubIac;
        break;
      case Syntax::SubIac:
        // Any other command ends the subnegotiation and is taken as a command
        // of its own, a new subnegotiation included.
        link.syntax = b == kSe ? Syntax::Data : b == kIac ? Syntax::Sub : afterIac(b);
        break;
    }
  }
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

void TelnetSend(TelnetLink& link, std::string_view bytes, std::string& wire) {
  link.wire = &wire;
  telnet_send(link.telnet, bytes.data(), bytes.size());
  link.wire = nullptr;
}

void TelnetReceive(TelnetLink& link, std::string_view bytes, std::string& door, std::string& wire) {
  link.wire = &wire;
  link.door = &door;
  std::string guarded(bytes);
  DisarmCompression(link, guarded);
  telnet_recv(link.telnet, guarded.data(), guarded.size());
  link.wire = nullptr;
  link.door = nullptr;
}

}  // namespace platform
