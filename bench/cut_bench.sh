#!/bin/bash
# Times one smart cut of a generated 720p recording against a plain mkvmerge
# key-frame split and join of the same parts and a full x264 re-encode of them.
# Run by hand: bench/cut_bench.sh [path/to/bramwelder]   (MINUTES=3, SINGLE=0)
set -euo pipefail

BIN=$(realpath "${1:-build/bramwelder}")
MINUTES=${MINUTES:-3}
SINGLE=${SINGLE:-0}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

home=$WORK/home
base=$WORK/otr
mkdir -p "$home" "$base"/{decoded,cut,trash,converted,upload,tmp,mediathek} "$WORK/Downloads"
name=Bench_TVOON_DE.mpg.HQ.avi
src=$base/decoded/$name
ac3=$base/decoded/Bench_TVOON_DE.mpg.HD.ac3
seconds=$((MINUTES * 60))

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }

echo "Aufnahme erzeugen: ${MINUTES} min, 1280x720, H.264 mit B-Frames, MP3 und AC3 ..."
beep="aevalsrc='if(lt(mod(t,1),0.1),0.5*sin(2*PI*1000*t),0)':s=48000:c=stereo:d=$seconds"
ffmpeg -v error -y -f lavfi -i "testsrc2=s=1280x720:r=25:d=$seconds" -f lavfi -i "$beep" \
  -c:v libx264 -preset veryfast -g 125 -keyint_min 125 -sc_threshold 0 -bf 2 -pix_fmt yuv420p \
  -c:a libmp3lame -b:a 128k "$src"
ffmpeg -v error -y -f lavfi -i "$beep" -c:a ac3 -b:a 192k "$ac3"

# Settings: the defaults that a first start writes, with every folder below $base.
HOME=$home "$BIN" help </dev/null >/dev/null 2>&1 || true
conf=$home/.bramwelder.conf
sed -i -e "s|/home/pi/otr|$base|g" -e "s|/home/pi/Downloads|$WORK/Downloads|g" \
  -e "s|'play_cut_videos': True|'play_cut_videos': False|" -e "s|'rename_cut': True|'rename_cut': False|" "$conf"
[ "$SINGLE" = 1 ] || sed -i "s|'single_threaded': True|'single_threaded': False|" "$conf"

# Three parts whose cut points lie between key frames (every 5 s): (start frame, frames),
# spread over the recording.
f=$((seconds * 25))
parts=("$((f / 20 + 13)) $((f / 5))" "$((f * 7 / 20 + 7)) $((f / 4))" "$((f * 13 / 20 + 3)) $((f / 5))")
{
  printf '[General]\nApplication=bramwelder\nNoOfCuts=%d\nApplyToFile=%s\n' "${#parts[@]}" "$name"
  printf '[Info]\nAuthor=bench\nRatingByAuthor=5\nUserComment=\nActualContent=0\nSuggestedMovieName=\n'
  i=0
  for part in "${parts[@]}"; do
    set -- $part
    printf '[Cut%d]\nStart=%s\nStartFrame=%d\nDuration=%s\nDurationFrames=%d\n' \
      "$i" "$(echo "scale=6; $1/25" | bc)" "$1" "$(echo "scale=6; $2/25" | bc)" "$2"
    i=$((i + 1))
  done
} >"$src.cutlist"

echo "bramwelder cut ..."
t0=$(now)
HOME=$home "$BIN" cut </dev/null >"$WORK/cut.log" 2>&1 &
pid=$!
peak=0
while kill -0 "$pid" 2>/dev/null; do
  hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
  sleep 0.05
done
wait "$pid" || true
t1=$(now)
cut_file=$(ls "$base"/cut/*.mkv 2>/dev/null | head -1 || true)
if [ -z "$cut_file" ]; then
  echo "Kein Schnitt entstanden:"; cat "$WORK/cut.log"; exit 1
fi
mv "$base/trash/$name" "$src" 2>/dev/null || true
mv "$base/trash/$(basename "$ac3")" "$ac3" 2>/dev/null || true

echo "mkvmerge Key-Frame-Split und Join ..."
timecode() { printf '%02d:%02d:%09.6f' $(($1 / 90000)) $(($1 / 1500 % 60)) "$(echo "scale=6; $(($1 % 1500)) / 25" | bc)"; }
ranges=""
for part in "${parts[@]}"; do
  set -- $part
  ranges="$ranges,+$(timecode "$1")-$(timecode $(($1 + $2)))"
done
t2=$(now)
LC_ALL=C mkvmerge -q -o "$WORK/keyframes.mkv" --split "parts:${ranges#,+}" "$src" "$ac3" || [ $? -eq 1 ]
t3=$(now)

echo "x264 Neukodierung der behaltenen Teile ..."
t4=$(now)
n=0
for part in "${parts[@]}"; do
  set -- $part
  x264 --quiet --tune film --direct auto --force-cfr --rc-lookahead 60 --b-adapt 2 --aq-mode 2 --weightp 0 \
    --demuxer ffms --index "$WORK/x264.index" --seek "$1" --frames "$2" -o "$WORK/full-$n.mkv" "$src" 2>/dev/null
  n=$((n + 1))
done
t5=$(now)

kept=0
for part in "${parts[@]}"; do set -- $part; kept=$((kept + $2)); done
echo
echo "Aufnahme: ${MINUTES} min 720p, behalten: $kept Frames in ${#parts[@]} Teilen, Modus: $([ "$SINGLE" = 1 ] && echo single-threaded || echo parallel)"
printf 'bramwelder cut (smart):             %6.1f s\n' "$(elapsed "$t0" "$t1")"
printf 'mkvmerge Split+Join (Key-Frames):   %6.1f s\n' "$(elapsed "$t2" "$t3")"
printf 'x264 Neukodierung der Teile:        %6.1f s\n' "$(elapsed "$t4" "$t5")"
printf 'bramwelder Spitzenspeicher (VmHWM): %6d kB\n' "$peak"
