// Asking a caller's terminal whether it is a UTF-8 one.
#pragma once

#include "platform/serial/serial_port_linux.h"

namespace platform::serial {

// A report of where the cursor is, then one after a glyph of two bytes:
// one column further on is a UTF-8 terminal. A terminal that answers
// nothing has drawn nothing; one that answered the first has the glyph
// blanked again and its cursor put back, whatever it answers after.
// Answers whether it is; the port itself is left as it was.
bool ProbeUtf8(Port& port);

}  // namespace platform::serial
