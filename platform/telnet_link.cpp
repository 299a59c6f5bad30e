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
  telnet_recv(link.telnet, bytes.data(), bytes.size());
  link.wire = nullptr;
  link.door = nullptr;
}

}  // namespace platform
