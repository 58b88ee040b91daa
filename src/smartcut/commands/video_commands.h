#pragma once
// Command lines of the video pieces: x264 or ffmpeg for a re-encoded piece,
// one mkvmerge split for all copied pieces, and the stream copies of a piece or
// of the recording's video.
#include <optional>
#include <string>
#include <vector>

#include "cutting/media/frame_rate.h"
#include "cutting/media/h264_shapes.h"
#include "smartcut/plan/planner.h"

namespace bw {

// x264 seeks by frame number; every run reads `index_file`.
std::vector<std::string> x264_piece_command(const std::string& x264, const std::vector<std::string>& codec,
                                            const std::string& index_file, const Piece& piece,
                                            const std::string& workingdir, const std::string& source);

// ffmpeg seeks by time: the first frame's own time where it was probed (the
// first pictures of a file may be stamped apart from the rest), otherwise
// (first frame + delay) / fps; as a time code. A piece within the first eighth
// of a second is decoded from the start, its frames stamped by their numbers,
// and the frames before it dropped (an input seek there fails on B-frames).
// `decode_from`: an earlier picture where the decode has to begin to show the
// piece whole (`probed_time` is then that picture's); the frames from there to
// the piece are dropped the same way.
std::vector<std::string> ffmpeg_piece_command(const std::string& ffmpeg, const std::vector<std::string>& codec,
                                              const Piece& piece, int delay, double fps, const std::string& sar,
                                              const std::string& workingdir, const std::string& source,
                                              std::optional<double> probed_time = std::nullopt,
                                              std::optional<long> decode_from = std::nullopt);
// ffmpeg's piece from a stretch split off the recording (a file that shows its
// pictures from a key frame on): the `skipped` pictures before the piece go by
// count, and its frames are stamped by their numbers.
std::vector<std::string> ffmpeg_stretch_piece_command(const std::string& ffmpeg, const std::vector<std::string>& codec,
                                                      const Piece& piece, long skipped, double fps,
                                                      const std::string& sar, const std::string& workingdir,
                                                      const std::string& stretch);

// "-vf" value; a colon would split the ratio into two filter options.
std::string setsar_filter(const std::string& sar);

std::vector<std::string> copy_split_command(const std::string& mkvmerge, const std::string& video_splitframes,
                                            const std::string& workingdir, const std::string& source);
// Work file of a copied piece written anew without its leading pictures.
std::string trimmed_piece_name(const std::string& piece_name);
// ffmpeg's stream copy of a copied piece without the `leading` pictures stored
// right behind its key frame. MPEG-4 from an AVI has packed B-frames unpacked
// first (a packed key frame carries its first leading picture along), its frames
// counted anew one `frame_time` apart and is written as an AVI, as the
// re-encoded pieces are; H.264 in Matroska keeps its times, and with
// `sets_inband` gets its parameter sets in front of its key frames on the way.
std::vector<std::string> trim_leading_command(const std::string& ffmpeg, const std::string& piece,
                                              const std::string& output, long leading, bool avi,
                                              const std::string& frame_time, bool sets_inband);
// The stream filter that puts an encoder's parameter sets in front of every key frame,
// and the same for a stored H.264 piece, whose sets the converter alone puts in
// front of IDR pictures only.
inline constexpr const char* SETS_AT_KEY_FRAMES = "dump_extra=freq=keyframe";
inline const std::string INBAND_SETS_FILTERS = std::string("h264_mp4toannexb,") + SETS_AT_KEY_FRAMES;
// The length of one frame at `rate` as a fraction of seconds for ffmpeg: "1/25", "1001/30000".
std::string frame_time_fraction(FrameRate rate);
// The encoder words that give a piece `shape`: its aspect (where given), and
// coding as fields in its field order where it is interlaced.
std::vector<std::string> x264_shape_words(const PictureShape& shape);
std::vector<std::string> ffmpeg_shape_words(const PictureShape& shape);

// mkvmerge times the H.264 of an AVI by the pictures' order, and ends a picture
// only where the next one begins: an SPS with other bytes under the same id in
// between (an aspect switch) has it time the last pictures before it wrong. The
// AVI's video copied with an access unit delimiter in front of every picture
// ends each one there; mkvmerge drops the delimiters again.
std::vector<std::string> delimited_pictures_command(const std::string& ffmpeg, const std::string& source,
                                                    const std::string& output);

// The Matroska copy of a recording's H.264 with the parameter sets in front of every
// key frame, so that the copied pieces split off it bring them along.
std::vector<std::string> video_with_sets_at_key_frames_command(const std::string& ffmpeg, const std::string& source,
                                                               const std::string& output);

}  // namespace bw
