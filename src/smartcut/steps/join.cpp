// Step L of the smart cut: the pieces and the sound joined into the cut file.
#include "smartcut/steps/join.h"

#include <cmath>
#include <filesystem>
#include <future>

#include "cutting/format.h"
#include "cutting/mkvmerge.h"
#include "frame/files.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "cutting/media/coded_pictures.h"
#include "smartcut/checks/copy_check.h"
#include "smartcut/checks/cut_file_check.h"
#include "smartcut/commands/video_commands.h"
#include "smartcut/commands/join_commands.h"
#include "smartcut/cutter.h"
#include "cutting/media/encoder_identity.h"
#include "smartcut/tool_failure.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

// What a finding is followed by: the user must know that nothing of the wrong cut is left, and where to go on.
std::string discarded_note(const std::string& recording) {
  return " Die geschnittene Datei wurde gelöscht; Aufnahme und Cutlist bleiben in " +
         fs::absolute(recording).parent_path().string() + ".";
}

// The decoder goes by the encoder named where the cut starts, the first piece's:
// every re-encoded piece names the recording's, so that its copies decode as in the recording.
Status name_the_recordings_encoder(const std::optional<EncoderIdentity>& identity, const std::vector<Piece>& pieces,
                                   const std::vector<std::string>& files) {
  if (!identity) return Status::ok();  // no MPEG-4 headers to go by
  for (std::size_t i = 0; i < pieces.size() && i < files.size(); ++i)
    if (pieces[i].encode)
      if (Status named = give_encoder_identity(without_plus(files[i]), *identity); !named) return named;
  return Status::ok();
}

}  // namespace

std::vector<long> piece_delays_ms(const std::vector<PlannedPart>& parts, const PictureTimes& times) {
  std::vector<long> delays;
  for (const PlannedPart& part : parts) {
    for (std::size_t i = 0; i < part.pieces.size(); ++i) {
      const double gap = i == 0 ? 0.0 : times.gap_before(first_shown(part.pieces[i]));
      // Less than half a frame is the rounding of the times, no picture dropped.
      delays.push_back(gap > times.frame_seconds() / 2 ? std::lround(gap * 1000.0) : 0);
    }
  }
  return delays;
}

std::string partial_join_path(const std::string& cut_video) { return cut_video + ".part"; }

std::string cut_file_path(const std::string& generated_avi_name, bool in_workingdir, const std::string& workingdir) {
  fs::path path = generated_avi_name;
  path.replace_extension(".mkv");
  if (in_workingdir) path = fs::path(workingdir) / path.filename();
  // An earlier cut of the same name is the user's file: never written over.
  return make_unique_filename(path.string());
}

Status CutRezovEdazuriz::start_join_(CutValues& cut) {
  if (video_files.empty() || (audio_files.empty() && !cut.without_sound)) return Status::fail(JOIN_FAILED);
  name_single_copy_(cut);
  if (const Status trimmed = trim_copied_pieces_(cut); !trimmed) return trimmed;
  if (cut.audio_encoded) remove_if_file(workingdir + "/audio_copy.mkv");
  for (const auto* list : {&video_files, &audio_files}) {
    for (const std::string& entry : *list)
      if (!is_regular_file(without_plus(entry))) return Status::fail(JOIN_FAILED);
  }

  if (cut.format != Format::AVI) {
    const Status inband = put_parameter_sets_inband_(cut);
    if (!inband) return inband;
  } else {
    const Status named = name_the_recordings_encoder(cut.encoder_identity, cut.videolist, video_files);
    if (!named) return named;
  }

  cut.cut_video = cut_file_path(generate_filename(cut.filename, 1),
                                config.get_bool("rezovedazuriz", "remux_to_mp4"), workingdir);
  // Under the cut file's own name only once it is whole: a killed join leaves
  // no truncated file there that looks like a result.
  cut.join_output = partial_join_path(cut.cut_video);
  auto join = start_tool_(
      cut,
      join_command(cut.mkvmerge, cut.join_output, video_files,
                   audio_files.empty() ? std::string() : audio_files.front(),
                   cut.uneven_times ? piece_delays_ms(cut.planned_parts, cut.picture_times) : std::vector<long>{}),
      true);
  if (!join) return Status::fail(JOIN_NOT_STARTED);
  cut.join = std::move(*join);
  // What the pieces must hold is read aside while the join writes: its own files, whole now.
  std::vector<std::string> piece_files;
  for (const std::string& entry : video_files) piece_files.push_back(without_plus(entry));
  // The re-encoded pieces decoded from their own files while the join writes them into
  // the cut: where the cut holds them as they are, no decode of the cut follows the join.
  cut.piece_decodes = decode_joint_pieces_meanwhile(cut.ffmpeg, cut.source_windows.joints(), cut.planned_parts,
                                                    piece_files);
  std::vector<StretchFile> stretches;
  for (std::size_t i = 0; i < cut.source_stretches.size(); ++i)
    stretches.push_back({stretch_file(workingdir, i), cut.source_stretches[i].stored});
  // Where the pieces' source holds the packets walked already, their pictures are known.
  RecordingPictures walked;
  if (cut.walk && cut.walked_files.contains(cut.video_source)) walked = RecordingPictures(cut.walk, &cut.walk->pictures);
  cut.expected_pieces = std::async(std::launch::async, [walked, source = cut.video_source, parts = cut.planned_parts,
                                                        files = std::move(piece_files), trimmed = cut.trimmed,
                                                        stretches = std::move(stretches)] {
    return walked ? expected_piece_contents(walked, parts, files, trimmed, stretches)
                  : expected_piece_contents(source, parts, files, trimmed, stretches);
  });
  // The join runs on one core: the others decode the recording around the joints meanwhile.
  if (!cut.flag_singlethread) cut.source_windows.decode_rest_meanwhile();
  return Status::ok();
}

Result<std::string> CutRezovEdazuriz::join_pieces_(CutValues& cut) {
  using Joined = Result<std::string>;
  if (!cut.join) {
    const Status started = start_join_(cut);
    if (!started) return Joined::fail(started.error);
  }
  cut.join->drain();
  if (!mkvmerge_ended_well(cut.join->wait())) {
    remove_if_file(cut.join_output);  // what a failed join wrote is no cut
    return Joined::fail(with_cause(JOIN_FAILED, *cut.join));
  }
  // mkvmerge may end with a warning (1) and have written nothing.
  if (!is_regular_file(cut.join_output)) return Joined::fail("Geschnittene Datei nicht gefunden: " + cut.cut_video);
  CutFileFinding finding = check_cut_file_(cut);
  cut.wrong_joints = std::move(finding.wrong_joints);
  if (finding.mismatch) {
    remove_if_file(cut.join_output);
    return Joined::fail(*finding.mismatch + discarded_note(cut.filename));
  }
  // The first free name: a cut file that appeared meanwhile is never replaced.
  std::string rename_error;
  const auto named = rename_file(cut.join_output, cut.cut_video,
                                 [&rename_error](const std::string& message) { rename_error = message; });
  if (!named) {
    remove_if_file(cut.join_output);
    return Joined::fail(rename_error);
  }
  cut.cut_video = *named;

  for (const auto* list : {&video_files, &audio_files}) {
    for (const std::string& entry : *list) remove_if_file(without_plus(entry));
  }
  return Joined::ok(cut.cut_video);
}

}  // namespace bw
