#!/usr/bin/env bash
# Makes doc/screenshot.png from a real run: the built door on a copy of the
# example node, in local mode with /W, inside a detached 80 x 25 tmux session.
# The title screen and the menu are captured with their colours and drawn cell
# by cell in the PC text-mode palette, the title above the menu.
#
# Needs tmux, python3-pil and fonts-dejavu-core (Debian packages). BUILD
# names the build directory (default build); the door is built when missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
binary=$build/vexo
out=${1:-$root/doc/screenshot.png}
font_dir=/usr/share/fonts/truetype/dejavu

python=
for candidate in "${PYTHON:-}" python3 /usr/bin/python3; do
  if [ -n "$candidate" ] && "$candidate" -c 'import PIL' 2>/dev/null; then
    python=$candidate
    break
  fi
done
missing=()
command -v tmux >/dev/null || missing+=(tmux)
[ -n "$python" ] || missing+=(python3-pil)
[ -f "$font_dir/DejaVuSansMono.ttf" ] || missing+=(fonts-dejavu-core)
if [ ${#missing[@]} -gt 0 ]; then
  echo "make_screenshot: missing ${missing[*]} (apt-get install ${missing[*]})" >&2
  exit 1
fi

if [ ! -x "$binary" ]; then
  make -C "$root" BUILD="$build"
fi

work=$(mktemp -d)
socket=vexo-screenshot-$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp -r "$root/examples/node1" "$work/node"

# A server of our own with no configuration and no status line, so the pane
# is exactly the door's 80 x 25 screen.
tmux -L "$socket" -f /dev/null new-session -d -s door -x 80 -y 25 -c "$work/node" \
  "exec '$binary' VEXO.CFG /W"
tmux -L "$socket" set-option -t door status off >/dev/null

# Waits until the screen shows the text; the door paints before every key
# wait, so the screen is then complete.
wait_for() {
  for _ in $(seq 100); do
    if tmux -L "$socket" capture-pane -t door -p 2>/dev/null | grep -qF "$1"; then
      return 0
    fi
    sleep 0.1
  done
  echo "make_screenshot: the door never showed \"$1\"" >&2
  tmux -L "$socket" capture-pane -t door -p >&2 || true
  exit 1
}

capture() {
  tmux -L "$socket" capture-pane -t door -e -p -N >"$work/$1.screen"
  tmux -L "$socket" display-message -t door -p '#{cursor_x} #{cursor_y}' >"$work/$1.cursor"
}

wait_for "Press any key to Continue"
capture title
tmux -L "$socket" send-keys -t door ' '
wait_for "Select a Command:"
capture menu
tmux -L "$socket" send-keys -t door Q

"$python" - "$font_dir" "$out" "$work/title" "$work/menu" <<'PY'
import re
import sys

from PIL import Image, ImageDraw, ImageFont

font_dir, out, *screens = sys.argv[1:]

COLS, ROWS = 80, 25
CELL_W, CELL_H = 10, 20
MARGIN, GAP = 12, 12

# The PC's sixteen text colours, in the terminal's ANSI order (red before
# blue), so SGR 30-37 and 90-97 index them directly.
PALETTE = [
    (0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0),
    (0, 0, 170), (170, 0, 170), (0, 170, 170), (170, 170, 170),
    (85, 85, 85), (255, 85, 85), (85, 255, 85), (255, 255, 85),
    (85, 85, 255), (255, 85, 255), (85, 255, 255), (255, 255, 255),
]
DEFAULT_FG, DEFAULT_BG = 7, 0
FRAME = (48, 48, 48)

font = ImageFont.truetype(f"{font_dir}/DejaVuSansMono.ttf", 16)
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse(text):
    """Rows of cells (char, fg, bg) from one capture with its SGR codes."""
    rows = []
    fg, bg, bright, reverse = DEFAULT_FG, DEFAULT_BG, False, False
    for line in text.split("\n")[:ROWS]:
        cells = []
        pos = 0
        for m in list(SGR.finditer(line)) + [None]:
            end = m.start() if m else len(line)
            for ch in line[pos:end]:
                f = fg + 8 if bright and fg < 8 else fg
                cells.append((ch, bg, f) if reverse else (ch, f, bg))
            if not m:
                break
            pos = m.end()
            codes = [int(c) if c else 0 for c in m.group(1).split(";")]
            i = 0
            while i < len(codes):
                c = codes[i]
                if c == 0:
                    fg, bg, bright, reverse = DEFAULT_FG, DEFAULT_BG, False, False
                elif c == 1:
                    bright = True
                elif c == 22:
                    bright = False
                elif c == 7:
                    reverse = True
                elif c == 27:
                    reverse = False
                elif 30 <= c <= 37:
                    fg = c - 30
                elif 90 <= c <= 97:
                    fg = c - 90 + 8
                elif c == 39:
                    fg = DEFAULT_FG
                elif 40 <= c <= 47:
                    bg = c - 40
                elif 100 <= c <= 107:
                    bg = c - 100 + 8
                elif c == 49:
                    bg = DEFAULT_BG
                elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                    n = codes[i + 2] if codes[i + 2] < 16 else DEFAULT_FG
                    if c == 38:
                        fg = n
                    else:
                        bg = n
                    i += 2
                i += 1
        cells += [(" ", DEFAULT_FG, DEFAULT_BG)] * (COLS - len(cells))
        rows.append(cells[:COLS])
    rows += [[(" ", DEFAULT_FG, DEFAULT_BG)] * COLS] * (ROWS - len(rows))
    return rows


# Block and shade characters are drawn as a text-mode screen shows them:
# solid to the cell's edges, shades as a dot pattern.
def shade(pattern):
    return lambda x, y: pattern(x, y)


BLOCKS = {
    "\u2588": lambda x, y: True,
    "\u2580": lambda x, y: y < CELL_H // 2,
    "\u2584": lambda x, y: y >= CELL_H // 2,
    "\u258c": lambda x, y: x < CELL_W // 2,
    "\u2590": lambda x, y: x >= CELL_W // 2,
    "\u2591": shade(lambda x, y: (x + 2 * y) % 4 == 0),
    "\u2592": shade(lambda x, y: (x + y) % 2 == 0),
    "\u2593": shade(lambda x, y: (x + 2 * y) % 4 != 0),
}


def draw_screen(image, left, top, rows, cursor):
    draw = ImageDraw.Draw(image)
    for r, cells in enumerate(rows):
        for c, (ch, fg, bg) in enumerate(cells):
            x, y = left + c * CELL_W, top + r * CELL_H
            draw.rectangle([x, y, x + CELL_W - 1, y + CELL_H - 1], fill=PALETTE[bg])
            if ch in BLOCKS:
                inside = BLOCKS[ch]
                for dy in range(CELL_H):
                    for dx in range(CELL_W):
                        if inside(dx, dy):
                            image.putpixel((x + dx, y + dy), PALETTE[fg])
            elif ch != " ":
                draw.text((x, y), ch, font=font, fill=PALETTE[fg])
    cx, cy = cursor
    if 0 <= cx < COLS and 0 <= cy < ROWS:
        x, y = left + cx * CELL_W, top + cy * CELL_H
        draw.rectangle([x, y + CELL_H - 3, x + CELL_W - 1, y + CELL_H - 2],
                       fill=PALETTE[DEFAULT_FG])


width = 2 * MARGIN + COLS * CELL_W
height = 2 * MARGIN + len(screens) * ROWS * CELL_H + (len(screens) - 1) * GAP
image = Image.new("RGB", (width, height), FRAME)
for i, base in enumerate(screens):
    with open(base + ".screen", encoding="utf-8", errors="replace") as f:
        rows = parse(f.read())
    with open(base + ".cursor") as f:
        cursor = tuple(int(v) for v in f.read().split())
    draw_screen(image, MARGIN, MARGIN + i * (ROWS * CELL_H + GAP), rows, cursor)
image.save(out, optimize=True)
PY

echo "wrote $out"
