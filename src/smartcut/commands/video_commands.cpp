// The command lines of the video pieces: the encoders of the re-encoded ones,
// the copy split, and the stream copies of a piece or the recording's video.
#include "smartcut/commands/video_commands.h"

#include <algorithm>
#include <utility>

#include "cutting/format.h"
#include "cutting/mkvmerge.h"
#include "frame/number_text.h"
#include "frame/text.h"

namespace bw {

std::vector<std::string> x264_piece_command(const std::string& x264, const std::vector<std::string>& codec,
                                            const std::string& index_file, const Piece& piece,
                                            const std::string& workingdir, const std::string& source) {
  std::vector<std::string> argv{x264};
  argv.insert(argv.end(), codec.begin(), codec.end());
  argv.insert(argv.end(), {"--demuxer", "ffms", "--index", index_file, "--seek", std::to_string(piece.start),
                           "--frames", std::to_string(piece.duration), "--output",
                           workingdir + "/" + piece.video_part_filename, source});
  return argv;
}

std::string setsar_filter(const std::string& sar) {
  return "setsar=" + replace_every(sar, ":", "/");
}

namespace {

// The words behind ffmpeg's input and codec words: the piece's frames through `filter`, video alone.
std::vector<std::string> with_piece_output(std::vector<std::string> argv, const std::vector<std::string>& codec,
                                           const Piece& piece, const std::string& filter,
                                           const std::string& workingdir) {
  argv.insert(argv.end(), {"-vframes", std::to_string(piece.duration), "-vf", filter, "-threads", "0", "-an", "-sn",
                           "-dn"});
  // The join keeps only the first piece's codec data: H.264 brings its sets along, no copy needed for them.
  if (std::find(codec.begin(), codec.end(), "libx264") != codec.end())
    argv.insert(argv.end(), {"-bsf:v", SETS_AT_KEY_FRAMES});
  argv.insert(argv.end(), {"-y", workingdir + "/" + piece.video_part_filename});
  return argv;
}

}  // namespace

std::vector<std::string> ffmpeg_piece_command(const std::string& ffmpeg, const std::vector<std::string>& codec,
                                              const Piece& piece, int delay, double fps, const std::string& sar,
                                              const std::string& workingdir, const std::string& source,
                                              std::optional<double> probed_time, std::optional<long> decode_from) {
  const long from = decode_from.value_or(piece.start);
  const double seek = probed_time.value_or(static_cast<double>(from + delay) / fps);
  // ffmpeg seeks a file with B-frames 3/23 s before the time asked; so near the
  // start that lies before the file, the seek fails and decoding starts wherever
  // reading stood. There the piece is decoded from the start instead, every frame
  // stamped by its number (the first pictures of an MPEG-4 AVI are stamped apart
  // from the rest, which would leave a gap in the piece), and the frames before
  // the piece are dropped; so too behind an earlier start of the decode.
  constexpr double B_FRAME_SEEK_MARGIN = 3.0 / 23.0;
  const bool from_the_start = seek < B_FRAME_SEEK_MARGIN;
  const long skipped = from_the_start ? piece.start : piece.start - from;
  std::vector<std::string> argv{ffmpeg};
  if (!from_the_start) argv.insert(argv.end(), {"-ss", get_timecode(seek)});
  argv.insert(argv.end(), {"-i", source});
  argv.insert(argv.end(), codec.begin(), codec.end());
  std::string filter = setsar_filter(sar);
  // Dropped by count, the piece's first frame stamped 0: the join goes by the pieces' own times.
  if (from_the_start || skipped > 0)
    filter = "trim=start_frame=" + std::to_string(skipped) + ",setpts=round(N/(" + general_number_text(fps) +
             "*TB))," + filter;
  return with_piece_output(std::move(argv), codec, piece, filter, workingdir);
}

std::vector<std::string> ffmpeg_stretch_piece_command(const std::string& ffmpeg, const std::vector<std::string>& codec,
                                                      const Piece& piece, long skipped, double fps,
                                                      const std::string& sar, const std::string& workingdir,
                                                      const std::string& stretch) {
  std::vector<std::string> argv{ffmpeg, "-i", stretch};
  argv.insert(argv.end(), codec.begin(), codec.end());
  // The stretch shows the recording's pictures from its key frame on: those before the piece go by count,
  // and the piece's frames are stamped by their numbers.
  const std::string filter = "trim=start_frame=" + std::to_string(skipped) + ",setpts=N/(" +
                             general_number_text(fps) + "*TB)," + setsar_filter(sar);
  return with_piece_output(std::move(argv), codec, piece, filter, workingdir);
}

std::vector<std::string> copy_split_command(const std::string& mkvmerge, const std::string& video_splitframes,
                                            const std::string& workingdir, const std::string& source) {
  return mkvmerge_command(
      mkvmerge, {"-A", "--split", "parts-frames:" + video_splitframes, "-o", workingdir + "/video_copy.mkv", source});
}

std::string trimmed_piece_name(const std::string& piece_name) { return "trimmed-" + piece_name; }

std::vector<std::string> trim_leading_command(const std::string& ffmpeg, const std::string& piece,
                                              const std::string& output, long leading, bool avi,
                                              const std::string& frame_time, bool sets_inband) {
  // The key frame is packet 0; its leading pictures follow it. Commas inside a
  // filter's option are escaped from the filter list.
  const std::string drop = "noise=drop=between(n\\,1\\," + std::to_string(leading) + ")";
  const std::string filters = avi           ? "mpeg4_unpack_bframes," + drop + ",setts=ts=N:time_base=" + frame_time
                              : sets_inband ? drop + "," + INBAND_SETS_FILTERS
                                            : drop;
  return {ffmpeg, "-v", "error", "-nostdin", "-y", "-i", piece, "-map", "0:v:0", "-c", "copy", "-bsf:v", filters,
          "-f", avi ? "avi" : "matroska", output};
}

std::string frame_time_fraction(FrameRate rate) { return std::to_string(rate.den) + "/" + std::to_string(rate.num); }

std::vector<std::string> x264_shape_words(const PictureShape& shape) {
  std::vector<std::string> words;
  if (shape.sar_width > 0 && shape.sar_height > 0) words.insert(words.end(), {"--sar", sar_of(shape)});
  if (shape.interlaced) words.push_back(shape.bottom_first ? "--bff" : "--tff");
  return words;
}

std::vector<std::string> ffmpeg_shape_words(const PictureShape& shape) {
  if (!shape.interlaced) return {};
  return {"-flags", "+ildct+ilme", "-top", shape.bottom_first ? "0" : "1"};
}

std::vector<std::string> delimited_pictures_command(const std::string& ffmpeg, const std::string& source,
                                                    const std::string& output) {
  return {ffmpeg, "-v", "error", "-nostdin", "-y", "-i", source, "-map", "0:v:0", "-c", "copy", "-bsf:v",
          "h264_metadata=aud=insert", "-f", "avi", output};
}

std::vector<std::string> video_with_sets_at_key_frames_command(const std::string& ffmpeg, const std::string& source,
                                                               const std::string& output) {
  return {ffmpeg, "-v", "error", "-nostdin", "-y", "-i", source, "-map", "0:v:0", "-c", "copy", "-bsf:v",
          INBAND_SETS_FILTERS, "-f", "matroska", output};
}

}  // namespace bw
