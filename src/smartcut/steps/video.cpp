// Steps H and I of the smart cut: the re-encoded pieces and the copy split.
#include "smartcut/steps/video.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <sys/stat.h>

#include "cutting/format.h"
#include "cutting/mkvmerge.h"
#include "frame/process.h"
#include "frame/text.h"
#include "smartcut/checks/anchored_check.h"
#include "smartcut/commands/video_commands.h"
#include "smartcut/cutter.h"
#include "smartcut/steps/encoder.h"
#include "smartcut/plan/stretches.h"
#include "smartcut/commands/stretch_commands.h"
#include "cutting/probe/key_stream.h"
#include "cutting/probe/keyframe_layout.h"
#include "cutting/probe/picture_order.h"
#include "smartcut/steps/video_layout.h"
#include "smartcut/tool_failure.h"

namespace bw {

namespace fs = std::filesystem;

bool x264_takes_index(const std::string& index_file, const std::string& indexed_file, const std::string& source) {
  // x264 reads an index only when it is younger than the source by whole seconds;
  // one of another file it builds anew.
  struct stat index_stat {}, source_stat{};
  if (indexed_file != source) return false;
  if (::stat(index_file.c_str(), &index_stat) != 0 || ::stat(source.c_str(), &source_stat) != 0) return false;
  return source_stat.st_mtime < index_stat.st_mtime;
}
Status CutRezovEdazuriz::start_piece_encoders_(CutValues& cut) {
  if (cut.encoder_engine != "x264" && cut.encoder_engine != "ffmpeg") return Status::fail(ENGINE_NOT_SUPPORTED);
  const std::string index_file = workingdir + "/" + X264_INDEX;
  // Without an index x264 takes as its own, the first run writes one before the others start.
  bool index_written = cut.encoder_engine == "x264" &&
                       x264_takes_index(index_file, cut.audio_import_files.front(), cut.video_source);
  // The plan and its source are settled: the recording around the joints can be decoded ahead.
  if (placed_by_chunks(cut)) {
    if (Status split = split_source_stretches_(cut); !split) return split;
  } else {
    cut.source_windows = source_windows_(cut);
  }
  for (const Piece& piece : cut.videolist) {
    video_files.push_back("+" + workingdir + "/" + piece.video_part_filename);
    if (!piece.encode) {
      cut.video_splitframes += "," + std::to_string(piece.start) + "-" + std::to_string(piece.duration);
      continue;
    }
    const Result<std::vector<std::string>> argv = piece_command_(cut, piece, index_file);
    if (!argv) return Status::fail(argv.error);
    wait_for_encoder_lane_(cut);
    auto encoder = start_tool_(cut, *argv, false, piece.duration);
    if (!encoder) return Status::fail(encoder.error + ": " + NO_RENDER_ENGINE);
    cut.process_list.push_back(std::move(*encoder));
    ChildProcess& started = cut.process_list.back();
    const std::size_t index = video_files.size() - 1;
    drain_if_single_threaded_(cut, started, [this, &cut, index] { inband_copy_early_(cut, index); });
    // The x264 runs share one index: the first writes it before the others start.
    if (cut.encoder_engine == "x264" && !index_written) {
      started.drain();
      started.wait();
      index_written = true;
    }
  }
  if (!video_files.empty()) video_files.front().erase(0, video_files.front().find_first_not_of('+'));
  cut.video_splitframes.erase(0, cut.video_splitframes.find_first_not_of(','));
  return Status::ok();
}

Result<std::vector<std::string>> CutRezovEdazuriz::piece_command_(const CutValues& cut, const Piece& piece,
                                                                  const std::string& index_file) const {
  using Command = Result<std::vector<std::string>>;
  // Each piece as the recording codes the pictures it is made of: their aspect, and fields where they are
  // interlaced; H.264 within the copies' reference frames and level.
  const bool x264 = cut.encoder_engine == "x264";
  std::vector<std::string> codec = cut.copy_limits ? within_copy_limits(cut.codec, x264, *cut.copy_limits) : cut.codec;
  if (piece.pattern_bframes > 0 && (!cut.copy_limits || cut.copy_limits->reference_frames >= 2))
    codec = numbered_by_length(std::move(codec), x264, piece.pattern_bframes);
  std::string sar = cut.sar;
  const std::optional<PictureShape> shape = shape_at(cut.shapes, piece.start);
  if (shape) {
    const auto words = x264 ? x264_shape_words(*shape) : ffmpeg_shape_words(*shape);
    codec.insert(codec.end(), words.begin(), words.end());
    if (shape->sar_width > 0 && shape->sar_height > 0) sar = sar_of(*shape);
  }
  if (x264) return Command::ok(x264_piece_command(cut.x264, codec, index_file, piece, workingdir, cut.video_source));
  if (!placed_by_chunks(cut)) {
    const long from = whole_decode_start(cut.keyframes, cut.refresh_points, piece.start, cut.seeks_by_storage);
    return Command::ok(ffmpeg_piece_command(cut.ffmpeg, codec, piece, cut.bframe_delay, cut.fps, sar, workingdir,
                                            cut.video_source, seek_time_(cut, from), from));
  }
  // Where the recording's own times cannot place a picture, the piece is made from its stretch, by count.
  const auto place = stretch_place(cut.source_stretches, piece.start, piece.start + piece.duration);
  if (!place) return Command::fail(STRUCTURE_NOT_READ);
  return Command::ok(ffmpeg_stretch_piece_command(cut.ffmpeg, codec, piece, place->skipped, cut.fps, sar, workingdir,
                                                  stretch_file(workingdir, place->stretch)));
}

Status CutRezovEdazuriz::split_source_stretches_(CutValues& cut) {
  std::vector<PlannedPicture> planned = planned_pictures(cut.planned_parts);
  std::vector<AnchoredRun> runs = anchored_runs(planned);
  std::vector<std::pair<long, long>> ranges = pictures_compared(planned, runs);
  if (cut.encoder_engine == "ffmpeg")
    for (const Piece& piece : cut.videolist)
      if (piece.encode) ranges.emplace_back(piece.start, piece.start + piece.duration);
  cut.source_windows = {};
  if (ranges.empty()) return Status::ok();  // nothing is re-encoded
  if (!cut.pictures) return Status::fail(STRUCTURE_NOT_READ);
  const auto stretches = stretches_showing(ranges, cut.keyframes, *cut.pictures);
  if (!stretches) return Status::fail(STRUCTURE_NOT_READ);
  if (!stretches->empty()) {
    auto split = start_tool_(cut, stretch_split_command(cut.mkvmerge, *stretches, workingdir, split_source(cut)), true);
    if (!split) return Status::fail(split.error + ": " + cut.mkvmerge);
    // The encoders read the stretches: the split ends before they start (it reads only up to the last one).
    split->drain();
    if (!mkvmerge_ended_well(split->wait())) return Status::fail(with_cause(MKVMERGE_FAILED, *split));
    name_single_stretch(workingdir, stretches->size());
  }
  cut.source_stretches = *stretches;
  cut.anchored = anchored_check_of(std::move(planned), std::move(runs), cut.source_stretches);
  cut.source_windows = SourceWindows(anchored_source_decodes(cut.anchored, cut.ffmpeg, workingdir));
  return Status::ok();
}

std::optional<double> CutRezovEdazuriz::seek_time_(const CutValues& cut, long picture) const {
  if (const auto probed = picture_time(cut.first_picture_times, picture)) return probed;
  // Behind pictures dropped from the recording its frames are no longer whole frames of the rate apart.
  if (cut.uneven_times) return cut.picture_times.time_of(picture) + static_cast<double>(cut.bframe_delay) / cut.fps;
  return std::nullopt;
}

const std::string& split_source(const CutValues& cut) {
  return cut.copy_source.empty() ? cut.video_source : cut.copy_source;
}

bool placed_by_chunks(const CutValues& cut) { return cut.format == Format::AVI || in_avi_container(cut.video_source); }

Status CutRezovEdazuriz::start_copy_split_(CutValues& cut) {
  // A cut of re-encoded pieces only has no range to split; mkvmerge refuses an empty list.
  if (cut.video_splitframes.empty()) return Status::ok();
  auto split = start_tool_(
      cut, copy_split_command(cut.mkvmerge, cut.video_splitframes, workingdir, split_source(cut)), true);
  if (!split) return Status::fail(split.error + ": " + cut.mkvmerge);
  cut.mkvmerge_list.push_back(std::move(*split));
  drain_if_single_threaded_(cut, cut.mkvmerge_list.back(), [this, &cut] {
    trim_copied_pieces_early_(cut);
    inband_copies_of_copied_pieces_early_(cut);
  });
  return Status::ok();
}

void CutRezovEdazuriz::trim_copied_pieces_early_(CutValues& cut) {
  // Only pieces of a split that ended well; a failure counts in the waiting step or at the join.
  for (ChildProcess& process : cut.mkvmerge_list)
    if (!mkvmerge_ended_well(process.wait())) return;
  trim_copied_pieces_(cut);
}

Status CutRezovEdazuriz::trim_copied_pieces_(CutValues& cut) {
  name_single_copy_(cut);
  const std::string frame_time = frame_time_fraction(cut.rate);
  for (std::size_t i = 0; i < cut.videolist.size(); ++i) {
    const Piece& piece = cut.videolist[i];
    if (piece.encode || piece.leading <= 0 || cut.trimmed.contains(i)) continue;
    const std::string path = workingdir + "/" + piece.video_part_filename;
    const std::string trimmed = workingdir + "/" + trimmed_piece_name(piece.video_part_filename);
    // Where the join will need the piece's sets in-band and can tell so already, the same run puts them there.
    const bool avi = cut.format == Format::AVI;
    const bool sets_inband = !avi && needs_inband_copy_(cut, i, false);
    auto ffmpeg =
        start_tool_(cut, trim_leading_command(cut.ffmpeg, path, trimmed, piece.leading, avi, frame_time, sets_inband),
                    false);
    if (!ffmpeg) return Status::fail(ffmpeg.error + ": " + cut.ffmpeg);
    ffmpeg->drain();
    std::error_code ec;
    if (ffmpeg->wait() != 0 || (fs::rename(trimmed, path, ec), ec)) {
      const std::string failed = ec ? std::string(LEADING_NOT_DROPPED) + " (" + error_text(ec.value()) + ")"
                                    : with_cause(LEADING_NOT_DROPPED, *ffmpeg);
      fs::remove(trimmed, ec);
      return Status::fail(failed);
    }
    cut.trimmed.insert(i);
    if (sets_inband) cut.inband_made.insert(i);
  }
  return Status::ok();
}
}  // namespace bw
