// DOS paths on a Linux file system. A BBS hands the door paths written for
// DOS (C:\BBS\NODE1, dorinfo1.def) while the files on disk were made by Linux
// tools in any case, so each component is matched without regard to case.
#include "platform/files/dos_path_linux.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/files/dos_path.h"
#include "platform/services.h"

namespace platform {

namespace {

std::string DriveRoot(char drive) {
  std::string name = std::string("DOS_DRIVE_") + drive;
  std::optional<std::string> value;
  if (Installed().environment) {
    value = Installed().environment->GetEnv(name);
  } else if (const char* v = std::getenv(name.c_str())) {
    value = v;
  }
  if (!value || value->empty()) return "/";
  std::string root = *value;
  if (root.back() != '/') root.push_back('/');
  return root;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The name of an entry of dir that equals component without regard to case,
// or the component as written when there is none.
std::string MatchEntry(const std::string& dir, const std::string& component) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return component;
  std::string found = component;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, component.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

std::string ResolveComponents(std::string base, std::string_view rest) {
  bool resolving = true;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t slash = rest.find('/', start);
    if (slash == std::string_view::npos) slash = rest.size();
    std::string component(rest.substr(start, slash - start));
    start = slash + 1;
    if (component.empty()) {
      if (slash == rest.size()) break;
      continue;
    }
    std::string candidate = base + component;
    if (resolving && component != "." && component != ".." && !Exists(candidate)) {
      std::string entry = MatchEntry(base, component);
      candidate = base + entry;
      if (entry == component) resolving = false;
    }
    base = candidate;
    if (slash < rest.size()) base.push_back('/');
  }
  return base.empty() ? std::string(".") : base;
}

}  // namespace

std::string NativePath(std::string_view dosPath) {
  if (dosPath.empty()) return std::string();

  char drive = CurrentDrive();
  bool explicitDrive = false;
  if (dosPath.size() >= 2 && std::isalpha(static_cast<unsigned char>(dosPath[0])) &&
      dosPath[1] == ':') {
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(dosPath[0])));
    explicitDrive = true;
    dosPath.remove_prefix(2);
  }

  std::string rest(dosPath);
  for (char& c : rest)
    if (c == '\\') c = '/';

  // A native path starts at the root of the machine whatever the drives are;
  // it is matched by the same rules, so that a name upper-cased on its way
  // (as ShowFile and the switches do) still finds the file.
  std::string base;
  if (!explicitDrive && dosPath.front() == '/') {
    base = "/";
    rest.erase(0, 1);
  } else if (!rest.empty() && rest.front() == '/') {
    base = DriveRoot(drive);
    rest.erase(0, 1);
  } else if (explicitDrive && drive != CurrentDrive()) {
    base = DriveRoot(drive);
  }
  if (rest.empty()) return base.empty() ? std::string(".") : base;
  return ResolveComponents(base, rest);
}

}  // namespace platform
