#!/usr/bin/env bash
# A first cut, for trying bramwelder out: makes a scratch home with a generated
# recording shaped like the recording service's files and a cutlist for it,
# sets the folders up through bramwelder's own settings dialogue, cuts with the
# real tools and prints where the cut file is. Everything lives in the scratch
# home; your own settings file and folders are never touched.
#
#   scripts/demo.sh            # the binary from build/bramwelder
#   BRAMWELDER=/path/to/bramwelder DEMO_SECONDS=12 scripts/demo.sh
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
bramwelder="${BRAMWELDER:-$top/build/bramwelder}"
seconds="${DEMO_SECONDS:-60}"

if [ ! -x "$bramwelder" ]; then
  echo "bramwelder nicht gefunden: $bramwelder (zuerst bauen: cmake -S . -B build && cmake --build build)" >&2
  exit 1
fi
case "$seconds" in '' | *[!0-9]*) echo "DEMO_SECONDS muss eine Zahl sein" >&2; exit 1 ;; esac
if [ "$seconds" -lt 12 ]; then echo "DEMO_SECONDS muss mindestens 12 sein" >&2; exit 1; fi

home="$(mktemp -d "${TMPDIR:-/tmp}/bramwelder-demo.XXXXXX")"
log="$home/demo.log"
mkdir "$home/Downloads" "$home/otr"
# bramwelder sees only the scratch home.
run_bramwelder() { HOME="$home" "$bramwelder" "$@"; }

fail() {
  echo "$1" >&2
  echo "Protokoll: $log" >&2
  exit 1
}

echo "Demo-Verzeichnis: $home"

# The folders, through the folder step. At a first start bramwelder asks for
# them by itself when the default folders are missing, and "init paths" asks
# again; the same two answers serve both. Only then the run options: delete
# keys, shorten names, no preview, no player after the cut, 15 s window,
# mplayer, no conversion.
folders="$(printf '%s\n' "$home/Downloads" "$home/otr")"
printf '%s\n%s\n' "$folders" "$folders" | run_bramwelder init paths >"$log" 2>&1 || fail "Einstellungen fehlgeschlagen"
printf '%s\n' j j n n 15 3 n | run_bramwelder init options >>"$log" 2>&1 || fail "Einstellungen fehlgeschlagen"
# Never go on with folders outside the scratch home.
grep -qF "'folder_uncut_avis': '$home/otr/decoded'" "$home/.bramwelder.conf" || fail "Einstellungen nicht gespeichert"

# A recording as the service names them (title, date, time, channel, minutes),
# 720x576 with the wide-screen pixel shape, H.264 with a key frame every 2 s.
name="Demo_Film_26.12.17_20-15_ard_1_TVOON_DE.mpg.mp4"
recording="$home/otr/decoded/$name"
echo "Erzeuge Aufnahme ($seconds s): $name"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 -t "$seconds" \
  -vf setsar=64/45 -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 2 -g 50 -keyint_min 50 -sc_threshold 0 \
  -c:a aac "$recording" >>"$log" 2>&1 || fail "ffmpeg konnte die Aufnahme nicht erzeugen"

# Two parts to keep, a third of the recording each; the cut points lie off
# the key frames, so the cutter re-encodes around them and copies the rest.
start1=$((seconds / 12)) start2=$((seconds * 7 / 12)) length=$((seconds / 3))
cat >"$recording.cutlist" <<EOF
[General]
Application=bramwelder-demo
FramesPerSecond=25
NoOfCuts=2
ApplyToFile=$name

[Cut0]
Start=$start1.2
StartFrame=$((start1 * 25 + 5))
Duration=$length.0
DurationFrames=$((length * 25))

[Cut1]
Start=$start2.2
StartFrame=$((start2 * 25 + 5))
Duration=$length.0
DurationFrames=$((length * 25))

[Info]
Author=Demo
RatingByAuthor=5
ActualContent=
UserComment=Demo
SuggestedMovieName=
EOF

echo "Schneide mit: bramwelder cut"
echo
run_bramwelder cut 2>&1 | tee -a "$log" || fail "bramwelder cut fehlgeschlagen"

cut_file="$(find "$home/otr/cut" -name '*.mkv' -print -quit)"
[ -n "$cut_file" ] || fail "Keine geschnittene Datei entstanden"
echo "Geschnittene Datei: $cut_file"
echo "Aufnahme und Cutlist liegen jetzt im Papierkorb: $home/otr/trash"
echo "Zum Aufräumen: rm -r $home"
