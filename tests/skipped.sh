#!/usr/bin/env bash
# Names the tests the last ctest run in BUILD skipped, each with the reason it
# gave, so that a green run says plainly what it did not try. GoogleTest
# writes a skip as "file:line: Skipped" and the reason on the lines after; a
# script test writes "<name>: skipped: <reason>" and exits 77.
#
#   tests/skipped.sh BUILD
set -euo pipefail
log="${1:?the build directory}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0

awk '
  function flush() {
    if (name != "" && reason != "") { n++; out = out sprintf("  %s: %s\n", name, reason) }
    name = ""; reason = ""; inskip = 0
  }
  function add(text) {
    gsub(/[\001-\037\177]/, "?", text)
    reason = reason (reason == "" ? "" : " ") text
    if (length(reason) > 200) reason = substr(reason, 1, 197) "..."
  }
  /^[0-9]+\/[0-9]+ Test: / { flush(); name = $3; next }
  name == "" { next }
  /^\[  SKIPPED \]/ { inskip = 0; next }
  inskip { if ($0 != "") add($0); next }
  /: Skipped$/ { inskip = 1; next }
  reason == "" && match($0, /: skipped: /) { add(substr($0, RSTART + 11)) }
  END {
    flush()
    if (n) printf "Skipped, %d test%s (see the README, Tests):\n%s", n, (n > 1 ? "s" : ""), out
  }
' "$log"
