#!/usr/bin/env bash
# Runs every benchmark once and prints one table, one row per figure: the
# figure, its reference measured in the same run, their ratio and the goal.
# The same figures are in $BUILD/bench/results.jsonl, one JSON line each. A
# new figure is one more line there in the shape the table reads:
#
#   {"bench":"...","figure":"...","value":1.5,"unit":"ms","reference":null,
#    "reference_unit":"","ratio":null,"goal":"under 5 ms","met":true}
#
# (a figure with nothing to meet has "goal":"reported"). Everything runs on
# this machine (socketpairs and pseudo-terminals) and stops by itself in
# about four minutes.
#
#   BUILD=build bench/run.sh
#   IDLE_SECONDS=10   the idle intervals
#   WAKE_SECONDS=60   the door's wake-ups counted at its menu
#   FLOOD_SECONDS=10  a caller's negotiation flood
#   SCALE_DOORS=500   doors started at once for the many-nodes figures
#   SAVE_DOORS=1000   doors saving into one text folder at once
#   COST_BYTES=262144 bytes counted under callgrind (slow: ~50x)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
IDLE_SECONDS=${IDLE_SECONDS:-10}
FLOOD_SECONDS=${FLOOD_SECONDS:-10}
COST_BYTES=${COST_BYTES:-262144}
export IDLE_SECONDS SCALE_DOORS=${SCALE_DOORS:-500}

cmake --build "$BUILD" --target benchmarks

out="$BUILD/bench"
results="$out/results.jsonl"
mkdir -p "$out"
: >"$results"

echo "== key wait on the Linux services ($IDLE_SECONDS s each)"
"$BUILD/bench_idle_wait" "$IDLE_SECONDS"
echo "== a telnet caller's negotiation flood, never read ($FLOOD_SECONDS s)"
"$BUILD/bench_line_flood" "$FLOOD_SECONDS"
echo "== serial driver output"
"$BUILD/bench_serial_output" 16
echo "== the door, called"
"$BUILD/bench_door_call"
echo "== the door, watched"
"$BUILD/bench_watch_stall"
echo "== the toss of big packets, beside crashmail"
"$BUILD/bench_toss"
echo "== doors saving into one text folder at once (${SAVE_DOORS:-1000})"
"$BUILD/bench_save_storm"
echo "== the door directory on a network filesystem"
bench/netfs.sh "$BUILD/vexo" "$results" || echo "netfs bench: failed" >&2

# Instructions counted, not timed: the difference between a run that sends
# COST_BYTES and one that sends nothing, over the bytes, local copy included.
collected() {
  valgrind --tool=callgrind --toggle-collect='*CountedSend*' --callgrind-out-file=/dev/null \
    "$BUILD/bench_send_cost" "$1" "$2" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
echo "== instructions per byte (callgrind, $COST_BYTES bytes)"
if command -v valgrind >/dev/null; then
  for kind in sendtext showfile; do
    base=$(collected "$kind" 0)
    full=$(collected "$kind" "$COST_BYTES")
    per=$(awk -v a="$full" -v b="$base" -v n="$COST_BYTES" 'BEGIN { printf "%.1f", (a - b) / n }')
    echo "$kind: $per instructions per byte ($full for $COST_BYTES bytes, $base for none)"
    name=$([ "$kind" = sendtext ] && echo SendText || echo ShowFile)
    printf '{"bench":"send_cost","figure":"instructions per byte sent by %s (callgrind)","value":%s,"unit":"","reference":null,"reference_unit":"","ratio":null,"goal":"reported","met":true}\n' \
      "$name" "$per" >>"$results"
  done
else
  echo "valgrind is not installed (Debian package valgrind): no instruction counts" >&2
fi

cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
echo
echo "Benchmarks of $(date -u '+%Y-%m-%d %H:%M UTC'), ${cpu:-unknown processor}, $(nproc) processors"
echo
awk '
  function get(key,   m) {
    if (match($0, "\"" key "\":(\"[^\"]*\"|[^,}]*)")) {
      m = substr($0, RSTART + length(key) + 3, RLENGTH - length(key) - 3)
      gsub(/"/, "", m)
      return m
    }
    return ""
  }
  function num(v, unit) { return v == "" || v == "null" ? "-" : unit == "" ? sprintf("%.4g", v) : sprintf("%.4g %s", v, unit) }
  function row(figure, value, reference, ratio, goal, met) {
    printf "| %s | %s | %s | %s | %s | %s |\n", figure, value, reference, ratio, goal, met
  }
  BEGIN {
    print "| Figure | Measured | Reference (same run) | Ratio | Goal | Met |"
    print "|---|---|---|---|---|---|"
  }
  get("bench") == "idle_wait" {
    row("key wait, " get("wall_seconds") + 0 " s: processor time (share of a core)",
        sprintf("%.4g s (%.4f%%)", get("cpu_seconds_yield"), get("cpu_share_yield") * 100),
        sprintf("%.4g s without the yield", get("cpu_seconds_spin")),
        sprintf("%.3g", get("cpu_seconds_spin") > 0 ? get("cpu_seconds_yield") / get("cpu_seconds_spin") : 0),
        "share < 0.1%", get("met") == "true" ? "yes" : "NO")
    row("the door at its menu, socket caller, " sprintf("%.0f", get("wake_seconds")) " s: wake-ups a minute",
        sprintf("%.3g (%d context switches)", get("wakeups_per_minute"), get("wake_switches")),
        "-", "-", "at most 1", get("wakeups_met") == "true" ? "yes" : "NO")
  }
  get("bench") == "line_flood" {
    row("telnet negotiation flood never read, " sprintf("%.0f", get("wall_seconds")) " s: peak resident memory",
        sprintf("%.3g MiB (%.3g s of processor)", get("peak_rss_kib") / 1024, get("cpu_seconds")),
        "-", "-", "< 8 MiB", get("met") == "true" ? "yes" : "NO")
  }
  get("bench") == "serial_output" {
    row("serial driver, " get("line") ": writes per KiB, reads per ms",
        sprintf("%.3g, %.3g (%.3g ns/byte)", get("writes_per_kib"), get("reads_per_ms"), get("ns_per_byte")),
        "-", "-", "at most 1 each", get("met") == "true" ? "yes" : "NO")
  }
  # Every figure in the common shape.
  get("value") != "" {
    unit = get("unit")
    reference = get("reference") == "null" ? "-" : sprintf("%.4g %s", get("reference"), get("reference_unit"))
    ratio = get("ratio") == "null" ? "-" : sprintf("%.4g", get("ratio"))
    met = get("goal") == "reported" ? "-" : get("met") == "true" ? "yes" : "NO"
    row(get("figure"), num(get("value"), unit), reference, ratio, get("goal"), met)
  }
' "$results"
