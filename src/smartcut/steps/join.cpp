// Step L of the smart cut: the pieces and the sound joined into the cut file.
#include "smartcut/steps/join.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>

#include "cutting/cutlist.h"
#include "cutting/format.h"
#include "cutting/mkvmerge.h"
#include "frame/files.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "cutting/media/coded_pictures.h"
#include "smartcut/checks/copy_check.h"
#include "smartcut/checks/cut_file_check.h"
#include "smartcut/commands/video_commands.h"
#include "smartcut/cutter.h"
#include "cutting/media/encoder_identity.h"
#include "cutting/media/h264_parameter_sets.h"
#include "smartcut/tool_failure.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

// A piece that brings its sets along replaces those under the same ids; one whose
// sets are unknown may have replaced any.
void bring_in(ParameterSets& held, const std::optional<ParameterSets>& brought) {
  if (!brought) {
    held = {};
    return;
  }
  for (const auto& [id, set] : brought->sequence) held.sequence[id] = set;
  for (const auto& [id, set] : brought->picture) held.picture[id] = set;
}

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

std::vector<bool> pieces_needing_inband_sets(const std::vector<PieceHead>& pieces) {
  std::vector<bool> needed(pieces.size(), false);
  if (pieces.empty()) return needed;
  // The decoder starts with the join's codec data, which is the first piece's: a
  // player that starts at a piece (a seek to a joint) holds only those.
  const ParameterSets codec_data = pieces.front().sets.value_or(ParameterSets{});
  ParameterSets held = codec_data;  // where the cut plays on from its start
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const PieceHead& piece = pieces[i];
    const auto lacks = [&piece](const ParameterSets& sets) { return !(piece.sets && holds_all(sets, *piece.sets)); };
    needed[i] = !piece.sets_in_band && (lacks(held) || lacks(codec_data));
    if (piece.sets_in_band || needed[i]) bring_in(held, piece.sets);
  }
  return needed;
}

std::vector<std::string> inband_headers_command(const std::string& ffmpeg, const std::string& piece,
                                                const std::string& output) {
  return {ffmpeg, "-v", "error", "-nostdin", "-y", "-i", piece, "-map", "0", "-c", "copy", "-bsf:v",
          INBAND_SETS_FILTERS, output};
}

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

std::vector<std::string> join_command(const std::string& mkvmerge, const std::string& cut_video,
                                      const std::vector<std::string>& video_files, const std::string& audio_file,
                                      const std::vector<long>& delays_ms) {
  std::vector<std::string> argv = mkvmerge_command(
      mkvmerge, {"-o", cut_video}, {"--engage", "no_cue_duration", "--engage", "no_cue_relative_position"});
  for (std::size_t i = 0; i < video_files.size(); ++i) {
    if (i < delays_ms.size() && delays_ms[i] != 0)
      argv.insert(argv.end(), {"--sync", "0:" + std::to_string(delays_ms[i])});
    argv.push_back(video_files[i]);
  }
  if (audio_file.empty()) return argv;  // a recording without sound
  argv.push_back(audio_file);
  return argv;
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

CutFileFinding CutRezovEdazuriz::check_cut_file_(CutValues& cut) const {
  // One read of the cut serves its census and the packet comparison.
  CutFileReading reading = read_cut_file(cut.join_output);
  const Result<MatroskaCensus>& census = reading.census;
  if (!census) return {"Die geschnittene Datei ist nicht lesbar (" + census.error + ").", {}};
  CutExpectation expected{0, cut.fps, cut.cutlist->cuts_frames.size()};
  for (const auto& [start, count] : cut.cutlist->cuts_frames) expected.pictures += std::max<std::int64_t>(count, 0);
  for (const auto& end : cut.sound_ends) expected.sound_shortfalls.push_back(end ? sound_shortfall(sound_parts(cut), *end) : 0.0);
  if (auto mismatch = cut_file_mismatch(*census, expected)) return {std::move(mismatch), {}};

  // Copies behind their joints, decoded as a player plays the cut, and its sound part by part beside them.
  CutDecoding decoding = cut_decoding(cut.ffmpeg, cut.join_output, *census, cut.fps);
  auto sound_found = std::async(std::launch::async, sound_misplaced, sound_check_(cut, *census, decoding.cut_time));
  decoding.one_at_a_time = cut.flag_singlethread;
  // The packets are compared while the pictures around the joints are decoded.
  std::optional<std::string> packets_differ;
  PieceDecodes from_pieces = cut.piece_decodes.valid() ? cut.piece_decodes.get() : PieceDecodes{};
  const auto compare_packets = [&] {
    PacketFinding packets = compare_packets_(cut, reading.video);
    packets_differ = std::move(packets.mismatch);
    return std::move(packets.pieces_as_own);
  };
  // Without times of its own, the recording's re-encoded pictures are placed by the copies beside them.
  const JointVerdict verdict =
      placed_by_chunks(cut)
          ? check_anchored_runs(decoding, expected.pictures, cut.anchored, cut.source_windows, compare_packets)
          : check_joints(decoding, cut.source_windows, std::move(from_pieces), compare_packets);
  if (packets_differ) return {std::move(packets_differ), {}};
  // Pictures not decoded tell nothing of the plan: the cut fails as it is, without a second attempt.
  if (verdict.not_decoded) return {verdict.not_decoded, {}};
  if (verdict.wrong_picture) {
    const auto& [joint, picture] = *verdict.wrong_picture;
    return {"In Teil " + std::to_string(joint.part + 1) + " zeigt die geschnittene Datei an der Stelle von Bild " +
                std::to_string(picture) + " der Aufnahme ein anderes Bild.",
            {}};
  }
  if (!verdict.wrong_copies.empty()) {
    const Joint& first = verdict.wrong_copies.front();
    return {"In Teil " + std::to_string(first.part + 1) +
                " zeigt die geschnittene Datei nach der Schnittstelle bei Bild " + std::to_string(first.copy_key) +
                " andere Bilder als die Aufnahme.",
            verdict.wrong_copies};
  }
  // The pictures are the recording's; a decoder must come by them without an error. The cut's decodes hold
  // every re-encoded picture and every joint: what lies between is the recording's own bytes.
  if (verdict.cut_fault) return {undecodable_message(*verdict.cut_fault), {}};
  // Their sound must stand with them.
  return {sound_found.get(), {}};
}

SourceWindows CutRezovEdazuriz::source_windows_(const CutValues& cut) const {
  const auto source_time = [&cut](long picture) { return shown_from_first(cut, picture); };
  const auto whole_from = [keys = cut.keyframes, refresh = cut.refresh_points,
                           by_storage = cut.seeks_by_storage](long picture) {
    return whole_decode_start(keys, refresh, picture, by_storage);
  };
  return SourceWindows({cut.ffmpeg, cut.video_source, source_time, whole_from},
                       joints_of_plan(cut.planned_parts, cut.keyframes));
}

PacketFinding CutRezovEdazuriz::compare_packets_(CutValues& cut, const Result<CodedVideo>& cut_video) const {
  if (!cut_video) return {cut_video.error, {}};
  if (!cut.expected_pieces.valid())
    return {"Die Stücke des Schnitts wurden zur Prüfung nicht eingelesen. Das ist ein Fehler in bramwelder; bitte "
            "melden Sie ihn.",
            {}};
  const Result<std::vector<PieceContent>> expected = cut.expected_pieces.get();
  if (!expected) return {expected.error, {}};
  const std::vector<PieceContent>& pieces = *expected;
  const auto wrong = first_piece_not_held(cut_video->pictures, pieces);
  if (!wrong) {
    // Every picture in its aspect and field coding: a player shows it by these.
    if (auto shaped = first_picture_shaped_otherwise(cut_video->pictures, cut.cutlist->cuts_frames, cut.shapes))
      return {std::move(shaped), {}};
    return {std::nullopt, pieces_decoding_as_own(*cut_video, pieces)};
  }
  const std::size_t part = pieces.empty() ? 0 : pieces[std::min(*wrong, pieces.size() - 1)].part;
  return {"In Teil " + std::to_string(part + 1) +
              " enthält die geschnittene Datei nicht genau die Bilder, die aus der Aufnahme kopiert werden sollten.",
          {}};
}

void CutRezovEdazuriz::name_single_copy_(const CutValues& cut) {
  std::vector<const Piece*> copies;
  for (const Piece& piece : cut.videolist)
    if (!piece.encode) copies.push_back(&piece);
  const std::string single_copy = workingdir + "/video_copy.mkv";
  if (copies.size() == 1 && is_regular_file(single_copy))
    fs::rename(single_copy, workingdir + "/" + copies.front()->video_part_filename);
}

Status CutRezovEdazuriz::put_parameter_sets_inband_(CutValues& cut) {
  Status status = Status::ok();
  for (std::size_t i = 0; i < video_files.size() && status; ++i) {
    if (!needs_inband_copy_(cut, i, true)) continue;
    status = start_inband_copy_(cut, i);
    // The single-threaded mode makes them one after another, the parallel mode side by side.
    if (cut.flag_singlethread) status = finish_inband_copies_(cut, status);
  }
  return finish_inband_copies_(cut, status);
}

void CutRezovEdazuriz::inband_copy_early_(CutValues& cut, std::size_t piece) {
  if (cut.format == Format::AVI || piece >= video_files.size() || !needs_inband_copy_(cut, piece, false)) return;
  if (!start_inband_copy_(cut, piece)) return;
  // Only one child at a time in the single-threaded mode. A failure counts before the join, which tries again.
  if (cut.flag_singlethread) finish_inband_copies_(cut, Status::ok());
}

void CutRezovEdazuriz::inband_copies_of_copied_pieces_early_(CutValues& cut) {
  name_single_copy_(cut);
  for (std::size_t i = 0; i < cut.videolist.size(); ++i)
    if (!cut.videolist[i].encode) inband_copy_early_(cut, i);
}

bool CutRezovEdazuriz::needs_inband_copy_(CutValues& cut, std::size_t piece, bool all_written) {
  // mkvmerge keeps only the first piece's codec data. A piece whose parameter sets
  // the decoder does not hold by then, and that does not bring them along in its
  // first frame, gets them in-band; the others decode as they are.
  const auto is_copied = [&cut](std::size_t index) {
    return cut.inband_made.count(index) ||
           std::any_of(cut.inband_copies.begin(), cut.inband_copies.end(),
                       [index](const InbandCopy& copy) { return copy.piece == index; });
  };
  if (piece == 0 || is_copied(piece)) return false;
  std::vector<PieceHead> heads;
  for (std::size_t i = 0; i <= piece; ++i) {
    PieceHead head = piece_head_(cut, i);
    // A piece not yet written tells nothing: decided later, when all are.
    if (!head.codec_data && !all_written) return false;
    if (is_copied(i)) head.sets_in_band = true;
    heads.push_back(std::move(head));
  }
  return pieces_needing_inband_sets(heads).back();
}

PieceHead CutRezovEdazuriz::piece_head_(CutValues& cut, std::size_t piece) {
  // As the piece was made: its in-band copy carries the same sets, not the same codec data bytes.
  if (const auto known = cut.piece_heads.find(piece); known != cut.piece_heads.end()) return known->second;
  PieceHead head = read_piece_head_of_file(without_plus(video_files[piece]));
  if (head.codec_data) cut.piece_heads[piece] = head;  // a piece not yet written tells nothing
  return head;
}

Status CutRezovEdazuriz::start_inband_copy_(CutValues& cut, std::size_t piece) {
  const std::string path = without_plus(video_files[piece]);
  const std::string inband = workingdir + "/inband-" + fs::path(path).filename().string();
  auto ffmpeg = start_tool_(cut, inband_headers_command(cut.ffmpeg, path, inband), false);
  if (!ffmpeg) return Status::fail(ffmpeg.error + ": " + cut.ffmpeg);
  cut.inband_copies.push_back({piece, inband, std::move(*ffmpeg)});
  return Status::ok();
}

Status CutRezovEdazuriz::finish_inband_copies_(CutValues& cut, Status status) {
  for (InbandCopy& copy : cut.inband_copies) {
    copy.process.drain();
    if (copy.process.wait() != 0 && status) status = Status::fail(with_cause(JOIN_FAILED, copy.process));
    if (status) {
      fs::rename(copy.inband, without_plus(video_files[copy.piece]));
      cut.inband_made.insert(copy.piece);
    } else {
      remove_if_file(copy.inband);
    }
  }
  cut.inband_copies.clear();
  return status;
}

}  // namespace bw
