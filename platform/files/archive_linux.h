#pragma once

#include "platform/files/archive.h"

namespace platform {

// libarchive's ZIP reader, as ArcMail bundles are ZIP files.
Archives& LinuxArchiveService();

}  // namespace platform
