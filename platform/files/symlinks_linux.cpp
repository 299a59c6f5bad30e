/*
 * Rewrites a path so that no symbolic link is left in it, walking it one component at a time.
 * Resolve keeps the link-free part walked so far in one string and the components still to come on
 * a stack; each link passes the ownership check before its target is read and pushed onto that
 * stack.
 */
#include "platform/files/symlinks_linux.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace platform::linux_files {

bool TrustedLink(const struct stat& link, const std::string& dir) {
  if (link.st_uid == ::geteuid()) return true;
  struct stat holder;
  // An empty dir is the current directory; if stat fails, only the user's own links pass.
  return ::stat(dir.empty() ? "." : dir.c_str(), &holder) == 0 && holder.st_uid == link.st_uid;
}

std::string Joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir == "/" ? "/" + name : dir + "/" + name;
}

bool Resolve(const std::string& native, std::string& resolved, std::string& refused) {
  std::vector<std::string> rest;  // the components still to walk, the next last
  auto push = [&rest](std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t slash = path.find('/', start);
      if (slash == std::string_view::npos) slash = path.size();
      if (slash > start) parts.emplace_back(path.substr(start, slash - start));
      start = slash + 1;
    }
    // Stored reversed, so a link's target is walked before what followed the link.
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  std::string done = !native.empty() && native.front() == '/' ? "/" : "";
  push(native);
  int hops = 0;
  bool missing = false;
  while (!rest.empty()) {
    std::string part = std::move(rest.back());
    rest.pop_back();
    if (part == "." && !missing) continue;
    std::string next = Joined(done, part);
    struct stat st;
    if (missing || part == ".." || ::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      // Past a missing component nothing is a link yet; ".." of a path free of
      // links is its parent, as the kernel finds it.
      if (!missing && part != ".." && ::lstat(next.c_str(), &st) != 0) missing = true;
      // ".." is appended, not folded: with /a/l linking to ../b, /a/l/f gives /a/../b/f.
      done = std::move(next);
      continue;
    }
    if (!TrustedLink(st, done)) {
      refused = next;
      return false;
    }
    char buffer[4096];
    ssize_t n = ::readlink(next.c_str(), buffer, sizeof buffer - 1);
    // Hops count over the whole path, so the 41st link fails.
    if (n <= 0 || ++hops > 40) {
      errno = ELOOP;
      return false;
    }
    std::string_view to(buffer, static_cast<std::size_t>(n));
    // A relative target continues from done, still the link's own directory.
    if (to.front() == '/') done.assign(1, '/');
    push(to);
  }
  resolved = done.empty() ? "." : done;
  return true;
}

}  // namespace platform::linux_files
