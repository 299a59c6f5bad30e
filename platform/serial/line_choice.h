// Which line COM<n> reaches, decided before it is opened: FOSSIL_COM<n> when
// it is set; else the socket the drop file handed over; else the machine's
// serial port /dev/ttyS<n-1>, the port a DOS driver would drive as COM<n>.
// A drop file's handle is judged here, where the descriptor it names is
// used: -1 is what a BBS writes when it passes no socket, and a number past
// the descriptor range must not end up naming some other descriptor.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The highest descriptor number a line may name (telnet:, raw:, a drop file).
constexpr long kHighestDescriptor = 65535;

struct LineChoice {
  // A value as FOSSIL_COM<n> takes it; empty when there is no line to open.
  std::string setting;
  // A line for the sysop about a choice made without a word from him.
  std::string note;
  // Why there is no line, when setting is empty.
  std::string reason;
};

// `index` 0 is COM1; `variable` is FOSSIL_COM<n>'s value; `handedOver` the
// drop file's socket handle, as written.
LineChoice ChooseLine(unsigned index, const std::optional<std::string>& variable,
                      const std::optional<long>& handedOver);

}  // namespace platform
