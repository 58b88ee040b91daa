#pragma once
// What a recording's structure asks of the cut before it can be frame-exact:
// sound that starts apart from the picture where mkvmerge does not see it,
// B-frames that re-encoded pieces have to match, and key frames whose leading pictures
// belong to the GOP before (open GOPs). Every reading comes from ffprobe or
// ffmpeg; the parsing of their reports is separate and pure.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frame/process.h"
#include "frame/result.h"
#include "cutting/media/coded_pictures.h"
#include "cutting/media/h264_key_pictures.h"
#include "cutting/media/h264_shapes.h"
#include "cutting/media/h264_syntax.h"
#include "cutting/probe/copy_start.h"

namespace bw {

class Config;

// One audio stream's start behind the first picture, for mkvmerge's "--sync".
struct SoundDelay {
  int track = 0;  // the stream's index, which is mkvmerge's track id in an AVI
  long milliseconds = 0;
};

// From ffprobe's compact report of format name, streams and the first packets:
// every sound stream that starts apart from the first picture, where mkvmerge's
// split without the video loses that: in an AVI (whose start fields mkvmerge
// ignores) and in an MP4 (whose AAC priming it moves to the start). Nothing for
// other containers, whose times mkvmerge keeps. `pictures_late_ms`: how far the
// cut's pictures will be shown behind their times; every sound stream goes as
// much later.
std::vector<SoundDelay> sound_delays_from_report(const std::string& report, long pictures_late_ms = 0);
// Whether the file holds a sound stream, and how many, from the same report.
bool holds_sound(const std::string& report);
int sound_streams(const std::string& report);
// When the first picture begins, from the same report; nothing for a file without pictures.
std::optional<double> first_picture_from_report(const std::string& report);
// Where a file's sound ends on the file's own clock, from the packets of its last
// seconds, found by the length in the same report; nothing when that cannot be read.
std::optional<double> sound_end(const Config& config, const std::string& file, const std::string& report);
// The same for a file of `length` seconds, known beforehand.
std::optional<double> sound_end_of(const Config& config, const std::string& file, double length);
// Of each sound stream, in order, from the same report: when its first frame
// begins on the file's clock, and how long one of its frames lasts.
struct SoundTiming {
  int index = 0;  // the stream's, which is mkvmerge's track id in an AVI and an MP4
  std::optional<double> first;
  std::optional<double> frame;
  bool frame_read = false;
};
std::vector<SoundTiming> sound_timings_from_report(const std::string& report);
// ffprobe's report of a file's format, streams and its first three seconds of packets.
std::optional<std::string> sound_report(const Config& config, const std::string& file);
// "--sync" words for mkvmerge, one pair per delay.
std::vector<std::string> sync_words(const std::vector<SoundDelay>& delays);


// How the first GOPs store their pictures.
struct PictureOrder {
  bool leading = false;    // a picture shown before a key frame is stored behind it (open GOPs)
  bool reordered = false;  // some picture is stored behind one shown after it (B-frames)
  std::string pictures;    // the report it was read from
};
// From ffprobe's "key_frame,pkt_pos" lines of decoded pictures in display order.
PictureOrder picture_order_in_report(const std::string& report);
// Starts decoding the first pictures, to run beside the key frame indexing;
// the finish reads the report, nothing when ffprobe failed.
Result<ChildProcess> start_picture_order_probe(const Config& config, const std::string& source);
std::optional<PictureOrder> finish_picture_order_probe(ChildProcess& probe);

// The key frames at which copies may begin, numbered in shown order with their
// leading pictures, and the number of pictures the video holds. `refresh_points`:
// the key frames, in shown order, whose pictures are whole only later.
struct KeyframeLayout {
  std::vector<CopyStart> keyframes;
  long pictures = 0;
  std::vector<long> refresh_points = {};
};
// From ffprobe's "pts,flags" lines of the video packets of H.264 in stored
// order, and the key pictures of the packets flagged as key frames, in the same
// order: a copy may begin at an IDR picture, or at a key frame with a recovery
// point whose picture order is known (the piece before must fit it). A decoder
// that starts at any other key frame meets references to pictures it never saw;
// at a refresh point (KeyPicture::refresh) it does so for many pictures on.
KeyframeLayout keyframes_from_packets(const std::string& report, const std::vector<KeyPicture>& keys);
// The same from the packets' own stamps, as a walk of the file reads them.
KeyframeLayout keyframes_from_stamps(const std::vector<PacketStamp>& packets, const std::vector<KeyPicture>& keys);
// `known_keys`: the key pictures of the same packets, where read already (a
// remux keeps them); else they are read beside the packets.
std::optional<KeyframeLayout> matroska_keyframes(const Config& config, const std::string& matroska_source,
                                                 const std::optional<std::vector<KeyPicture>>& known_keys = {});

// A stream copy of the H.264 key frames alone, which tells which are IDR pictures
// and where the picture order of the others starts. It is read on a thread of its
// own while `meanwhile` runs (the index, the packets' times), each slice shortened
// to its header, so that a long recording's key frames never stand in memory
// whole; nothing when ffmpeg cannot be started or fails. Their parameter sets
// tell what the copies let a decoder hold, and the key frames' shapes.
struct KeyStream {
  std::vector<KeyPicture> pictures;
  std::optional<SequenceLimits> limits;
  StreamShapes shapes;
};
std::optional<KeyStream> key_pictures_beside(const Config& config, const std::string& source,
                                             const std::function<void()>& meanwhile);
// Appends a NAL unit to such a stream of key frames, a slice shortened to its header.
void append_key_unit(std::string& stream, std::string_view unit);
// What such a stream tells.
KeyStream key_stream_of(std::string_view shortened);
// The same from the "key_frame,pkt_pos" lines of every decoded picture in
// display order, for containers that store no display times (AVI).
KeyframeLayout keyframes_from_pictures(const std::string& report);
// `pictures`: about how many the source holds, by which the decode's time is bounded.
std::optional<KeyframeLayout> keyframes_by_decoding(const Config& config, const std::string& source, long pictures = 0);

}  // namespace bw
