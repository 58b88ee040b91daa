#pragma once
// Small recordings made at test time with the real ffmpeg, shaped like the
// service's: 720x576 with the PAL wide-screen pixel shape, H.264 with
// B-frames and a key frame every two seconds (50 frames at 25 fps), a tone.
#include <string>
#include <vector>

namespace bw::test {

// `audio_codec` e.g. "ac3", "aac", "libmp3lame"; `container` e.g. "mp4",
// "avi", or empty to take it from the name. Fails the calling test on error.
void make_tv_recording(const std::string& path, const std::string& audio_codec = "ac3",
                       const std::string& container = "", int seconds = 12);
// The same picture as MPEG-4 Part 2 in an AVI with MP3 sound, as the plain ".avi" recordings come.
void make_mpeg4_avi_recording(const std::string& path, int seconds = 12);
// A separate AC3 sound file of `seconds` length.
void make_ac3_track(const std::string& path, int seconds = 12);

// Sets the start field of the first sound stream header of an AVI: the sound
// then begins `start` of its own units (scale/rate of that header) behind the
// picture, as some AVI writers store a sound delay. Fails the calling test on error.
void set_avi_sound_start(const std::string& path, unsigned start);

// A recording whose every frame shows its own number as a barcode (of 12
// bits: frame 4096 shows 0 again), 180x96 at `rate` frames a second ("25",
// "30000/1001") with a tenth of a second of beep at every whole second; `sar`
// as ffmpeg's setsar takes it ("1", "64/45"), `codec_words` the output options.
// `sound_seconds`: where the sound ends, when before the picture.
void make_numbered_recording(const std::string& path, const std::string& sar,
                             const std::vector<std::string>& codec_words, int seconds = 12,
                             const std::string& rate = "25", double sound_seconds = -1);
// Content that gives an encoder real work, as broadcasts do: a fractal zoom,
// cellular automata and film grain at 352x192, 25 fps, cut hard from one to the
// next, its frame number as a barcode in a band at the top left (read by
// frame_numbers), a beep at every whole second, H.264 by libx264 "faster" with
// open GOPs (key frames every 100 pictures and at scene cuts, no IDR but the
// first, three B-frames as a pyramid) and AAC in an MP4.
// `takes`: long takes put key frames inside them (every 100 pictures) whose
// leading pictures refer to the GOP before; short ones put every key frame on a cut.
enum class Takes { long_takes, short_takes };
// Open GOPs as broadcasters use them, or closed ones: every key frame an IDR picture.
enum class Gops { open, closed };
// How it is stored, as the service's formats come: that H.264 with AAC in an
// MP4 (and there with an AC3 track too, starting 0.114 s behind the AAC, as HD
// recordings carry both), or with MP3 in an AVI (HQ); Xvid with two B-frames (key frames every 300
// pictures and at scene cuts) and MP3 in an AVI as ffmpeg writes it, packed or
// unpacked, but for the empty chunks it leaves for the encoder's delay; or as
// DivX whose encoder used no B-frame in the first 350 pictures and packed ones
// behind; in all of them picture k is in chunk k.
enum class Encoding { h264_mp4, h264_mp4_aac_and_later_ac3, h264_avi, xvid_packed, xvid_unpacked, bframes_later };
void make_natural_recording(const std::string& path, Takes takes, int seconds = 40, Gops gops = Gops::open,
                            Encoding encoding = Encoding::h264_mp4);
// The numbered recording as MPEG-4 with B-frames in an AVI, packed as some
// writers store them: every video chunk k holds picture k, a B-frame packed
// behind the reference picture that follows it, in the chunk before that
// picture's placeholder (a not-coded picture), and no empty chunk at the start
// for the encoder's delay. MP3 sound. Fails the calling test on error.
void make_packed_bframes_avi(const std::string& path, int seconds = 12);
// The beeps alone, as an ffmpeg lavfi source graph.
std::string beep_source(double seconds = 12);
// H.264 with B-frames and a key frame every 50 frames, as the service sends it.
extern const std::vector<std::string> H264_WITH_BFRAMES;
// The frame numbers read back from the barcodes of the first video stream, in
// the band at its top left (empty when ffmpeg cannot read the file).
std::vector<int> frame_numbers(const std::string& path);

// What ffprobe reads back: the duration in seconds (-1 on failure), and the
// frames of the first video stream counted by decoding (-1 on failure).
double probe_duration(const std::string& path);
long count_video_frames(const std::string& path);
// The sound streams ffprobe finds (-1 on failure).
int audio_stream_count(const std::string& path);

// The natural content (short takes) at `size` ("1280x720") and `rate` ("50") frames a second, H.264 by
// libx264 "faster" with `x264_words` added ("-g", "12", ...), with AAC beeps or without sound, in an MP4.
void make_natural_h264(const std::string& path, const std::string& size, const std::string& rate, int seconds,
                       const std::vector<std::string>& x264_words, bool with_sound);

// The natural content's long takes with periodic intra refresh, as some encoders
// stream them: one IDR picture at the start, then a recovery point on a P-picture
// every 100 pictures whose pictures are whole only a column sweep later
// (libx264 "intra-refresh", with B-frames), AAC in an MP4. `idr_at_scene_cuts`:
// an IDR picture at every cut between takes too, the refresh counted on from there.
void make_intra_refresh_recording(const std::string& path, int seconds = 24, bool idr_at_scene_cuts = false);

}  // namespace bw::test

namespace bw::test {

// The long takes as Xvid with two B-frames in an AVI as
// ffmpeg writes it (as Encoding::xvid_packed), with further words for libxvid:
// its MPEG quantiser ("-mpeg_quant", "1"), quarter-pel ("-flags", "+qpel"),
// global motion compensation ("-gmc", "1") or a DivX fourcc ("-vtag", "DX50").
void make_natural_xvid(const std::string& path, const std::vector<std::string>& tools, int seconds = 40);

// The natural content, 500 pictures (20 s), as an HQ recording (H.264 with closed
// GOPs and MP3 in an AVI) whose picture shape switches as SD channels switch it
// between programmes and adverts: pictures 0-149 4:3 (SAR 16:15), 150-349 16:9
// (SAR 64:45), 350-499 4:3 again, each stretch beginning at an IDR picture with
// its own SPS.
void make_aspect_switching_hq_avi(const std::string& path);
// The natural content, 500 pictures, as an HQ recording coded interlaced (MBAFF,
// top field first), as SD broadcasts are.
void make_interlaced_hq_avi(const std::string& path);

// What a cut refused by its checks adds to its finding, for a recording at `recording`
// (whose folder keeps it and its cutlist).
std::string refused_cut_note(const std::string& recording);

// `source` (H.264 in an MP4) copied to the MP4 `path` with its parameter sets in
// front of every key frame, as broadcasts carry them, also where it is no IDR picture.
void with_sets_at_every_key_frame(const std::string& source, const std::string& path);

// Open-GOP H.264 in an MP4 with its sets in the header only (as x264 writes it), 8 seconds,
// cut off mid-GOP as a recording begins that started late: its first two packets are
// pictures in front of its first key frame, which shows picture 0 at 0.2 s. Key frames at
// pictures 0, 50, 75 (the only IDR picture), 125 and 175.
void make_cut_off_open_gop_mp4(const std::string& path);

}  // namespace bw::test
