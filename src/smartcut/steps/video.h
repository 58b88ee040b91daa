#pragma once
// Command lines of the video pieces: x264 or ffmpeg for a re-encoded piece,
// one mkvmerge split for all copied pieces.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cutting/frame_rate.h"
#include "frame/result.h"
#include "cutting/media/h264_shapes.h"
#include "smartcut/plan/planner.h"

namespace bw {

class Config;

inline constexpr const char* NO_KEYFRAMES = "Keyframes konnten nicht ausgelesen werden.";
inline constexpr const char* CUTLIST_DOES_NOT_FIT =
    "Cutlist oder zu schneidende Datei passen nicht zusammen oder sind fehlerhaft.";
// A part of the cutlist that reaches past the last of the recording's `pictures`
// is refused before anything is encoded: named by its number, its pictures and
// the recording's length.
Status parts_within_recording(const std::vector<std::pair<std::int64_t, std::int64_t>>& parts, long pictures);
inline constexpr const char* NO_RENDER_ENGINE = "Render Engine nicht vorhanden";
inline constexpr const char* STRUCTURE_NOT_READ =
    "Aufbau des Videos konnte nicht gelesen werden. Ein framegenauer Schnitt ist nicht möglich.";
inline constexpr const char* TIMES_NOT_FOLLOWED =
    "Die Zeitstempel der Bilder in der Aufnahme laufen nicht vorwärts; Bild und Ton lassen sich nicht synchron "
    "halten.";
// Matroska work copy of an AVI's video whose display order the cut needs.
inline constexpr const char* REMUXED_SOURCE = "video_source.mkv";
// Work copy of an AVI's H.264 with an access unit delimiter in front of every
// picture, for mkvmerge to read (see delimited_pictures_command).
inline constexpr const char* DELIMITED_SOURCE = "video_source.avi";
inline constexpr const char* NO_FRAME_DELAY =
    "Versatz des ersten Bildes nicht messbar (ffprobe); ohne ihn träfe ffmpeg die Schnittpunkte nicht genau.";

// The one index file of a cut's x264 runs, in the working folder.
inline constexpr const char* X264_INDEX = "x264.index";
// Whether x264 reads `index_file`, made of `indexed_file`, when it encodes from
// `source`, instead of indexing the source once more and writing it anew.
bool x264_takes_index(const std::string& index_file, const std::string& indexed_file, const std::string& source);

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
// The probed time of `frame`, if it was probed and has one.
std::optional<double> picture_time(const std::vector<std::optional<double>>& times, long frame);

// "-vf" value; a colon would split the ratio into two filter options.
std::string setsar_filter(const std::string& sar);

std::vector<std::string> copy_split_command(const std::string& mkvmerge, const std::string& video_splitframes,
                                            const std::string& workingdir, const std::string& source);

inline constexpr const char* LEADING_NOT_DROPPED =
    "Ein kopiertes Stück ließ sich nicht ohne die Bilder schreiben, die nach seinem Keyframe gespeichert sind, aber "
    "vor ihm gezeigt werden (Bilder der GOP davor).";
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


// ffprobe's "flat" report of the times of the first pictures of `source` and
// the format's start; nothing when ffprobe fails.
std::optional<std::string> first_frames_report(const Config& config, const std::string& source);
// Frames by which the first video frame lies behind the file's start, as most
// of the reported pictures agree; nothing when it cannot tell.
std::optional<int> first_frame_delay_from_report(const std::string& report, double fps);
// The reported pictures' own times from the file's start, which ffmpeg's seek
// then finds exactly (the first pictures may be stamped apart from the rest);
// a picture without a time has none.
std::vector<std::optional<double>> first_picture_times_from_report(const std::string& report);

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
