#pragma once
// The smart cutter: cuts one recording by one cutlist frame-accurately, copying
// the stretches between key frames and re-encoding only the edges at the cuts.
// One object per recording and one call of cut_file_by_cutlist; dropping the
// object removes the work files that the cut left in its working folder.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cutting/cut.h"
#include "frame/process.h"
#include "frame/result.h"
#include "cutting/media/coded_pictures.h"
#include "smartcut/checks/joint_check.h"
#include "cutting/media/h264_parameter_sets.h"
#include "smartcut/plan/planner.h"
#include "smartcut/checks/sound_check.h"
#include "cutting/probe/key_stream.h"
#include "cutting/probe/picture_order.h"
#include "smartcut/cut_values.h"
#include "smartcut/steps/video.h"
#include "smartcut/work_folder.h"

namespace bw {

class Config;
struct Cutlist;

inline constexpr const char* MKVMERGE_FAILED = "beim Schneiden der Originaldatei...";
// The end of the note on a recording that another run cut while this one waited
// for the working folder: "<recording> wurde inzwischen ...".
inline constexpr const char* CUT_MEANWHILE = " wurde inzwischen von einem anderen Lauf geschnitten.";

class CutRezovEdazuriz : public Cut {
 public:
  explicit CutRezovEdazuriz(const Config& config);
  ~CutRezovEdazuriz() override;  // clean-up of the work files; never throws, prints nothing
  CutRezovEdazuriz(const CutRezovEdazuriz&) = delete;
  CutRezovEdazuriz& operator=(const CutRezovEdazuriz&) = delete;

  // Path of the cut file, or a German message without prefix. Writes fps and
  // completes the frame and second lists of `cutlist`, visible to the caller.
  Result<std::string> cut_file_by_cutlist(const std::string& filename, Cutlist& cutlist) override;

  std::string workingdir = "/tmp";
  std::vector<std::string> video_files;  // join inputs; every entry but the first carries a leading "+"
  std::vector<std::string> audio_files;
  int encode_nr = 0;
  int copy_nr = 0;

 private:
  friend struct CutterTestAccess;

  // A: lists, tool names, encoder engine, the locale for mkvmerge
  void set_up_(CutValues& cut, const std::string& filename, Cutlist& cutlist);
  // B: media analysis; the cutlist's fps, frame list and second list
  Status analyse_recording_(CutValues& cut);
  // B: the probes of steps C and E started aside, by what the recording's name and length tell.
  void probe_aside_(CutValues& cut);
  void probe_sound_end_aside_(CutValues& cut);
  // C, and F where the engine changes: mediainfo's report on the recording, read once.
  const Result<MediainfoReport>& mediainfo_report_(CutValues& cut);
  // D: working folder (locked, stale work files removed), thread mode, audio sources
  Status prepare_working_folder_(CutValues& cut);
  // D and F: room in the working folder and the cut folder for the kept share of
  // the recording and, once planned, the re-encoded pieces.
  Status room_for_cut_(const CutValues& cut) const;
  // F, once planned: the room for the pieces, before any encoder starts.
  Status room_for_pieces_(CutValues& cut);
  // A cut refused before its encoders start leaves nothing: the sound splits already begun end and their files go.
  Status refuse_before_encoding_(CutValues& cut, const Status& refusal);
  // K: drain every child, then judge mkvmerge runs (0 or 1) before encoders (0)
  Status wait_for_children_(CutValues& cut);
  // Steps E to L once; a copy found wrong behind its joint is left out of the
  // plan in a second attempt.
  using Step = Status (CutRezovEdazuriz::*)(CutValues&);
  // Runs the steps in turn: the result of the first that fails, or of a stop; nothing when all went well.
  std::optional<Result<std::string>> run_steps_(CutValues& cut, std::span<const Step> steps);
  Result<std::string> cut_video_and_sound_(CutValues& cut);
  // Before a second attempt: this attempt's work files and values gone, the wrong copy starts with them.
  void forget_attempt_(CutValues& cut);

  // Plan of one kept part, numbered by this cut's counters.
  std::optional<std::vector<Piece>> simulate_smart_mkvmerge_(long start, long duration,
                                                            const std::vector<CopyStart>& keyframes,
                                                            bool opens_cut = false);
  // Starts a tool with its output and error output in one pipe; mkvmerge runs
  // get the locale of `my_env`. Fails with the system's error text. Bounded by
  // reading and writing the recording, and by the pictures it encodes.
  Result<ChildProcess> start_tool_(const CutValues& cut, const std::vector<std::string>& argv, bool with_my_env,
                                   long encoded = 0);
  // In the single-threaded mode a started child is read to its end at once; beside
  // it runs what the child before made possible. `once_drained` then waits for the
  // next child, with a stretch of the recording around the joints, once planned.
  void drain_if_single_threaded_(CutValues& cut, ChildProcess& process, std::function<void()> once_drained = {});
  // Parallel mode: before an encoder starts, as many running as the machine has
  // cores are waited for until one ends, their outputs read meanwhile.
  void wait_for_encoder_lane_(CutValues& cut);

  void clean_up_() noexcept;
  // After a stop request: this cut's children stopped and reaped, its key-frame lists removed.
  Result<std::string> stop_(CutValues& cut);
  // This cut's children ended (SIGTERM, SIGKILL after a grace) and reaped, the join's output removed.
  void end_children_(CutValues& cut);
  // After a child outlived its bound: the others ended too, and the overrun's message.
  Result<std::string> overrun_(CutValues& cut, const Overrun& overrun);

  // Steps of encoder setup, video pieces, sound and final join
  // C: format, companion AC3 file, frame delay, encoder options
  Status choose_encoder_options_(CutValues& cut);
  Result<std::pair<std::vector<std::string>, int>> ffmpeg_codec_options_(
      const std::vector<std::string>& ffmpeg_codec_options, CutValues& cut);
  // E: start of the audio copy split
  Status start_audio_copy_(CutValues& cut);
  // The sound splits of step E ended and their files removed, to be started anew.
  Status end_sound_splits_(CutValues& cut);
  // E, F: an AVI's structure, read once
  void read_avi_structure_(CutValues& cut);
  // E: how far players show the cut's pictures behind the times the source means them at, in ms
  Result<long> pictures_shown_late_ms_(CutValues& cut);
  // F: key frames and the plan of every kept part
  Status plan_video_pieces_(CutValues& cut);
  // F: a re-encoded piece across a change of the pictures' shape made two
  void split_at_shape_changes_(const CutValues& cut, std::vector<Piece>& plan);
  // F, first attempt: key frames and the structure of the video
  Status read_video_layout_(CutValues& cut);
  // H.264 outside an AVI: by one walk of the recording's packets, kept for the later steps.
  std::optional<KeyStream> key_stream_beside_(CutValues& cut, const std::function<void()>& meanwhile);
  // F, first attempt: frames and seconds by the pictures' own times where they are
  // not evenly spaced; the sound split started anew where its parts change.
  Status follow_picture_times_(CutValues& cut);
  // F: a work copy of the video where the recording's own structure cannot be cut exactly
  Status prepare_exact_source_(CutValues& cut, const PictureOrder& order,
                               const std::optional<std::vector<KeyPicture>>& key_pictures);
  // The ffmpeg engine with the options it would have had from the start.
  Status use_ffmpeg_engine_(CutValues& cut);
  // G: the converted copy as video source of HQ and HD recordings
  Status choose_video_source_(CutValues& cut);
  // H: encoder runs of the encode pieces, ranges of the copy pieces
  Status start_piece_encoders_(CutValues& cut);
  // The encoder's command of a re-encoded piece.
  Result<std::vector<std::string>> piece_command_(const CutValues& cut, const Piece& piece,
                                                  const std::string& index_file) const;
  // H, a recording without times of its own: the stretches its pieces are made
  // from and its check compares with, split off it frame by frame.
  Status split_source_stretches_(CutValues& cut);
  // Where ffmpeg's seek finds `picture`: its probed or listed own time; nothing where the rate tells it.
  std::optional<double> seek_time_(const CutValues& cut, long picture) const;
  // I: the copy split of the video
  Status start_copy_split_(CutValues& cut);
  // Copied pieces that begin at a key frame with leading pictures are written anew
  // without them, once the split has ended well; each piece once.
  Status trim_copied_pieces_(CutValues& cut);
  void trim_copied_pieces_early_(CutValues& cut);
  // Waits for the sound splits and joins two of them into audio_copy.mkv.
  Status join_sound_splits_(CutValues& cut);
  // J: the audio copy kept, or its re-encode started
  Status choose_audio_(CutValues& cut);

  // The join (steps/join.cpp)
  // L: final join, removal of the pieces, the result
  Result<std::string> join_pieces_(CutValues& cut);
  // The join's start: the pieces checked and given their sets in-band, then mkvmerge.
  Status start_join_(CutValues& cut);

  // The in-band copies of the pieces (steps/inband_copies.cpp)
  // mkvmerge names the split of a single range without a number; it is that piece.
  void name_single_copy_(const CutValues& cut);
  // The H.264 pieces' parameter sets put in-band where the join would lose them
  Status put_parameter_sets_inband_(CutValues& cut);
  // In-band copies made as soon as their pieces are whole, beside the child after
  // the encoders and the copy split (single-threaded) or while the encoders are
  // still waited for (parallel); the join makes those still missing.
  void inband_copy_early_(CutValues& cut, std::size_t piece);
  void inband_copies_of_copied_pieces_early_(CutValues& cut);
  bool needs_inband_copy_(CutValues& cut, std::size_t piece, bool all_written);
  PieceHead piece_head_(CutValues& cut, std::size_t piece);
  Status start_inband_copy_(CutValues& cut, std::size_t piece);
  // Waits for the started copies; each replaces its piece while `status` holds, else is removed.
  Status finish_inband_copies_(CutValues& cut, Status status);

  // The checks of the joined file (steps/final_check.cpp)
  // The joined file against the cutlist: its pictures counted, its sound's end
  // against the picture's, the pictures around its joints decoded. Touches only
  // the attempt's windows and expected pieces, so that it can run aside.
  CutFileFinding check_cut_file_(CutValues& cut) const;
  // Where the cut's sound is looked for in the recording's, part by part and track by track.
  SoundCheck sound_check_(const CutValues& cut, const MatroskaCensus& census, const TimeOfPicture& cut_time) const;
  // Whether the cut holds every piece's coded pictures in order, the copies' as the
  // recording's; and which re-encoded pieces decode in it as from their own files.
  PacketFinding compare_packets_(CutValues& cut, const Result<CodedVideo>& cut_video) const;
  // The joints of the plan with the recording's stretch of each, to be decoded ahead.
  SourceWindows source_windows_(const CutValues& cut) const;
  // (end of the steps' block)

  SystemReadings readings_ = machine_readings();
  bool workingdir_chosen_ = false;  // clean-up touches only a folder this cut chose
  WorkFolderLock work_lock_;        // let go after the clean-up
};

}  // namespace bw
