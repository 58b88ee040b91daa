#pragma once
// The values of one cut, which its steps share for the length of one call, and
// the free functions over them.
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cutting/encoder_options.h"
#include "cutting/media/frame_rate.h"
#include "cutting/media/encoder_identity.h"
#include "cutting/media/h264_parameter_sets.h"
#include "cutting/media/h264_shapes.h"
#include "cutting/probe/copy_start.h"
#include "cutting/probe/mpeg4_structure.h"
#include "cutting/probe/picture_order.h"
#include "cutting/probe/recording_walk.h"
#include "frame/process.h"
#include "frame/result.h"
#include "smartcut/checks/anchored_check.h"
#include "smartcut/checks/copy_check.h"
#include "smartcut/checks/joint_check.h"
#include "smartcut/plan/picture_times.h"
#include "smartcut/plan/planner.h"
#include "smartcut/plan/stretches.h"

namespace bw {

struct Cutlist;

// A copy of a video piece with its parameter sets in-band, in the making.
struct InbandCopy {
  std::size_t piece = 0;  // index in the join list
  std::string inband;     // the copy's path; it replaces the piece when it is whole
  ChildProcess process;
};

// What the check of the joined file found: nothing, or what differed; the
// copies whose pictures differ from the recording's behind their joints.
struct CutFileFinding {
  std::optional<std::string> mismatch;
  std::vector<Joint> wrong_joints;
};

// What the cut's packets showed: a piece not held where it belongs, or which
// re-encoded pieces decode in the cut as from their own files.
struct PacketFinding {
  std::optional<std::string> mismatch;
  std::vector<bool> pieces_as_own;
};

// A sound stream of the recording or of its companion file.
struct SoundSource {
  std::string file;
  int stream = 0;  // "a:N"
  bool companion = false;
  std::optional<double> frame;  // seconds of one of its sound frames
  std::optional<double> first;  // when its first frame begins on the file's clock
};

// The values of one attempt at the video and the sound (steps E to L). A cut
// whose check finds a copy that decodes wrong behind its joint plans its parts
// again without that copy start, and starts these values afresh.
struct AttemptValues {
  std::vector<Piece> videolist;
  std::vector<PlannedPart> planned_parts;  // the same, part by part
  std::vector<ChildProcess> mkvmerge_list;  // audio copy, then the copy split of the video
  std::vector<ChildProcess> process_list;   // encoded pieces, then the audio re-encode
  std::string video_splitframes;
  bool audio_encoded = false;  // the sound is re-encoded, not copied
  bool without_sound = false;  // neither the recording nor its companion file holds sound
  std::optional<double> first_picture;          // seconds on the recording's clock
  std::vector<std::optional<double>> sound_ends;  // per sound stream of the cut: seconds from the first picture
  std::vector<SoundSource> sound_sources;  // the streams of the sound split, in its order
  long pictures_late_ms = 0;               // how much later the sound goes for players that show an AVI's pictures late
  std::size_t audio_split_runs = 0;  // the first runs of mkvmerge_list: one per file of sound
  std::set<std::size_t> trimmed;          // copied pieces whose leading pictures are taken out
  std::vector<InbandCopy> inband_copies;  // started while waiting (parallel mode) or before the join
  std::map<std::size_t, PieceHead> piece_heads;  // read once, as the pieces were made
  std::set<std::size_t> inband_made;             // pieces replaced by their in-band copy
  std::optional<ChildProcess> join;              // the final join, once started
  std::string cut_video;                         // the cut file's name, once the join is whole
  std::string join_output;                       // what the join writes under a name of its own
  std::vector<Joint> wrong_joints;               // copies the check found wrong behind their joints
  SourceWindows source_windows;                  // the recording around the joints, decoded ahead
  // A recording without times of its own: the stretches split off it, and the check that places its pictures.
  std::vector<SourceStretch> source_stretches;
  AnchoredCheck anchored;
  std::future<Result<std::vector<PieceContent>>> expected_pieces;  // read aside while the join runs
  // Single-threaded mode: the joints of re-encoded pictures alone, decoded from the pieces while the join runs.
  std::future<PieceDecodes> piece_decodes;
  // Single-threaded mode: what the end of the child drained last made possible (a
  // stretch of the recording decoded, a piece given its sets in-band), to be done
  // beside the next child, or before the waiting step judges them.
  std::function<void()> after_drain;
};

// The values of one cut, shared by its steps for the length of one call.
struct CutValues : AttemptValues {
  std::string filename;        // the recording; step G may switch the video source to its converted copy
  Cutlist* cutlist = nullptr;  // the caller's cutlist; step B completes it
  std::vector<std::string> audio_import_files;
  std::string mkvmerge;
  std::string x264;
  std::string ffmpeg;
  std::string encoder_engine;
  std::vector<std::pair<std::string, std::string>> my_env;  // replaced variables of every mkvmerge run
  FrameRate rate;    // the recording's exact rate, by which its frames and seconds meet
  double fps = 0.0;  // the same in frames a second
  std::optional<double> length;  // the recording's seconds, as its analysis reads them
  std::string sar;
  int format = -1;
  std::optional<std::string> ac3_file;
  int bframe_delay = 0;
  std::vector<std::string> codec;
  bool flag_singlethread = false;
  // What steps C and E read of the recording, probed side by side from step B on.
  std::future<Result<MediainfoReport>> mediainfo_aside;
  std::optional<Result<MediainfoReport>> mediainfo;  // once taken
  std::string sound_probed;  // the file the two sound probes read
  std::shared_future<std::optional<std::string>> sound_report_aside;
  std::shared_future<std::optional<double>> sound_end_aside;

  // Values of encoder setup, video pieces, sound and final join
  bool layout_read = false;          // key frames and the video's structure, read in the first attempt
  std::vector<CopyStart> keyframes;  // where copies may begin
  std::vector<long> refresh_points;  // key frames whose pictures are whole only later: decodes begin before them
  std::optional<long> pictures;      // the pictures of the video, where they were counted
  std::optional<SequenceLimits> copy_limits;  // H.264: what the copies' parameter sets let a decoder hold
  // H.264 in Matroska or MP4: the recording's packets, read once, and the files
  // that hold the same packets in the same order (it and its stream copy).
  std::shared_ptr<const RecordingWalk> walk;
  std::set<std::string> walked_files;
  PictureTimes picture_times;        // when each picture is shown, from the index, where it was read
  bool uneven_times = false;         // pictures dropped while the times ran on: frames go by those times
  std::optional<std::string> disagreement;  // of the cutlist's frames and seconds at the rate, judged by the times
  bool frames_given = false;         // the cutlist's own lists, before step B completed them
  bool seconds_given = false;
  std::vector<std::pair<double, double>> sound_seconds;  // the sound's parts, where not the cutlist's seconds
  std::optional<ChildProcess> order_probe;  // decodes the first pictures from the start of the cut on
  // An AVI's structure, read once: how its first pictures are stored, and what every packet holds.
  bool avi_structure_read = false;
  std::optional<PictureOrder> picture_order;
  std::optional<Mpeg4Structure> mpeg4;
  std::string video_source;  // what the pieces are made from: the recording, its converted copy or a work copy
  std::string copy_source;   // what mkvmerge splits instead, where not the video source (split_source)
  // ffmpeg's seek in the video source lands on the last key frame stored before the time (an MP4's open
  // GOPs): a key frame's leading pictures decode only from the key frame shown before them.
  bool seeks_by_storage = false;
  // The recording's pictures' shapes from key frame on, where they change (H.264, where read).
  std::vector<ShapeFrom> shapes;
  bool sequence_replaced = false;  // a parameter set replaces another of the same id by other bytes
  std::vector<std::optional<double>> first_picture_times;  // where ffmpeg's seek finds the first pictures
  std::optional<std::string> first_frames;  // ffprobe's report of the first pictures of first_frames_source, once probed
  std::string first_frames_source;
  std::set<std::string> notices;  // the notes on parts re-encoded whole, printed once
  std::optional<EncoderIdentity> encoder_identity;  // an AVI's MPEG-4 encoder, which its re-encoded pieces name too
};

// What the automatic thread mode reads of the machine. Each reading may throw,
// and an empty memory table is a failed query; any failure falls back to the
// single_threaded setting.
struct SystemReadings {
  std::function<std::map<std::string, std::int64_t>()> meminfo;  // kilobytes by name
  std::function<int()> cpu_count;
  std::function<std::uintmax_t(const std::string&)> file_size;    // bytes
};
SystemReadings machine_readings();

// Automatic rule: more than one processor and more free memory than the
// recording's size in kilobytes runs single-threaded; otherwise parallel.
bool decide_single_thread(bool single_threaded, bool automatic, const std::string& filename,
                          const SystemReadings& readings);

// What mkvmerge splits the video from: the video source, or its copy that mkvmerge times right.
const std::string& split_source(const CutValues& cut);

// Whether the video source holds no times of its own (an AVI, or the Matroska
// copy of a plain AVI): its pictures go by their chunks.
bool placed_by_chunks(const CutValues& cut);

// The first pictures' order, once the probe of them has ended; nothing where it failed.
std::optional<PictureOrder> finish_order_probe(CutValues& cut);
// An AVI's MPEG-4 with B-frames anywhere.
bool avi_with_bframes(const CutValues& cut);
// An AVI's MPEG-4 whose packets' key frames agree with the decode of its first pictures.
bool avi_layout_from_packets(const CutValues& cut);

// When the recording shows `picture`, in seconds from its first: its own time
// where the index gave it, else by the rate.
double shown_from_first(const CutValues& cut, long picture);

// About how many pictures the recording holds, by its analysis; 0 where unknown.
long recording_pictures(const CutValues& cut);

// The parts of the sound in seconds: the cutlist's, or those the pictures' own times give.
const std::vector<std::pair<double, double>>& sound_parts(const CutValues& cut);

// Fills an empty cuts_frames from cuts_seconds, then an empty cuts_seconds from
// cuts_frames, at the recording's exact rate.
void complete_cut_lists(Cutlist& cutlist, FrameRate rate);

}  // namespace bw
