// Steps E and J of the smart cut: the sound split, then the copy kept or
// re-encoded by ffmpeg.
#include "smartcut/steps/sound.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <future>

#include "cutting/cutlist.h"
#include "cutting/format.h"
#include "cutting/mkvmerge.h"
#include "cutting/probe/loudness.h"
#include "frame/settings.h"
#include "smartcut/commands/sound_commands.h"
#include "smartcut/cutter.h"
#include "cutting/probe/sound_timing.h"
#include "frame/text.h"

namespace bw {

namespace {

// Any true value switches the correction on: a non-empty text, a non-zero number.
bool truthy(const Value& value) {
  if (const auto* flag = std::get_if<bool>(&value.data)) return *flag;
  if (const auto* number = std::get_if<std::int64_t>(&value.data)) return *number != 0;
  if (const auto* text = std::get_if<std::string>(&value.data)) return !text->empty();
  if (const auto* list = std::get_if<List>(&value.data)) return !list->empty();
  return !std::get<Map>(value.data).empty();
}

}  // namespace

std::string sound_split_name(std::size_t index) {
  char name[48];
  std::snprintf(name, sizeof name, "audio_copy_track-%03zu.mkv", index + 1);
  return name;
}

std::string audio_timecodes(const std::vector<std::pair<double, double>>& cuts_seconds) {
  std::string joined;
  for (const auto& [start, duration] : cuts_seconds)
    joined += ",+" + get_timecode(start) + "-" + get_timecode(start + duration);
  joined.erase(0, joined.find_first_not_of(",+"));
  return joined;
}

std::vector<std::pair<double, double>> sound_frame_ranges(const std::vector<std::pair<double, double>>& cuts_seconds,
                                                          const SoundGrid& grid) {
  const double d = grid.frame;
  const auto at = [&](double k) { return grid.first + k * d; };  // time of frame k
  std::vector<std::pair<double, double>> ranges;
  double placed = 0.0;   // where the next part's first frame lands in the cut
  double picture = 0.0;  // where the next part's first picture lands in the cut
  for (const auto& [start, length] : cuts_seconds) {
    long first;
    double range_start;
    if (ranges.empty() && start <= 0.0) {
      // From the recording's start mkvmerge keeps the sound's own offset.
      first = std::max(0L, static_cast<long>(std::ceil(-grid.first / d - 1e-9)));
      range_start = 0.0;
      placed = at(static_cast<double>(first));
    } else {
      // The frame whose sound belongs where the part's first frame will land; the
      // first part of a split that does not start at 0 begins at 0 in the cut.
      first = std::max(0L, std::lround((placed - picture + start - grid.first) / d));
      range_start = std::max(0.0, at(static_cast<double>(first) - 0.5));
    }
    picture += length;
    const long count = std::max(1L, std::lround((picture - placed) / d));
    const double range_end = at(static_cast<double>(first + count) - 0.5);
    ranges.emplace_back(range_start, range_end - range_start);
    placed += static_cast<double>(count) * d;
  }
  return ranges;
}

bool audio_copied(const std::string& first_audio_stream, const std::string& second_audio_stream) {
  return contains(first_audio_stream, "MP3 Spur kopieren") && contains(second_audio_stream, "AC3 Spur kopieren");
}

namespace {

// The kept parts of one file's sound for mkvmerge: ranges of whole frames, and
// the sync words for the start that mkvmerge would lose splitting it alone.
struct SoundSplit {
  std::string ranges;
  std::vector<std::string> sync;
};

// One sound stream of a file, split alone: mkvmerge keeps a track's own start
// only where it splits that track by itself (of several, it drops just the
// start they share), and each stream's frames have their own length.
SoundSplit sound_split_of(const std::string& report, const SoundTiming& stream,
                          const std::vector<std::pair<double, double>>& cuts_seconds, long pictures_late_ms) {
  std::vector<SoundDelay> delays = sound_delays_from_report(report, pictures_late_ms);
  std::erase_if(delays, [&stream](const SoundDelay& delay) { return delay.track != stream.index; });
  std::vector<std::pair<double, double>> ranges = cuts_seconds;
  if (stream.frame) {
    // mkvmerge moves the track by the whole milliseconds it is given.
    const double first = delays.empty() ? 0.0 : static_cast<double>(delays.front().milliseconds) / 1000.0;
    ranges = sound_frame_ranges(ranges, SoundGrid{first, *stream.frame});
  }
  std::vector<std::string> words{"-a", std::to_string(stream.index)};
  const std::vector<std::string> sync = sync_words(delays);
  words.insert(words.end(), sync.begin(), sync.end());
  return {audio_timecodes(ranges), words};
}

}  // namespace

Result<long> CutRezovEdazuriz::pictures_shown_late_ms_(CutValues& cut) {
  // Only an AVI stores no display times of its own. Its MPEG-4 is cut as Matroska
  // keeps it, by the chunks' times; where it uses B-frames, anywhere, the decoder
  // holds back one picture of every piece, and players show each picture that
  // one picture late (H.264 gets its own times in Matroska).
  if (cut.format != Format::AVI) return Result<long>::ok(0);
  read_avi_structure_(cut);
  return Result<long>::ok(avi_with_bframes(cut) ? std::lround(1000.0 / cut.fps) : 0);
}

Status CutRezovEdazuriz::start_audio_copy_(CutValues& cut) {
  // The sound goes as much later as players show the cut's pictures behind their times.
  const Result<long> pictures_late = pictures_shown_late_ms_(cut);
  if (!pictures_late) return Status::fail(pictures_late.error);
  // A sound start that cannot be read is no start at 0: guessed, the sound of a late
  // start would run early against the picture. A file without sound gives none, nor
  // one whose sound ends before the first kept picture.
  const auto& parts = sound_parts(cut);
  std::vector<std::pair<std::string, std::string>> sounding;  // file, ffprobe's report
  cut.sound_ends.clear();
  cut.sound_sources.clear();
  cut.pictures_late_ms = *pictures_late;
  for (const std::string& input : cut.audio_import_files) {
    // The recording's report and its sound end were probed aside from step B on, once its
    // length was known. Two short probes, not the cut's children, which the single-threaded
    // mode runs one at a time.
    const bool probed = input == cut.sound_probed && cut.sound_report_aside.valid();
    std::shared_future<std::optional<double>> end_beside;
    if (probed) end_beside = cut.sound_end_aside;
    const auto report = probed ? cut.sound_report_aside.get() : sound_report(config, input);
    if (!report) return Status::fail(SOUND_TIMING_NOT_READ);
    if (input == cut.audio_import_files.front()) cut.first_picture = first_picture_from_report(*report);
    if (!holds_sound(*report)) continue;
    // Where the sound ends in the recording, against its first picture: a cut up to
    // the last picture ends its sound there too.
    const auto end = end_beside.valid() ? end_beside.get() : sound_end(config, input, *report);
    const std::optional<double> from_first_picture =
        end ? std::optional<double>(*end - cut.first_picture.value_or(0.0)) : std::nullopt;
    const bool sounds_in_parts = !from_first_picture || std::any_of(parts.begin(), parts.end(), [&](const auto& part) {
      return part.first < *from_first_picture;
    });
    if (!sounds_in_parts) continue;
    sounding.emplace_back(input, *report);
    const auto timings = sound_timings_from_report(*report);
    for (int stream = 0; stream < sound_streams(*report); ++stream) {
      cut.sound_ends.push_back(from_first_picture);
      const SoundTiming timing = static_cast<std::size_t>(stream) < timings.size() ? timings[stream] : SoundTiming{};
      cut.sound_sources.push_back({input, stream, input != cut.audio_import_files.front(), timing.frame, timing.first});
    }
  }
  cut.without_sound = sounding.empty();
  // Each sound stream is split on its own frames, by itself: the frames of an AAC
  // track, an AC3 track and a companion AC3 file differ in length, one set of
  // ranges cannot suit them all, and mkvmerge keeps each track's own start only so.
  struct StreamSplit {
    std::string input;
    SoundSplit split;
  };
  std::vector<StreamSplit> splits;
  for (const auto& [input, report] : sounding)
    for (const SoundTiming& stream : sound_timings_from_report(report))
      splits.push_back({input, sound_split_of(report, stream, sound_parts(cut), *pictures_late)});
  for (std::size_t i = 0; i < splits.size(); ++i) {
    const std::string output = splits.size() == 1 ? std::string("audio_copy.mkv") : sound_split_name(i);
    const auto argv = audio_split_command(cut.mkvmerge, splits[i].split.ranges, workingdir, {splits[i].input},
                                          splits[i].split.sync, output);
    auto split = start_tool_(cut, argv, true);
    if (!split) return Status::fail(split.error + ": " + cut.mkvmerge);
    cut.mkvmerge_list.push_back(std::move(*split));
    drain_if_single_threaded_(cut, cut.mkvmerge_list.back());
  }
  cut.audio_split_runs = splits.size();
  return Status::ok();
}

const std::vector<std::pair<double, double>>& sound_parts(const CutValues& cut) {
  return cut.sound_seconds.empty() ? cut.cutlist->cuts_seconds : cut.sound_seconds;
}

Status CutRezovEdazuriz::end_sound_splits_(CutValues& cut) {
  for (std::size_t i = 0; i < cut.audio_split_runs && i < cut.mkvmerge_list.size(); ++i) {
    cut.mkvmerge_list[i].terminate(END_GRACE_SECONDS);
  }
  std::vector<std::string> names{"audio_copy.mkv"};
  for (std::size_t i = 0; i < cut.audio_split_runs; ++i) names.push_back(sound_split_name(i));
  cut.mkvmerge_list.clear();
  cut.audio_split_runs = 0;
  for (const std::string& name : names) {
    std::error_code ec;
    std::filesystem::remove(workingdir + "/" + name, ec);
    if (ec) return Status::fail("Arbeitsdatei " + workingdir + "/" + name + " lässt sich nicht entfernen.");
  }
  return Status::ok();
}

Status CutRezovEdazuriz::join_sound_splits_(CutValues& cut) {
  // The join and the re-encode take the sound as one file, the recording's tracks first.
  for (std::size_t i = 0; i < cut.audio_split_runs; ++i) {
    cut.mkvmerge_list[i].drain();
    cut.mkvmerge_list[i].wait();
  }
  if (cut.audio_split_runs < 2) return Status::ok();
  std::vector<std::string> argv = mkvmerge_command(cut.mkvmerge, {"-o", workingdir + "/audio_copy.mkv"});
  for (std::size_t i = 0; i < cut.audio_split_runs; ++i) argv.push_back(workingdir + "/" + sound_split_name(i));
  auto merge = start_tool_(cut, argv, true);
  if (!merge) return Status::fail(merge.error + ": " + cut.mkvmerge);
  merge->drain();
  merge->wait();
  cut.mkvmerge_list.push_back(std::move(*merge));  // judged with the other mkvmerge runs
  for (std::size_t i = 0; i < cut.audio_split_runs; ++i) {
    std::error_code ec;
    std::filesystem::remove(workingdir + "/" + sound_split_name(i), ec);
  }
  return Status::ok();
}

Status CutRezovEdazuriz::choose_audio_(CutValues& cut) {
  if (cut.without_sound) return Status::ok();  // the pictures alone are cut
  const std::string first = config.get_text("rezovedazuriz", "first_audio_stream");
  const std::string second = config.get_text("rezovedazuriz", "second_audio_stream");
  const bool copied = audio_copied(first, second);
  // ffmpeg reads the split's file, so the split has to be finished first; two
  // splits are joined into one file first.
  if (!copied || cut.audio_split_runs > 1) {
    if (Status joined = join_sound_splits_(cut); !joined) return joined;
  }
  if (copied) {
    audio_files.push_back(workingdir + "/audio_copy.mkv");
    return Status::ok();
  }
  cut.audio_encoded = true;

  std::vector<std::string> volumes;
  if (truthy(config.get("rezovedazuriz", "normalize_audio"))) {
    for (int track : aac_choice(first, second).measured)
      volumes.push_back(get_norm_volume(workingdir + "/audio_copy.mkv", std::to_string(track)).norm_vol);
  }
  const bool has_ac3_file = cut.ac3_file && !cut.ac3_file->empty();
  wait_for_encoder_lane_(cut);
  auto encoder = start_tool_(cut, audio_encode_command(cut.ffmpeg, workingdir, first, second, has_ac3_file, volumes),
                             false);
  if (!encoder) return Status::fail(encoder.error + ": " + cut.ffmpeg);
  cut.process_list.push_back(std::move(*encoder));
  audio_files.push_back(workingdir + "/audio_encode.mkv");
  drain_if_single_threaded_(cut, cut.process_list.back());
  return Status::ok();
}

}  // namespace bw
