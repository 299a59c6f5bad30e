// The links the door follows: the kernel's protected-symlinks rule, applied
// to every link on the way, also to the links the door reads itself, which
// the kernel's own check never sees.
#pragma once

#include <sys/stat.h>

#include <string>

namespace platform::linux_files {

// A link is followed when it is this user's, or its directory's owner's.
bool TrustedLink(const struct stat& link, const std::string& dir);
std::string Joined(const std::string& dir, const std::string& name);
// The path with every symbolic link on the way replaced by what it names
// (the file itself need not exist). False with errno ELOOP for a loop, and
// with `refused` naming the link for a link the rule does not follow.
bool Resolve(const std::string& native, std::string& resolved, std::string& refused);

}  // namespace platform::linux_files
