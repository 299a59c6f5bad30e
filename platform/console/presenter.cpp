// The presenter. A paint hides the cursor, rewrites the changed cells with a
// cursor jump where a run starts (or by rewriting a short gap of unchanged
// cells, which is cheaper than the jump), and shows the cursor again where
// the console's cursor is. After a cell in column 80 the terminal's cursor
// position is not trusted (terminals differ on the pending wrap), so the
// next cell always starts with a jump. Autowrap is off while we own the
// screen, so a terminal narrower than 80 columns clips instead of scrolling.
#include "platform/console/presenter.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/console/cp437.h"

namespace platform {

namespace {

constexpr std::string_view kEnterTerminal = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
constexpr int kShortGap = 4;
// The ANSI colour digit of each PC colour number.
constexpr char kPcToAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void MoveTo(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row + 1);
  out += ';';
  AppendNumber(out, column + 1);
  out += 'H';
}

struct PaintPen {
  std::string& out;
  const Frame& now;
  int attribute = -1;  // unknown
  int column = -1;
  int row = -1;

  void Cell(int column_, int row_) {
    std::size_t i = static_cast<std::size_t>(row_ * kScreenColumns + column_) * 2;
    std::uint8_t a = now.cells[i + 1];
    if (a != attribute) {
      out += AttributeSgr(a);
      attribute = a;
    }
    AppendUtf8(out, Cp437ToUnicode(now.cells[i]));
    column = column_ + 1 < kScreenColumns ? column_ + 1 : -1;
    row = row_;
  }
};

}  // namespace

const std::string_view kLeaveTerminal = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

std::string AttributeSgr(std::uint8_t a) {
  std::string out = "\x1b[0;";
  out += (a & 0x08) ? '9' : '3';
  out += kPcToAnsi[a & 0x07];
  out += ";4";
  out += kPcToAnsi[(a >> 4) & 0x07];
  if (a & 0x80) out += ";5";
  out += 'm';
  return out;
}

std::string PaintDiff(const Frame* shown, const Frame& now) {
  std::string out;
  if (shown && shown->cells == now.cells && shown->column == now.column && shown->row == now.row)
    return out;

  out += "\x1b[?25l";

  PaintPen pen{out, now};
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      std::size_t i = static_cast<std::size_t>(row * kScreenColumns + column) * 2;
      if (shown && shown->cells[i] == now.cells[i] && shown->cells[i + 1] == now.cells[i + 1])
        continue;
      if (pen.row == row && pen.column >= 0 && column > pen.column &&
          column - pen.column <= kShortGap) {
        while (pen.column >= 0 && pen.column < column) pen.Cell(pen.column, row);
      } else if (pen.row != row || pen.column != column) {
        MoveTo(out, column, row);
      }
      pen.Cell(column, row);
    }
  }

  MoveTo(out, now.column, now.row);
  out += "\x1b[?25h";
  return out;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A non-blocking descriptor that is full: wait a while for room rather
    // than lose the screen, but never hang on a terminal that stopped reading.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) > 0) continue;
    }
    return false;
  }
  return true;
}

void Presenter::Paint(const TextScreen& screen) {
  if (broken || left) return;

  Frame now;
  std::copy(screen.Cells().begin(), screen.Cells().end(), now.cells.begin());
  now.column = screen.column;
  now.row = screen.row;

  std::string bytes;
  if (!entered) {
    bytes += kEnterTerminal;
    entered = true;
  }
  bytes += PaintDiff(known ? &shown : nullptr, now);
  if (screen.bells != bellsRung) bytes += '\a';  // one ring for all since the last paint
  bellsRung = screen.bells;

  if (!bytes.empty() && !WriteAll(fd, bytes)) broken = true;
  shown = now;
  known = true;
  lastPaint = std::chrono::steady_clock::now();
}

void Presenter::PaintSoon(const TextScreen& screen) {
  if (std::chrono::steady_clock::now() - lastPaint >= kPaintInterval) Paint(screen);
}

void Presenter::Leave() {
  if (left) return;
  left = true;
  if (entered && !broken) WriteAll(fd, kLeaveTerminal);
}

}  // namespace platform
