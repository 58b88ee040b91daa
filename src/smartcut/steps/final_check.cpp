// The cutter's checks of the joined file: its census, its pictures around the
// joints, its packets against the pieces and its sound.
#include <algorithm>
#include <future>

#include "cutting/cutlist.h"
#include "frame/settings.h"
#include "smartcut/checks/copy_check.h"
#include "smartcut/checks/cut_file_check.h"
#include "smartcut/commands/sound_commands.h"
#include "smartcut/cutter.h"

namespace bw {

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

SoundCheck CutRezovEdazuriz::sound_check_(const CutValues& cut, const MatroskaCensus& census,
                                          const TimeOfPicture& cut_time) const {
  SoundCheck check{cut.ffmpeg, cut.join_output, {}, seconds_from_frames(1, cut.rate), {}, {},
                   static_cast<double>(cut.pictures_late_ms) / 1000.0};
  long cut_first = 0;
  for (const PlannedPart& part : cut.planned_parts) {
    check.parts.push_back({cut_first, part.start, part.end - part.start});
    cut_first += part.end - part.start;
  }
  const double recording_offset = cut.first_picture.value_or(0.0);
  // The re-encoded sound holds the streams of the split it was made from, as it maps them.
  std::vector<SoundSource> sources = cut.sound_sources;
  if (cut.audio_encoded) {
    const auto streams = encoded_streams(config.get_text("rezovedazuriz", "first_audio_stream"),
                                         config.get_text("rezovedazuriz", "second_audio_stream"),
                                         cut.ac3_file && !cut.ac3_file->empty());
    if (streams) {
      sources.clear();
      for (const int stream : *streams)
        if (static_cast<std::size_t>(stream) < cut.sound_sources.size()) sources.push_back(cut.sound_sources[stream]);
    }
  }
  std::vector<const TrackCensus*> sound_tracks;
  std::optional<std::int64_t> first_block;  // where the cut's clock starts, as ffmpeg's seek counts
  for (const TrackCensus& track : census.tracks) {
    if (track.type == AUDIO_TRACK) sound_tracks.push_back(&track);
    if (track.start) first_block = std::min(first_block.value_or(*track.start), *track.start);
  }
  const std::int64_t cut_start = first_block.value_or(0);
  // Both files on their own clocks: the cut's pictures where its blocks place them.
  check.cut_time = [cut_time, cut_start](long picture) { return cut_time(picture) + static_cast<double>(cut_start) / 1e9; };
  for (std::size_t t = 0; t < sources.size() && t < sound_tracks.size(); ++t) {
    const SoundSource& source = sources[t];
    const TrackCensus& track = *sound_tracks[t];
    const double cut_frame = static_cast<double>(track.default_duration ? track.default_duration
                                                                        : static_cast<std::uint64_t>(track.last_step)) /
                             1e9;
    // The companion file's sound starts with the recording's first picture.
    const double offset = source.companion ? 0.0 : recording_offset;
    // The split went by the recording's frames; the cut's own, where it does not tell them.
    check.tracks.push_back({source.file, source.stream, [&cut, offset](long p) { return offset + shown_from_first(cut, p); },
                            source.frame.value_or(cut_frame), source.first.value_or(offset), cut_frame,
                            static_cast<double>(track.start.value_or(cut_start)) / 1e9});
  }
  return check;
}

}  // namespace bw
