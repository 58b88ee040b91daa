#!/bin/bash
# Times `bramwelder cut` on a recording of TV length (45 min 720p25 H.264 with
# B-frames, a key frame every 4 s, AAC sound, as the service's ".mpg.mp4") with
# four kept parts (8 cut points between key frames), in the default settings
# (single-threaded) and in parallel mode, against two references: a full x264
# veryfast re-encode of the kept frames and an mkvmerge key-frame split and join.
# Checks every cut frame by frame: each picture carries its own frame number as
# a barcode, read back from the cut file and compared with the kept ranges.
#
#   bench/cut_bench.sh [path/to/bramwelder]
#
# Environment:
#   BENCH_DIR   cache of the recording and the reference times (default /tmp/bramwelder-bench)
#   MINUTES     length of the recording (default 45)
#   MODES       "default parallel" (default), one of them, or empty for the references alone
#   REPEAT      cuts per mode (default 1); the median time counts, the first cut is checked
#   SETS        "keyframes" (default): the H.264 parameter sets in front of every key frame, as
#               broadcasts carry them; "header": only in the MP4 header, as x264 writes an MP4
#   REMEASURE=1 times the x264 reference again instead of taking the cached figure
#   HOST_PAGES=as-is  leaves a virtual machine's reporting of freed memory as it is (see below)
#   TRACE=1     logs every child the cut starts (start, end, command) and prints the timeline
set -euo pipefail

BIN=$(realpath "${1:-build/bramwelder}")
BENCH_DIR=$(realpath -m "${BENCH_DIR:-/tmp/bramwelder-bench}")
MINUTES=${MINUTES:-45}
MODES=${MODES-default parallel}
REPEAT=${REPEAT:-1}
FPS=25
frames=$((MINUTES * 60 * FPS))
cache=$BENCH_DIR/${MINUTES}min
SETS=${SETS:-keyframes}
name=Bench_26.12.17_20-15_ard_${MINUTES}_TVOON_DE.mpg.mp4
made=$cache/$name
source=$cache/$SETS/$name
mkdir -p "$cache/$SETS"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
ratio() { echo "scale=3; $1 / $2" | bc | sed 's/^\./0./'; }

# ---- the recording, made once -------------------------------------------------
BITS=17     # frame numbers up to 131071: 87 minutes
BAR=40      # each bit a 40x40 box in the top left corner
barcode() {
  local graph=",drawbox=x=0:y=0:w=$((BITS * BAR)):h=$BAR:color=black:t=fill" i
  for ((i = 0; i < BITS; i++)); do
    graph+=",drawbox=x=$((i * BAR)):y=0:w=$BAR:h=$BAR:color=white:t=fill:enable='mod(floor(n/$((1 << i))),2)'"
  done
  echo "$graph"
}
if [ ! -f "$made" ]; then
  echo "Aufnahme erzeugen (einmalig, in $cache): $MINUTES min 1280x720p25, H.264 mit B-Frames, GOP 4 s, AAC ..."
  seconds=$((MINUTES * 60))
  ffmpeg -nostdin -v error -y \
    -f lavfi -i "testsrc2=s=1280x720:r=$FPS:d=$seconds$(barcode),format=yuv420p" \
    -f lavfi -i "aevalsrc='if(lt(mod(t,1),0.1),0.5*sin(2*PI*1000*t),0)':s=48000:c=stereo:d=$seconds" \
    -c:v libx264 -preset veryfast -b:v 3500k -maxrate 5000k -bufsize 10000k \
    -g $((4 * FPS)) -keyint_min $((4 * FPS)) -sc_threshold 0 -bf 2 \
    -c:a aac -b:a 128k -movflags +faststart "$cache/making.mp4"
  mv "$cache/making.mp4" "$made"
fi
if [ ! -f "$source" ]; then
  case $SETS in
    header) ln "$made" "$source" ;;
    keyframes) ffmpeg -nostdin -v error -y -i "$made" -map 0 -c copy -bsf:v h264_mp4toannexb \
                 -movflags +faststart "$cache/making.mp4" && mv "$cache/making.mp4" "$source" ;;
    *) echo "SETS: keyframes oder header"; exit 1 ;;
  esac
fi

# Four kept parts like a broadcast between ad breaks: (first frame, frame after the last).
parts=("$((frames / 30 + 37)) $((frames * 4 / 15 + 25))"
       "$((frames / 3 + 61)) $((frames * 11 / 20 + 13))"
       "$((frames * 3 / 5 + 83)) $((frames * 4 / 5 + 47))"
       "$((frames * 17 / 20 + 29)) $((frames * 39 / 40 + 7))")
kept=0
for part in "${parts[@]}"; do set -- $part; kept=$((kept + $2 - $1)); done

write_cutlist() {
  local i=0
  printf '[General]\nApplication=bramwelder\nNoOfCuts=%d\nApplyToFile=%s\n' "${#parts[@]}" "$name"
  printf '[Info]\nAuthor=bench\nRatingByAuthor=5\nUserComment=\nActualContent=0\nSuggestedMovieName=\n'
  for part in "${parts[@]}"; do
    set -- $part
    printf '[Cut%d]\nStart=%s\nStartFrame=%d\nDuration=%s\nDurationFrames=%d\n' \
      "$i" "$(echo "scale=6; $1/$FPS" | bc)" "$1" "$(echo "scale=6; ($2-$1)/$FPS" | bc)" "$(($2 - $1))"
    i=$((i + 1))
  done
}

# ---- frame check ----------------------------------------------------------------
# Reads the barcode of every picture of the cut file and compares the numbers
# with the kept ranges, in order. Prints "ok N" or where it first differs.
frame_check() {
  ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -fps_mode passthrough \
    -vf "crop=$((BITS * BAR)):$BAR:0:0,scale=$BITS:1:flags=area" -f rawvideo -pix_fmt gray - |
    python3 -c '
import sys
bits, ranges = int(sys.argv[1]), [tuple(map(int, r.split())) for r in sys.argv[2:]]
expected = [n for a, b in ranges for n in range(a, b)]
raw = sys.stdin.buffer.read()
got = [sum(1 << i for i in range(bits) if raw[at + i] > 128) for at in range(0, len(raw) - bits + 1, bits)]
if got == expected:
    print("ok", len(got))
else:
    first = next((i for i, (g, e) in enumerate(zip(got, expected)) if g != e), min(len(got), len(expected)))
    print("FEHLER: %d Bilder statt %d, erste Abweichung an Position %d: %s statt %s" % (len(got), len(expected),
          first, got[first:first + 5], expected[first:first + 5]))
' "$BITS" "${parts[@]}"
}

# ---- bramwelder's own peak memory ------------------------------------------------
# A preloaded library reads VmHWM (the peak resident size of this process alone;
# children have their own) from /proc/self/status when bramwelder exits; it takes
# itself out of the environment at start, so no child carries it.
hwm_lib=$BENCH_DIR/own_hwm.so
if [ ! -f "$hwm_lib" ]; then
  cat >"$BENCH_DIR/own_hwm.c" <<'EOF'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
static char target[4096];
__attribute__((constructor)) static void begin(void) {
  const char* file = getenv("BENCH_HWM_FILE");
  if (file) strncpy(target, file, sizeof target - 1);
  unsetenv("BENCH_HWM_FILE");
  unsetenv("LD_PRELOAD");
}
__attribute__((destructor)) static void end(void) {
  if (!target[0]) return;
  FILE* status = fopen("/proc/self/status", "r");
  FILE* out = fopen(target, "w");
  char line[256];
  while (status && out && fgets(line, sizeof line, status))
    if (strncmp(line, "VmHWM:", 6) == 0) fputs(line + 6, out);
  if (status) fclose(status);
  if (out) fclose(out);
}
EOF
  cc -shared -fPIC -O2 -o "$hwm_lib" "$BENCH_DIR/own_hwm.c"
fi

# ---- tool shims for TRACE=1 -------------------------------------------------------
shims=$BENCH_DIR/shims
tracelog=$BENCH_DIR/trace.log
if [ "${TRACE:-0}" = 1 ]; then
  mkdir -p "$shims"
  for tool in mkvmerge x264 ffmpeg ffprobe ffmsindex mediainfo; do
    real=$(command -v "$tool")
    cat >"$shims/$tool" <<EOF
#!/bin/bash
s=\$(date +%s.%N); "$real" "\$@"; rc=\$?; e=\$(date +%s.%N)
echo "\$s \$e $tool \$(printf '%q ' "\$@")" >>"$tracelog"
exit \$rc
EOF
    chmod +x "$shims/$tool"
  done
fi

# ---- the host's page faults ---------------------------------------------------------
# Some virtual machines report the memory the guest frees back to their host, which
# takes it away; the next write into such a page costs a host page fault. A 1 GB copy
# then takes 0.4 s or 8 s depending on what ran before, and a cut, which writes about
# twice the kept video (copied stretches, then the join), would be timed by its host.
# Where the guest kernel offers it and we are root, freed memory is reported only
# after five minutes while the bench runs (restored at the end) and 3 GB are written
# once so that the timed runs find pages the host has backed. HOST_PAGES=as-is leaves
# the machine as it is.
reporting=/sys/module/page_reporting/parameters/min_free_ms
host_pages_note="wie die Maschine sie hat"
if [ "${HOST_PAGES:-held}" != as-is ] && [ -w "$reporting" ]; then
  reporting_before=$(cat "$reporting")
  trap 'echo "$reporting_before" >"$reporting"' EXIT
  echo 300000 >"$reporting"
  dd if=/dev/zero of="$BENCH_DIR/warm" bs=1M count=3000 status=none
  rm -f "$BENCH_DIR/warm"
  host_pages_note="freigegebener Speicher erst nach 300 s an den Host gemeldet (sonst nach $reporting_before ms)"
fi

# ---- one cut --------------------------------------------------------------------
declare -A cut_times cut_hwm cut_check
run_cut() {
  local mode=$1 round=$2 run=$BENCH_DIR/run-$1
  rm -rf "$run"
  local home=$run/home base=$run/otr
  mkdir -p "$home" "$base"/{decoded,cut,trash,converted,upload,tmp,mediathek} "$run/Downloads"
  ln "$source" "$base/decoded/$name" 2>/dev/null || cp "$source" "$base/decoded/$name"
  write_cutlist >"$base/decoded/$name.cutlist"
  # The defaults that a first start writes, with every folder below $base.
  HOME=$home "$BIN" help </dev/null >/dev/null 2>&1 || true
  local conf=$home/.bramwelder.conf
  sed -i -e "s|/home/pi/otr|$base|g" -e "s|/home/pi/Downloads|$run/Downloads|g" \
    -e "s|'play_cut_videos': True|'play_cut_videos': False|" -e "s|'rename_cut': True|'rename_cut': False|" "$conf"
  [ "$mode" = parallel ] && sed -i -e "s|'single_threaded': True|'single_threaded': False|" \
    -e "s|'single_threaded_automatic': True|'single_threaded_automatic': False|" "$conf"
  grep -q "'single_threaded': $([ "$mode" = parallel ] && echo False || echo True)" "$conf" ||
    { echo "Einstellung single_threaded nicht gefunden in $conf"; exit 1; }

  local path=$PATH
  [ "${TRACE:-0}" = 1 ] && { path=$shims:$PATH; : >"$tracelog"; }
  echo "bramwelder cut ($mode, $round/$REPEAT) ..."
  # Each cut starts on a settled disk: no earlier run's writes still going out.
  sync
  local t0 t1 pid polled=0 hwm
  t0=$(now)
  HOME=$home PATH=$path LD_PRELOAD=$hwm_lib BENCH_HWM_FILE=$run/hwm "$BIN" cut </dev/null >"$run/cut.log" 2>&1 &
  pid=$!
  # Polled as well, in case the process ends without running its exit handlers.
  while kill -0 "$pid" 2>/dev/null; do
    hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$hwm" ] && [ "$hwm" -gt "$polled" ] && polled=$hwm
    sleep 0.05
  done
  wait "$pid" || true
  t1=$(now)
  cut_times[$mode]+="$(elapsed "$t0" "$t1") "
  hwm=$([ -s "$run/hwm" ] && awk '{print $1}' "$run/hwm" || echo "$polled")
  [ "$hwm" -gt "${cut_hwm[$mode]:-0}" ] && cut_hwm[$mode]=$hwm
  local cut_file
  cut_file=$(ls "$base"/cut/*.mkv 2>/dev/null | head -1 || true)
  if [ -z "$cut_file" ]; then
    echo "Kein Schnitt entstanden:"; cat "$run/cut.log"; exit 1
  fi
  if [ "${TRACE:-0}" = 1 ]; then
    echo "Kinder des Schnitts ($mode), Sekunden ab Start:"
    sort -n "$tracelog" | awk -v t0="$t0" '{ printf "  %7.2f %7.2f %6.2f  %s", $1 - t0, $2 - t0, $2 - $1, $3;
      for (i = 4; i <= NF && i < 12; i++) printf " %s", $i; print "" }'
  fi
  if [ "$round" = 1 ]; then
    echo "Bildprüfung ($mode) ..."
    cut_check[$mode]=$(frame_check "$cut_file")
  fi
  rm -rf "$run"
}

for mode in $MODES; do
  for ((round = 1; round <= REPEAT; round++)); do run_cut "$mode" "$round"; done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# ---- references -------------------------------------------------------------------
echo "mkvmerge Key-Frame-Split und Join ..."
timecode() { printf '%02d:%02d:%09.6f' $(($1 / (3600 * FPS))) $(($1 / (60 * FPS) % 60)) "$(echo "scale=6; $(($1 % (60 * FPS))) / $FPS" | bc)"; }
ranges=""
for part in "${parts[@]}"; do set -- $part; ranges+=",+$(timecode "$1")-$(timecode "$2")"; done
sync
t0=$(now)
LC_ALL=C mkvmerge -q -o "$cache/keyframes.mkv" --split "parts:${ranges#,+}" "$source" || [ $? -eq 1 ]
t1=$(now)
mkvmerge_time=$(elapsed "$t0" "$t1")
rm -f "$cache/keyframes.mkv"

references=$cache/x264_reference
if [ "${REMEASURE:-0}" = 1 ] || [ ! -s "$references" ]; then
  echo "x264 veryfast Neukodierung der behaltenen Bilder (einmalig, dann aus $references) ..."
  t0=$(now)
  n=0
  for part in "${parts[@]}"; do
    set -- $part
    x264 --quiet --preset veryfast --demuxer ffms --index "$cache/x264.index" --seek "$1" --frames $(($2 - $1)) \
      -o "$cache/full-$n.mkv" "$source" 2>/dev/null
    n=$((n + 1))
  done
  t1=$(now)
  elapsed "$t0" "$t1" >"$references"
  rm -f "$cache"/full-*.mkv "$cache/x264.index"
fi
x264_time=$(cat "$references")

echo
echo "Aufnahme: $MINUTES min 1280x720p25 H.264 (B-Frames, GOP 4 s, Parametersätze: $SETS), AAC; behalten: $kept Bilder in ${#parts[@]} Teilen ($(( ${#parts[@]} * 2 )) Schnittpunkte)"
echo "Seiten des Hosts: $host_pages_note"
echo "Last der Maschine beim Ende: $(cut -d' ' -f1-3 /proc/loadavg) auf $(nproc) Kernen"
printf 'x264 veryfast Neukodierung:          %7.1f s\n' "$x264_time"
printf 'mkvmerge Key-Frame-Split und Join:   %7.1f s\n' "$mkvmerge_time"
for mode in $MODES; do
  time=$(echo "${cut_times[$mode]}" | median)
  printf 'bramwelder cut, %-9s            %7.1f s   %s der Neukodierung   %sx Split+Join   eigener Spitzenspeicher %s kB   Bilder: %s\n' \
    "$mode:" "$time" "$(ratio "$time" "$x264_time")" "$(ratio "$time" "$mkvmerge_time")" "${cut_hwm[$mode]}" \
    "${cut_check[$mode]}"
  if [ "$REPEAT" -gt 1 ]; then echo "    einzelne Zeiten: ${cut_times[$mode]}"; fi
done
