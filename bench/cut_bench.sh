#!/bin/bash
# Times `bramwelder cut` on a recording of TV length with four kept parts (8 cut
# points between key frames), in the default settings (single-threaded) and in
# parallel mode, against two references: a full x264 veryfast re-encode of the
# kept frames and an mkvmerge key-frame split and join. Checks every cut frame by
# frame: each picture carries its own frame number as a barcode, read back from
# the cut file and compared with the kept ranges. Counts the pictures the cut
# re-encoded, from the encoders' command lines. Prints the peak memory of the
# cut's whole process tree and of bramwelder alone, and the bytes read and
# written by each step of the cut (each child it starts, summed by step and tool)
# and by bramwelder itself, the totals also as multiples of the recording's and
# the cut file's sizes.
#
#   bench/cut_bench.sh [path/to/bramwelder] [path/to/other/bramwelder]
#
# With a second binary, both cut in every round, one right after the other (in
# turns: this one first in odd rounds, the other first in even ones), so that a
# machine whose speed drifts over minutes slows both alike; the figures of both
# and their difference are printed. Compare such alternated runs only: on a shared
# machine, or a virtual one whose host takes back the memory the guest frees (a
# write into such a page then costs a host page fault), a single time says little.
#
# Environment:
#   KIND        the recording (each made once, 25 fps, as the service names them):
#               h264 (default)   45 min 720p H.264 with B-frames, a key frame every 4 s, AAC (".mpg.mp4")
#               h264-open        the same with open GOPs: key frames without IDR, whose leading
#                                B-frames refer to the GOP before (x264's open-gop)
#               h264-open-250    open GOPs as x264 makes them by its defaults: a key frame every
#                                10 s (or at a scene cut), three B-frames
#               mpeg4            720x576 MPEG-4 ASP (DX50) without B-frames, GOP 250, MP3 (".mpg.avi")
#               mpeg4-bf-closed  the same with two B-frames and closed GOPs
#               mpeg4-bf-open    the same with two B-frames and open GOPs
#   BENCH_DIR   cache of the recordings and the reference times (default /tmp/bramwelder-bench)
#   MINUTES     length of the recording (default 45)
#   MODES       "default parallel" (default), one of them, or empty for the references alone
#   REPEAT      cuts per mode (default 1); the median time counts, the first cut is checked
#               and its bytes counted
#   CUTS        cut points (default 8: four kept parts); an even number, the kept parts spread
#               evenly over the recording
#   CORES       pins the cut (with every child) and both references to this many cores, the
#               first ones this script may use (default: all, unpinned)
#   SETS        for h264: "keyframes" (default): the H.264 parameter sets in front of every key frame, as
#               broadcasts carry them; "header": only in the MP4 header, as x264 writes an MP4
#   REMEASURE=1 times the x264 reference again instead of taking the cached figure
#   TRACE=1     prints the timeline of every child the cut starts (start, end, bytes, command)
set -euo pipefail

BIN=$(realpath "${1:-build/bramwelder}")
OTHER=${2:+$(realpath "$2")}
BENCH_DIR=$(realpath -m "${BENCH_DIR:-/tmp/bramwelder-bench}")
MINUTES=${MINUTES:-45}
MODES=${MODES-default parallel}
REPEAT=${REPEAT:-1}
FPS=25
frames=$((MINUTES * 60 * FPS))
KIND=${KIND:-h264}
SETS=${SETS:-keyframes}
CUTS=${CUTS:-8}
CORES=${CORES:-}
case $CUTS in
  *[!0-9]* | '' | 0) echo "CUTS: eine gerade Zahl von Schnittpunkten, mindestens 2"; exit 1 ;;
esac
((CUTS % 2 == 0)) || { echo "CUTS: eine gerade Zahl von Schnittpunkten, mindestens 2"; exit 1; }
case $KIND in
  h264) cache=$BENCH_DIR/${MINUTES}min; suffix=mpg.mp4; variant=$SETS ;;
  h264-open | h264-open-250) cache=$BENCH_DIR/${MINUTES}min-$KIND; suffix=mpg.mp4; variant=$SETS ;;
  mpeg4 | mpeg4-bf-closed | mpeg4-bf-open) cache=$BENCH_DIR/${MINUTES}min-$KIND; suffix=mpg.avi; variant=as-made ;;
  *) echo "KIND: h264, h264-open, h264-open-250, mpeg4, mpeg4-bf-closed oder mpeg4-bf-open"; exit 1 ;;
esac
name=Bench_26.12.17_20-15_ard_${MINUTES}_TVOON_DE.$suffix
made=$cache/$name
# The copy with its sets at every key frame has them also at those that are no IDR
# pictures (open GOPs), as broadcasts carry them; its folder is named for that.
folder=$variant
[ "$variant" = keyframes ] && folder=sets-at-keyframes
source=$cache/$folder/$name
mkdir -p "$cache/$folder"

# ---- the cores ------------------------------------------------------------------
# CORES=N: the first N of the cores this script may use; the cut and the references
# run under taskset on them, and each child inherits the mask.
pinned=()
cores_note="alle $(nproc) Kerne, nicht gebunden"
if [ -n "$CORES" ]; then
  case $CORES in *[!0-9]* | 0) echo "CORES: eine Zahl von Kernen, mindestens 1"; exit 1 ;; esac
  allowed=()
  IFS=, read -ra ranges_allowed <<<"$(taskset -pc $$ | sed 's/.*: *//')"
  for range in "${ranges_allowed[@]}"; do
    for ((core = ${range%-*}; core <= ${range#*-}; core++)); do allowed+=("$core"); done
  done
  if ((CORES > ${#allowed[@]})); then
    echo "CORES=$CORES: dieses Skript darf nur ${#allowed[@]} Kerne nutzen"; exit 1
  fi
  cpu_list=$(IFS=,; echo "${allowed[*]:0:CORES}")
  pinned=(taskset -c "$cpu_list")
  cores_note="$CORES Kerne ($cpu_list), Schnitt und Vergleiche darauf gebunden"
fi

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
  seconds=$((MINUTES * 60))
  beeps="aevalsrc='if(lt(mod(t,1),0.1),0.5*sin(2*PI*1000*t),0)':s=48000:c=stereo:d=$seconds"
  case $KIND in
    h264 | h264-open | h264-open-250)
      size=1280x720
      video=(-c:v libx264 -preset veryfast -b:v 3500k -maxrate 5000k -bufsize 10000k)
      case $KIND in
        h264-open-250) video+=(-g 250 -bf 3 -x264-params open-gop=1) ;;
        *) video+=(-g $((4 * FPS)) -keyint_min $((4 * FPS)) -sc_threshold 0 -bf 2) ;;
      esac
      [ "$KIND" = h264-open ] && video+=(-x264-params open-gop=1)
      sound=(-c:a aac -b:a 128k -movflags +faststart) ;;
    mpeg4*)
      size=720x576
      video=(-c:v mpeg4 -vtag DX50 -b:v 1800k -g 250 -sc_threshold 1000000000)
      case $KIND in
        mpeg4-bf-closed) video+=(-bf 2 -flags +cgop) ;;
        mpeg4-bf-open) video+=(-bf 2) ;;
      esac
      sound=(-c:a libmp3lame -b:a 128k) ;;
  esac
  echo "Aufnahme erzeugen (einmalig, in $cache): $MINUTES min $KIND $size ..."
  ffmpeg -nostdin -v error -y \
    -f lavfi -i "testsrc2=s=$size:r=$FPS:d=$seconds$(barcode),format=yuv420p" -f lavfi -i "$beeps" \
    "${video[@]}" "${sound[@]}" "$cache/making.${suffix##*.}"
  mv "$cache/making.${suffix##*.}" "$made"
fi
if [ ! -f "$source" ]; then
  case $variant in
    header | as-made) ln "$made" "$source" ;;
    keyframes) ffmpeg -nostdin -v error -y -i "$made" -map 0 -c copy -bsf:v h264_mp4toannexb,dump_extra=freq=keyframe \
                 -movflags +faststart "$cache/making.mp4" && mv "$cache/making.mp4" "$source" ;;
    *) echo "SETS: keyframes oder header"; exit 1 ;;
  esac
fi

# Kept parts like a broadcast between ad breaks: (first frame, frame after the last).
# Eight cut points as they have always been measured; any other count spreads its
# parts evenly, each from a tenth into its share of the recording to four fifths,
# moved by a few frames that differ from part to part, so that the cut points
# fall at different places in their GOPs.
if [ "$CUTS" = 8 ]; then
  parts=("$((frames / 30 + 37)) $((frames * 4 / 15 + 25))"
         "$((frames / 3 + 61)) $((frames * 11 / 20 + 13))"
         "$((frames * 3 / 5 + 83)) $((frames * 4 / 5 + 47))"
         "$((frames * 17 / 20 + 29)) $((frames * 39 / 40 + 7))")
else
  parts=()
  share=$((frames / (CUTS / 2)))
  shift_range=$((share / 10 < 97 ? share / 10 : 97))
  ((shift_range > 0)) || { echo "CUTS=$CUTS: zu viele Schnittpunkte für $MINUTES min"; exit 1; }
  for ((i = 0; i < CUTS / 2; i++)); do
    parts+=("$((i * share + share / 10 + (37 + 29 * i) % shift_range)) $((i * share + share * 4 / 5 + (13 + 41 * i) % shift_range))")
  done
fi
kept=0
for part in "${parts[@]}"; do read -r first after <<<"$part"; kept=$((kept + after - first)); done

write_cutlist() {
  local i=0 first after
  printf '[General]\nApplication=bramwelder\nNoOfCuts=%d\nApplyToFile=%s\n' "${#parts[@]}" "$name"
  printf '[Info]\nAuthor=bench\nRatingByAuthor=5\nUserComment=\nActualContent=0\nSuggestedMovieName=\n'
  for part in "${parts[@]}"; do
    read -r first after <<<"$part"
    printf '[Cut%d]\nStart=%s\nStartFrame=%d\nDuration=%s\nDurationFrames=%d\n' \
      "$i" "$(echo "scale=6; $first/$FPS" | bc)" "$first" "$(echo "scale=6; ($after-$first)/$FPS" | bc)" \
      "$((after - first))"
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

# ---- sync check ------------------------------------------------------------------
# Every whole second of the recording starts a beep of 0.1 s. Where each whole beep
# of a kept part begins in the cut, against the picture it belongs to: the beep's
# time after the first picture in the recording, moved to its part's place in the
# cut. Prints "ok N" with the largest deviation, or the beeps that are off by more
# than one audio frame.
beep_onsets() {  # seconds after the first picture: as shown, or in an AVI ("chunks") at its chunk's time
  local first
  if [ "${2:-}" = chunks ]; then
    first=$(ffprobe -v error -select_streams v:0 -read_intervals %+#1 -show_entries packet=dts_time \
      -of csv=p=0 "$1" | head -1)
  else
    # A decoder that holds pictures back gives the first one no time: it is shown a picture before the next.
    first=$(ffprobe -v error -select_streams v:0 -read_intervals %+#4 -show_entries frame=best_effort_timestamp_time \
      -of csv=p=0 "$1" | awk -v fps="$FPS" '$1 != "N/A" { printf "%.6f\n", $1 - (NR - 1) / fps; exit }')
  fi
  ffmpeg -nostdin -i "$1" -map 0:a:0 -af silencedetect=n=-20dB:d=0.05 -f null - 2>&1 |
    sed -n 's/.*silence_end: \([0-9.]*\).*/\1/p' | awk -v first="$first" '{ printf "%.4f\n", $1 - first }'
}
sync_check() {
  beep_onsets "$1" | python3 -c '
import bisect, sys
fps, frame, source, ranges = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], [tuple(map(int, r.split())) for r in sys.argv[4:]]
found = sorted(float(x) for x in sys.stdin.read().split())
expected, offset = [], 0.0
for a, b in ranges:
    begin, end = a / fps, b / fps
    expected += [offset + t - begin for t in map(float, open(source).read().split()) if t >= begin + 0.05 and t + 0.1 <= end]
    offset += (b - a) / fps
off, worst = [], 0.0
for e in expected:
    at = bisect.bisect_left(found, e)
    nearest = min(found[max(at - 1, 0):at + 1], key=lambda f: abs(f - e), default=1e9)
    worst = max(worst, abs(nearest - e))
    if abs(nearest - e) > frame + 0.002: off.append("%.3f (%+.0f ms)" % (e, 1000 * (nearest - e)))
print("ok %d, größte Abweichung %.0f ms" % (len(expected), 1000 * worst) if not off else
      "FEHLER: %d von %d Pieptönen mehr als ein Audioframe daneben, zuerst bei %s" % (len(off), len(expected), ", ".join(off[:3])))
' "$FPS" "$audio_frame" "$source_beeps" "${parts[@]}"
}

# Where the recording's own beeps begin, read once. An AVI holds no display
# times: its pictures belong at their chunks' times (decoders show them behind
# those by the pictures they hold back, and so do players a cut of them).
source_beeps=$cache/$folder/beeps.txt
meant=shown
case $source in *.avi) source_beeps=$cache/$folder/beeps-by-chunks.txt meant=chunks ;; esac
if [ ! -s "$source_beeps" ]; then
  echo "Pieptöne der Aufnahme lesen (einmalig) ..."
  beep_onsets "$source" "$meant" >"$source_beeps.making"
  mv "$source_beeps.making" "$source_beeps"
fi
case $suffix in *.avi) audio_frame=$(echo "1152 / 48000" | bc -l) ;; *) audio_frame=$(echo "1024 / 48000" | bc -l) ;; esac

# ---- meters ------------------------------------------------------------------------
# Built from bench/meter for this run. tree_meter starts the cut and watches its
# whole process tree every 10 ms: the largest sum of resident sizes, bramwelder's
# own peak, and at the end bramwelder's byte counters, which hold those of every
# child it waited for. Each tool the cut starts is a tool_meter in front of the
# real one, which appends to the trace: start, end, exit status, the tool's peak
# resident size (kB), its rchar, wchar, read_bytes, write_bytes and
# cancelled_write_bytes (-1 where the kernel does not give one), its command.
meter_sources=$(dirname "$(realpath "$0")")/meter
meters=$BENCH_DIR/meter
shims=$BENCH_DIR/shims
tracelog=$BENCH_DIR/trace.log
mkdir -p "$meters" "$shims"
cc -O2 -o "$meters/tree_meter" "$meter_sources/tree_meter.c"
for tool in mkvmerge x264 ffmpeg ffprobe ffmsindex mediainfo; do
  real=$(command -v "$tool") || continue
  cc -O2 -DTOOL_NAME="\"$tool\"" -DREAL_TOOL="\"$real\"" -DTRACE_LOG="\"$tracelog\"" \
    -o "$shims/$tool" "$meter_sources/tool_meter.c"
done
# Pictures re-encoded by the cut: the frame counts of its encoder runs.
encoded_pictures() {
  awk '$3 == "ffmpeg" || $3 == "x264" { for (i = 11; i < NF; i++) if ($i == "-vframes" || $i == "--frames") n += $(i + 1) }
       END { print n + 0 }' "$1"
}
# The most memory the children could have held at once: the peaks of those that ran
# at the same time, added (kB).
children_peak_bound() {
  awk '{ print $1, $5; print $2, -$5 }' "$1" | sort -n -k1,1 -k2,2nr |
    awk '{ held += $2; if (held > most) most = held } END { print most + 0 }'
}
# One line of a figures file of tree_meter.
figure() { awk -v name="$2" '$1 == name { print $2 }' "$1"; }

# ---- bytes by step ---------------------------------------------------------------
# Each child's step, from its command: the recording's analysis, the copied
# stretches, the re-encoded pieces, the join, and the decodes that check pictures
# and sound. bramwelder's own share is what its counters hold beyond those of its
# children (a few kB of each tool_meter's own start in it).
bytes_report() {  # TRACE FIGURES RECORDING_BYTES CUT_BYTES
  awk -v figures="$2" -v recording="$3" -v cut="$4" '
    function step(   i, format, out, copy) {
      if ($3 == "x264") return "Neukodierung"
      if ($3 == "mkvmerge") {
        for (i = 11; i < NF; i++) { if ($i == "--split") return "Kopie"; if ($i == "-o") out = $(i + 1) }
        return out ~ /\/cut\// ? "Join" : "Umverpacken"
      }
      if ($3 != "ffmpeg") return "Analyse"
      for (i = 11; i < NF; i++) {
        if ($i == "-f") format = $(i + 1)
        if ($i ~ /^-(c|codec|c:v|vcodec)$/ && $(i + 1) == "copy") copy = 1
      }
      if ($(NF - 1) == "-i") return "Analyse"  # no output: the header only
      if (format ~ /^(yuv4mpegpipe|rawvideo|framemd5|framecrc|null)$/) return "Bildprüfung"
      if (format ~ /^(s16le|f32le|wav)$/) return "Tonprüfung"
      if ($NF == "-") return "Analyse"
      return copy ? "Kopie" : "Neukodierung"
    }
    function pad(text, width,   bare, wide) {  # by characters, not bytes: awk may count UTF-8 bytes
      bare = text; wide = gsub(/[\200-\277]/, "", bare)
      return sprintf("%-" (width + wide) "s", text)
    }
    function row(name, tool, count, seconds, io, peak_kb) {
      printf "      %s %s %5s %7s %9s %11s %9s %9s %7s\n", pad(name, 12), pad(tool, 9), count, seconds, mb(io[1]), mb(io[2]),
        mb(io[3]), mb(io[4]), peak_kb == "" ? "" : sprintf("%.0f", peak_kb / 1000)
    }
    function mb(bytes) { return bytes < 0 ? "–" : sprintf("%.1f", bytes / 1e6) }
    function times(bytes, size) { return bytes < 0 || size <= 0 ? "–" : sprintf("%.2f", bytes / size) }
    function add(key, i, value) { if (value < 0) missing[key, i] = 1; else sum[key, i] += value }
    BEGIN {
      while ((getline line < figures) > 0) { split(line, f, " "); total[f[1]] = f[2] + 0 }
      split("rchar wchar read_bytes write_bytes cancelled_write_bytes", names, " ")
    }
    {
      key = step() "\t" $3
      if (!(key in runs)) order[++keys] = key
      runs[key]++; spent[key] += $2 - $1; if ($5 > peak[key]) peak[key] = $5
      for (i = 1; i <= 5; i++) { add(key, i, $(5 + i)); add("all", i, $(5 + i)) }
    }
    END {
      printf "      %s %s %5s %7s %9s %11s %9s %9s %7s\n", pad("Schritt", 12), pad("Werkzeug", 9), "Läufe", "Σ Zeit",
        "gelesen", "geschrieben", "Platte ←", "Platte →", "Spitze"
      for (k = 1; k <= keys; k++) {
        key = order[k]; split(key, part, "\t")
        for (i = 1; i <= 5; i++) shown[i] = (key, i) in missing ? -1 : sum[key, i]
        row(part[1], part[2], runs[key], sprintf("%.2f", spent[key]), shown, peak[key])
        count += runs[key]
      }
      for (i = 1; i <= 5; i++) {
        all[i] = total[names[i]] < 0 || ("all", i) in missing ? -1 : total[names[i]]
        own[i] = all[i] < 0 ? -1 : all[i] - sum["all", i]
      }
      row("bramwelder", "selbst", 1, "", own, total["own_hwm_kb"])
      row("Summe", "", count + 1, "", all, total["tree_peak_kb"])
      print "    (MB = 10^6 Bytes, Zeit in s. gelesen/geschrieben: rchar/wchar, alle Lese- und Schreibaufrufe, auch in und aus"
      print "    Pipes, etwa die dekodierten Bilder einer Prüfung, die bramwelder liest; Platte ←/→: read_bytes/write_bytes, was"
      print "    das Speichergerät dafür lesen oder schreiben soll; Spitze: residente Größe, die Summe über den Prozessbaum)"
      printf "    gelesen %s MB = %s × Aufnahme (%s MB), geschrieben %s MB = %s × Schnittdatei (%s MB)\n",
        mb(all[1]), times(all[1], recording), mb(recording), mb(all[2]), times(all[2], cut), mb(cut)
      printf "    Platte: gelesen %s MB = %s × Aufnahme, geschrieben %s MB = %s × Schnittdatei (davon vor dem Schreiben wieder gelöscht: %s MB)\n",
        mb(all[3]), times(all[3], recording), mb(all[4]), times(all[4], cut), mb(all[5])
    }' "$1"
}

# ---- one cut --------------------------------------------------------------------
declare -A cut_times cut_hwm cut_tree cut_tree_at cut_tree_bound cut_check cut_sync cut_encoded cut_size
# run_cut MODE ROUND [BINARY [LABEL]]: times are kept under LABEL (default: MODE).
run_cut() {
  local mode=$1 round=$2 bin=${3:-$BIN} label=${4:-$1} run=$BENCH_DIR/run-$1
  rm -rf "$run"
  local home=$run/home base=$run/otr
  mkdir -p "$home" "$base"/{decoded,cut,trash,converted,upload,tmp,mediathek} "$run/Downloads"
  ln "$source" "$base/decoded/$name" 2>/dev/null || cp "$source" "$base/decoded/$name"
  write_cutlist >"$base/decoded/$name.cutlist"
  # The defaults that a first start writes, with every folder below $base.
  HOME=$home "$bin" help </dev/null >/dev/null 2>&1 || true
  local conf=$home/.bramwelder.conf
  sed -i -e "s|/home/pi/otr|$base|g" -e "s|/home/pi/Downloads|$run/Downloads|g" \
    -e "s|'play_cut_videos': True|'play_cut_videos': False|" -e "s|'rename_cut': True|'rename_cut': False|" "$conf"
  [ "$mode" = parallel ] && sed -i -e "s|'single_threaded': True|'single_threaded': False|" \
    -e "s|'single_threaded_automatic': True|'single_threaded_automatic': False|" "$conf"
  grep -q "'single_threaded': $([ "$mode" = parallel ] && echo False || echo True)" "$conf" ||
    { echo "Einstellung single_threaded nicht gefunden in $conf"; exit 1; }

  local path=$shims:$PATH
  : >"$tracelog"
  echo "bramwelder cut ($label, $round/$REPEAT) ..."
  # Each cut starts on a settled disk: no earlier run's writes still going out.
  sync
  local t0 t1 figures=$run/figures
  t0=$(now)
  HOME=$home PATH=$path "$meters/tree_meter" "$figures" "${pinned[@]}" "$bin" cut </dev/null >"$run/cut.log" 2>&1 ||
    true
  t1=$(now)
  cut_times[$label]+="$(elapsed "$t0" "$t1") "
  local hwm tree bound
  hwm=$(figure "$figures" own_hwm_kb)
  tree=$(figure "$figures" tree_peak_kb)
  bound=$((hwm + $(children_peak_bound "$tracelog")))
  ((hwm > ${cut_hwm[$label]:-0})) && cut_hwm[$label]=$hwm
  if ((tree > ${cut_tree[$label]:-0})); then
    cut_tree[$label]=$tree cut_tree_at[$label]=$(figure "$figures" tree_peak_at)
  fi
  ((bound > ${cut_tree_bound[$label]:-0})) && cut_tree_bound[$label]=$bound
  local cut_file
  cut_file=$(find "$base/cut" -maxdepth 1 -name '*.mkv' | head -1)
  if [ -z "$cut_file" ]; then
    echo "Kein Schnitt entstanden:"; cat "$run/cut.log"; exit 1
  fi
  if [ "${TRACE:-0}" = 1 ]; then
    echo "Kinder des Schnitts ($label), Sekunden ab Start, MB gelesen/geschrieben (rchar/wchar):"
    sort -n "$tracelog" | awk -v t0="$t0" '{ printf "  %7.2f %7.2f %6.2f %8.1f %8.1f  %s", $1 - t0, $2 - t0, $2 - $1,
      $6 / 1e6, $7 / 1e6, $3; for (i = 11; i <= NF && i < 19; i++) printf " %s", $i; print "" }'
  fi
  if [ "$round" = 1 ]; then
    echo "Bild- und Tonprüfung ($label) ..."
    cut_check[$label]=$(frame_check "$cut_file")
    cut_sync[$label]=$(sync_check "$cut_file")
    cut_encoded[$label]=$(encoded_pictures "$tracelog")
    cut_size[$label]=$(stat -c %s "$cut_file")
    cp "$tracelog" "$BENCH_DIR/trace-$label.log"
    cp "$figures" "$BENCH_DIR/figures-$label"
  fi
  rm -rf "$run"
}

load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
for mode in $MODES; do
  for ((round = 1; round <= REPEAT; round++)); do
    if [ -z "$OTHER" ]; then run_cut "$mode" "$round"; continue; fi
    if ((round % 2)); then
      run_cut "$mode" "$round" "$BIN" "$mode"; run_cut "$mode" "$round" "$OTHER" "$mode-other"
    else
      run_cut "$mode" "$round" "$OTHER" "$mode-other"; run_cut "$mode" "$round" "$BIN" "$mode"
    fi
  done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# ---- references -------------------------------------------------------------------
echo "mkvmerge Key-Frame-Split und Join ..."
timecode() { printf '%02d:%02d:%09.6f' $(($1 / (3600 * FPS))) $(($1 / (60 * FPS) % 60)) "$(echo "scale=6; $(($1 % (60 * FPS))) / $FPS" | bc)"; }
ranges=""
for part in "${parts[@]}"; do read -r first after <<<"$part"; ranges+=",+$(timecode "$first")-$(timecode "$after")"; done
# Their files in this run's own folder: the recordings' folders may be shared with other runs.
scratch=$BENCH_DIR/reference
rm -rf "$scratch"
mkdir -p "$scratch"
sync
t0=$(now)
LC_ALL=C "${pinned[@]}" mkvmerge -q -o "$scratch/keyframes.mkv" --split "parts:${ranges#,+}" "$source" || [ $? -eq 1 ]
t1=$(now)
mkvmerge_time=$(elapsed "$t0" "$t1")
rm -f "$scratch/keyframes.mkv"

references=$cache/x264_reference
[ "$CUTS" = 8 ] || references+=-cuts$CUTS
[ -z "$CORES" ] || references+=-cores$CORES
if [ "${REMEASURE:-0}" = 1 ] || [ ! -s "$references" ]; then
  echo "x264 veryfast Neukodierung der behaltenen Bilder (einmalig, dann aus $references) ..."
  t0=$(now)
  n=0
  for part in "${parts[@]}"; do
    read -r first after <<<"$part"
    "${pinned[@]}" x264 --quiet --preset veryfast --demuxer ffms --index "$scratch/x264.index" --seek "$first" \
      --frames $((after - first)) -o "$scratch/full-$n.mkv" "$source" 2>/dev/null
    n=$((n + 1))
  done
  t1=$(now)
  elapsed "$t0" "$t1" >"$references.$$"
  mv "$references.$$" "$references"
fi
rm -rf "$scratch"
x264_time=$(cat "$references")

echo
case $KIND in
  h264) described="1280x720p25 H.264 (B-Frames, GOP 4 s, Parametersätze: $SETS), AAC" ;;
  h264-open) described="1280x720p25 H.264 (B-Frames, offene GOPs von 4 s ohne IDR, Parametersätze: $SETS), AAC" ;;
  h264-open-250) described="1280x720p25 H.264 (3 B-Frames, offene GOPs von 10 s ohne IDR, Parametersätze: $SETS), AAC" ;;
  mpeg4) described="720x576p25 MPEG-4 ASP (DX50, ohne B-Frames, GOP 250), MP3" ;;
  mpeg4-bf-closed) described="720x576p25 MPEG-4 ASP (DX50, 2 B-Frames, geschlossene GOPs von 250), MP3" ;;
  mpeg4-bf-open) described="720x576p25 MPEG-4 ASP (DX50, 2 B-Frames, offene GOPs von 250), MP3" ;;
esac
cut_points=$(( ${#parts[@]} * 2 ))
echo "Aufnahme: $MINUTES min $described; behalten: $kept Bilder in ${#parts[@]} Teilen ($cut_points Schnittpunkte)"
echo "Kerne: $cores_note"
echo "Last der Maschine: zu Beginn $load_at_start, beim Ende $(cut -d' ' -f1-3 /proc/loadavg) auf $(nproc) Kernen"
printf 'x264 veryfast Neukodierung:          %7.1f s\n' "$x264_time"
printf 'mkvmerge Key-Frame-Split und Join:   %7.1f s\n' "$mkvmerge_time"
report() {
  local label=$1 title=$2 time
  time=$(echo "${cut_times[$label]}" | median)
  printf 'bramwelder cut, %-19s  %7.1f s   %s der Neukodierung   %sx Split+Join   eigener Spitzenspeicher %s kB   Bilder: %s\n' \
    "$title:" "$time" "$(ratio "$time" "$x264_time")" "$(ratio "$time" "$mkvmerge_time")" "${cut_hwm[$label]}" \
    "${cut_check[$label]}"
  printf '    Ton: %s   neu kodiert: %s Bilder (%s je Schnittpunkt)\n' "${cut_sync[$label]}" "${cut_encoded[$label]}" \
    "$(( ${cut_encoded[$label]} / cut_points ))"
  if [ "$REPEAT" -gt 1 ]; then echo "    einzelne Zeiten: ${cut_times[$label]}"; fi
  printf '    Spitzenspeicher des Prozessbaums: %s MB (Summe der residenten Größen, alle 10 ms gemessen, bei %s s);' \
    "$((${cut_tree[$label]} / 1000))" "${cut_tree_at[$label]}"
  printf ' höchstens %s MB (die Spitzen gleichzeitig laufender Kinder und bramwelders addiert)\n' \
    "$((${cut_tree_bound[$label]} / 1000))"
  echo "    Bytes je Schritt (erster Schnitt):"
  bytes_report "$BENCH_DIR/trace-$label.log" "$BENCH_DIR/figures-$label" "$(stat -c %s "$source")" "${cut_size[$label]}"
}
for mode in $MODES; do
  if [ -z "$OTHER" ]; then report "$mode" "$mode"; continue; fi
  echo "$mode: $BIN gegen $OTHER"
  report "$mode" "$mode"
  report "$mode-other" "$mode, anderes"
  this=$(echo "${cut_times[$mode]}" | median)
  other=$(echo "${cut_times[$mode-other]}" | median)
  printf '    Unterschied: %+.1f %% (Median gegen Median)\n' "$(echo "scale=4; ($this / $other - 1) * 100" | bc)"
done
