#!/bin/sh
# Makes the fuzz targets' seeds in <folder>/<target>/: a few tiny recordings and
# the files read from them, made with the real tools, so no media is committed.
#   fuzz/make_seeds.sh <folder>
set -eu
out=${1:?folder}
rm -rf "$out"
mkdir -p "$out/made" "$out/coded_pictures" "$out/cut_census" "$out/piece_head" "$out/key_stream" \
         "$out/vop" "$out/picture_times" "$out/luma_reader" "$out/cutlist"
made=$out/made

ff() { ffmpeg -nostdin -v error -y "$@"; }
# Motion and grain, so that the encoders make P- and B-frames of some substance.
picture="testsrc2=size=64x48:rate=25:duration=0.6,noise=alls=20:allf=t"
sound="sine=frequency=440:sample_rate=48000:duration=0.6"

ff -f lavfi -i "$picture" -f lavfi -i "$sound" -c:v libx264 -preset veryfast -g 6 -bf 2 -c:a libmp3lame \
   "$made/h264.mp4"
ff -f lavfi -i "$picture" -c:v libx264 -preset veryfast -g 6 -bf 2 -flags +ildct+ilme -x264opts tff=1 \
   -aspect 4:3 "$made/interlaced.mkv"
ff -f lavfi -i "$picture" -f lavfi -i "$sound" -c:v mpeg4 -vtag XVID -bf 2 -g 6 -c:a libmp3lame "$made/mpeg4.avi"
ff -f lavfi -i "$picture" -c:v mpeg4 -bf 2 -g 6 -bsf:v mpeg4_unpack_bframes -f m4v "$made/mpeg4.m4v"
mkvmerge -q -o "$made/simple.mkv" "$made/h264.mp4"
mkvmerge -q --engage no_simpleblocks -o "$made/groups.mkv" "$made/h264.mp4"
mkvmerge -q -o "$made/mpeg4.mkv" "$made/mpeg4.avi"

cp "$made/h264.mp4" "$made/simple.mkv" "$made/mpeg4.avi" "$made/mpeg4.mkv" "$out/coded_pictures/"
cp "$made/simple.mkv" "$made/groups.mkv" "$made/mpeg4.mkv" "$out/cut_census/"
cp "$made/simple.mkv" "$made/interlaced.mkv" "$out/piece_head/"
ff -i "$made/simple.mkv" -map 0:v -c copy -bsf:v h264_mp4toannexb -f h264 "$out/key_stream/progressive.h264"
ff -i "$made/interlaced.mkv" -map 0:v -c copy -bsf:v h264_mp4toannexb -f h264 "$out/key_stream/interlaced.h264"
cp "$made/mpeg4.avi" "$made/mpeg4.m4v" "$out/vop/"
ffmsindex -c -f "$made/groups.mkv" "$made/groups.ffindex" >/dev/null 2>&1
cp "$made/groups.ffindex_track00.tc.txt" "$out/picture_times/groups.tc.txt"
ff -i "$made/interlaced.mkv" -vf extractplanes=y,format=gray -f yuv4mpegpipe "$out/luma_reader/grey.y4m"
printf '[General]\nApplyToFile=a.avi\nNoOfCuts=1\n[Cut0]\nStart=1.5\nDuration=2.25\nStartFrame=37\nDurationFrames=56\n' \
  >"$out/cutlist/one.cutlist"
rm -rf "$made"
