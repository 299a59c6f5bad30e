// The process environment, and DOS as the door expects to find it: version
// 7.10, SHARE present, no multitasker; the sharing calls have nothing to do.
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/environment.h"
#include "platform/environment_linux.h"
#include "platform/sysop_line_linux.h"

namespace platform {

namespace {

class LinuxEnvironment : public Environment {
 public:
  std::optional<std::string> GetEnv(std::string_view name) override {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  }

  void DosInterrupt(std::uint8_t number, Registers& regs) override {
    if (number == 0x21 && regs.ah() == 0x30) {
      regs.ax = 0x0A07;  // 7.10: major in AL, minor in AH
    } else if (number == 0x21 && regs.ax == 0x2B01) {
      regs.set_al(0xFF);  // an impossible date: no multitasker answered
    } else if (number == 0x2F && regs.ax == 0x1000) {
      regs.set_al(0xFF);  // SHARE installed
    }
  }

  void SysopNote(std::string_view line) override {
    WriteSysopLine(line);
  }

  // The locale is asked apart from the process's own, which stays "C", so
  // nothing else the door does changes with it. A locale named but not
  // installed still names its character set.
  bool SysopTextIsUtf8() override {
    std::string codeset;
    if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
      codeset = nl_langinfo_l(CODESET, locale);
      freelocale(locale);
    } else {
      for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        codeset = value;
        std::size_t dot = codeset.find('.');
        codeset = dot == std::string::npos ? std::string() : codeset.substr(dot + 1, codeset.find('@') - dot - 1);
        break;
      }
    }
    for (char& c : codeset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return codeset == "utf-8" || codeset == "utf8";
  }

  void ListenToSysopLines(SysopLineListener listener) override { SetSysopLineListener(listener); }
  std::uint32_t ProcessId() override { return static_cast<std::uint32_t>(::getpid()); }

  std::string HostName() override {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
  }

  // A process of another user cannot be signalled, and runs all the same.
  bool ProcessRuns(std::uint32_t pid) override {
    if (pid == 0 || pid > 0x7fffffffu) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  }
};

}  // namespace

Environment& LinuxEnvironmentService() {
  static LinuxEnvironment environment;
  return environment;
}

}  // namespace platform
