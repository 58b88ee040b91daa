#!/bin/bash
# Times the folder listing's pairing of recordings with cutlists: `bramwelder
# cutsel` (which lists the uncut folder twice, for cut points and for cutlists,
# and then asks for a number) on an uncut folder of COUNT recordings, each with
# a cutlist made for another file of the same broadcast (the HQ cutlist of a
# plain recording), so every recording is paired through its broadcast prefix.
# Prints the processor time of the run and a checksum of the numbered list.
#
#   bench/pairing_bench.sh [path/to/bramwelder [path/to/reference-bramwelder]]
#
# With a reference binary both are timed on the same folder and their lists
# compared (e.g. a build of main before a change).
#
# Environment:
#   BENCH_DIR   where the scratch home is made (default /tmp/bramwelder-pairing-bench)
#   COUNT       recordings in the folder (default 20000)
#   REPEAT      runs per binary (default 3); the median counts
set -euo pipefail

BIN=$(realpath "${1:-build/bramwelder}")
REFERENCE=${2:+$(realpath "$2")}
BENCH_DIR=$(realpath -m "${BENCH_DIR:-/tmp/bramwelder-pairing-bench}")
COUNT=${COUNT:-20000}
REPEAT=${REPEAT:-3}

home=$BENCH_DIR/home-$COUNT
uncut=$home/otr/decoded
if [ ! -f "$home/ready" ]; then
  echo "Ordner mit $COUNT Aufnahmen erzeugen (einmalig, in $home) ..."
  rm -rf "$home"
  mkdir -p "$home/Downloads" "$home/otr"
  folders="$(printf '%s\n' "$home/Downloads" "$home/otr")"
  printf '%s\n%s\n' "$folders" "$folders" | HOME="$home" "$BIN" init paths >/dev/null
  (
    cd "$uncut"
    for ((i = 0; i < COUNT; i++)); do
      name=$(printf 'Sendung_%05d_24.01.%02d_20-15_ard_90_TVOON_DE.mpg' "$i" $((i % 28 + 1)))
      : >"$name.avi"
      : >"$name.HQ.avi.cutlist"
    done
  )
  touch "$home/ready"
fi

# Processor time (user + system, seconds) of one `cutsel` run; its list goes to $2.
cpu_time() {
  local bin=$1 list=$2 TIMEFORMAT='%U %S' used
  used=$( { time HOME="$home" "$bin" cutsel </dev/null >"$list" 2>/dev/null; } 2>&1 )
  echo "$used" | awk '{printf "%.2f\n", $1 + $2}'
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

measure() {
  local bin=$1 label=$2 times=() run
  for ((run = 0; run < REPEAT; run++)); do times+=("$(cpu_time "$bin" "$BENCH_DIR/list-$label")"); done
  local lines
  lines=$(grep -c '^(' "$BENCH_DIR/list-$label" || true)
  printf '%-10s %6s s Prozessorzeit (Median aus %s: %s), %s Einträge, Prüfsumme %s\n' "$label" \
    "$(printf '%s\n' "${times[@]}" | median)" "$REPEAT" "${times[*]}" "$lines" \
    "$(sha256sum <"$BENCH_DIR/list-$label" | cut -c1-16)"
}

echo "cutsel über $COUNT Aufnahmen mit Cutlists einer anderen Datei derselben Sendung:"
measure "$BIN" bramwelder
if [ -n "$REFERENCE" ]; then
  measure "$REFERENCE" referenz
  if cmp -s "$BENCH_DIR/list-bramwelder" "$BENCH_DIR/list-referenz"; then
    echo "Listen gleich."
  else
    echo "Listen VERSCHIEDEN." >&2
    exit 1
  fi
fi
