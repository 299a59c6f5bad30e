#pragma once

#include "platform/charset.h"

namespace platform {

// The C library's iconv.
Charsets& LinuxCharsetService();

}  // namespace platform
