// The presenter. A paint hides the cursor, rewrites the changed cells with a
// cursor jump where a run starts (or by rewriting a short gap of unchanged
// cells, which is cheaper than the jump), and shows the cursor again where
// the console's cursor is. After a cell in column 80 the terminal's cursor
// position is not trusted (terminals differ on the pending wrap), so the
// next cell always starts with a jump. Autowrap is off while we own the
// screen, so a terminal narrower than 80 columns clips instead of scrolling.
#include "platform/console/presenter_linux.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/console/cp437.h"
#include "platform/control_bytes.h"
#include "platform/io_step_linux.h"

namespace platform {

namespace {

constexpr std::string_view kEnterTerminal = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
constexpr std::string_view kClearTerminal = "\x1b[0m\x1b[2J";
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
  int columns;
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
    column = column_ + 1 < columns ? column_ + 1 : -1;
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

std::string PaintDiff(const Frame* shown, const Frame& now, int rows, int columns) {
  std::string out;
  if (shown && shown->cells == now.cells && shown->column == now.column && shown->row == now.row)
    return out;
  rows = std::clamp(rows, 1, kScreenRows);
  columns = std::clamp(columns, 1, kScreenColumns);

  out += "\x1b[?25l";

  PaintPen pen{out, now, columns};
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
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

  MoveTo(out, std::min(now.column, columns - 1), std::min(now.row, rows - 1));
  out += "\x1b[?25h";
  return out;
}

TerminalSize AskTerminalSize(int fd) {
  winsize w{};
  TerminalSize size;
  if (::ioctl(fd, TIOCGWINSZ, &w) == 0 && w.ws_row > 0 && w.ws_col > 0) {
    size.rows = w.ws_row;
    size.columns = w.ws_col;
  }
  return size;
}

Frame Project(const Frame& door, TerminalSize size, int& top) {
  constexpr int kBar = 2;
  constexpr int kDoorRows = kScreenRows - kBar;
  if (size.rows >= kScreenRows) {
    top = 0;
    return door;
  }
  int bar = std::min(size.rows, kBar);
  int above = std::max(size.rows - kBar, 0);
  if (door.row < kDoorRows) {
    if (door.row < top) top = door.row;
    if (door.row >= top + above) top = door.row - above + 1;
  }
  top = std::clamp(top, 0, kDoorRows - above);

  Frame view;
  constexpr std::size_t kRowBytes = kScreenColumns * 2;
  auto copyRow = [&](int from, int to) {
    std::copy_n(door.cells.begin() + static_cast<std::ptrdiff_t>(from * kRowBytes), kRowBytes,
                view.cells.begin() + static_cast<std::ptrdiff_t>(to * kRowBytes));
  };
  for (int i = 0; i < above; ++i) copyRow(top + i, i);
  for (int i = 0; i < bar; ++i) copyRow(kScreenRows - bar + i, above + i);

  view.column = door.column;
  if (door.row >= kScreenRows - bar)
    view.row = door.row - (kScreenRows - bar) + above;
  else if (door.row >= top && door.row < top + above)
    view.row = door.row - top;
  else
    view.row = std::max(above - 1, 0);  // on a bar row that does not fit: as near as it gets
  return view;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = Retried([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // A non-blocking descriptor that is full: wait a while for room rather
    // than lose the screen, but never hang on a terminal that stopped reading.
    if (WouldBlock(n)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) > 0) continue;
    }
    return false;
  }
  return true;
}

void Presenter::Paint(const TextScreen& screen) {
  if (broken || left) return;

  Frame door;
  std::copy(screen.Cells().begin(), screen.Cells().end(), door.cells.begin());
  door.column = screen.column;
  door.row = screen.row;

  std::string bytes;
  if (!entered) {
    bytes += kEnterTerminal;
    entered = true;
  }
  if (!measured) {
    size = AskTerminalSize(fd);
    measured = true;
  }
  Frame now = Project(door, size, top);
  bytes += PaintDiff(known ? &shown : nullptr, now, size.rows, size.columns);
  if (screen.bells != bellsRung) bytes += kBel;  // one ring for all since the last paint
  bellsRung = screen.bells;

  if (!bytes.empty() && !WriteAll(fd, bytes)) broken = true;
  shown = now;
  known = true;
  lastPaint = std::chrono::steady_clock::now();
}

void Presenter::PaintSoon(const TextScreen& screen) {
  if (std::chrono::steady_clock::now() - lastPaint >= kPaintInterval) Paint(screen);
}

bool Presenter::Measure() {
  TerminalSize now = AskTerminalSize(fd);
  bool changed = !measured || now != size;
  size = now;
  measured = true;
  if (changed && entered && known && !broken && !left) {
    // What the terminal kept of the old screen, reflowed or cut, is no help.
    known = false;
    if (!WriteAll(fd, kClearTerminal)) broken = true;
  }
  return changed;
}

void Presenter::Leave() {
  if (left) return;
  left = true;
  if (entered && !broken) WriteAll(fd, kLeaveTerminal);
}

}  // namespace platform
