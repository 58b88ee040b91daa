#include "smartcut/cutter.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <iostream>
#include <system_error>

#include "cutting/cutlist.h"
#include "cutting/mkvmerge.h"
#include "cutting/probe/keyframes.h"
#include "cutting/probe/sound_timing.h"
#include "frame/files.h"
#include "frame/settings.h"
#include "smartcut/cut_room.h"
#include "smartcut/steps/join.h"
#include "smartcut/steps/video_layout.h"
#include "smartcut/tool_failure.h"
#include "smartcut/work_folder.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

const char* const WORKINGDIR_UNUSABLE = "Ungültiges Temp Verzeichnis. Schreiben nicht möglich.";
const char* const ENCODER_FAILED = "beim Kodieren ...";

std::string without_trailing_slashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// A cut that ends before its plan needs no more of the first pictures' order.
void end_order_probe(CutValues& cut) {
  if (!cut.order_probe) return;
  cut.order_probe->terminate(END_GRACE_SECONDS);
  cut.order_probe.reset();
}

}  // namespace

void complete_cut_lists(Cutlist& cutlist, FrameRate rate) {
  if (cutlist.cuts_frames.empty()) {
    for (const auto& [start, duration] : cutlist.cuts_seconds)
      cutlist.cuts_frames.emplace_back(frames_from_seconds(start, rate), frames_from_seconds(duration, rate));
  }
  if (cutlist.cuts_seconds.empty()) {
    for (const auto& [start, frames] : cutlist.cuts_frames)
      cutlist.cuts_seconds.emplace_back(seconds_from_frames(start, rate), seconds_from_frames(frames, rate));
  }
}

bool decide_single_thread(bool single_threaded, bool automatic, const std::string& filename,
                          const SystemReadings& readings) {
  if (!automatic) return single_threaded;
  try {
    const auto memory = readings.meminfo();
    if (memory.empty()) return single_threaded;
    const int processors = readings.cpu_count();
    if (processors <= 1) return false;
    const auto free_kb = memory.find("MemFree");
    if (free_kb == memory.end()) return single_threaded;
    const std::uintmax_t size_kb = readings.file_size(filename) / 1024;
    return free_kb->second > 0 && static_cast<std::uintmax_t>(free_kb->second) > size_kb;
  } catch (...) {
    return single_threaded;
  }
}

CutRezovEdazuriz::CutRezovEdazuriz(const Config& config) : Cut(config) {}

CutRezovEdazuriz::~CutRezovEdazuriz() { clean_up_(); }

Result<std::string> CutRezovEdazuriz::cut_file_by_cutlist(const std::string& filename, Cutlist& cutlist) {
  forget_overruns();
  CutValues cut;
  set_up_(cut, filename, cutlist);

  static constexpr Step steps[] = {
      &CutRezovEdazuriz::analyse_recording_,       // B
      &CutRezovEdazuriz::choose_encoder_options_,  // C
      &CutRezovEdazuriz::prepare_working_folder_,  // D
  };
  if (auto failed = run_steps_(cut, steps)) return *failed;
  Result<std::string> cut_file = cut_video_and_sound_(cut);
  // A stop ends the checks' decodes too: what they left is no finding.
  if (cut_file || cut.wrong_joints.empty() || stop_signal() || first_overrun()) return cut_file;
  // A key frame whose copy does not decode as the recording behind its joint is no copy start.
  for (const Joint& joint : cut.wrong_joints)
    std::cout << "Hinweis: Teil " << joint.part + 1 << " wird noch einmal geschnitten und dabei ab Bild "
              << joint.copy_key << " neu kodiert statt kopiert; die kopierten Bilder nach der Schnittstelle "
              << "stimmten nicht mit der Aufnahme überein." << std::endl;
  forget_attempt_(cut);
  return cut_video_and_sound_(cut);
}

std::optional<Result<std::string>> CutRezovEdazuriz::run_steps_(CutValues& cut, std::span<const Step> steps) {
  for (Step step : steps) {
    const Status status = (this->*step)(cut);
    if (!status || stop_signal()) end_order_probe(cut);
    // A step cut short by a stop request fails on its own; the stop is what counts.
    if (stop_signal()) return stop_(cut);
    // So does a tool that hung, whatever the step made of its end.
    if (const auto overrun = first_overrun()) return overrun_(cut, *overrun);
    if (!status) return Result<std::string>::fail(status.error);
  }
  return std::nullopt;
}

Result<std::string> CutRezovEdazuriz::cut_video_and_sound_(CutValues& cut) {
  static constexpr Step steps[] = {
      &CutRezovEdazuriz::start_audio_copy_,        // E
      &CutRezovEdazuriz::plan_video_pieces_,       // F
      &CutRezovEdazuriz::room_for_pieces_,         // F
      &CutRezovEdazuriz::choose_video_source_,     // G
      &CutRezovEdazuriz::start_piece_encoders_,    // H
      &CutRezovEdazuriz::start_copy_split_,        // I
      &CutRezovEdazuriz::choose_audio_,            // J
      &CutRezovEdazuriz::wait_for_children_,       // K
  };
  if (auto failed = run_steps_(cut, steps)) return *failed;
  Result<std::string> joined = join_pieces_(cut);  // L
  if (stop_signal()) {
    if (joined) remove_if_file(*joined);
    return stop_(cut);
  }
  if (const auto overrun = first_overrun()) {
    if (joined) remove_if_file(*joined);
    return overrun_(cut, *overrun);
  }
  return joined;
}

void CutRezovEdazuriz::forget_attempt_(CutValues& cut) {
  for (const Joint& joint : cut.wrong_joints)
    std::erase_if(cut.keyframes, [&joint](const CopyStart& key) { return key.picture == joint.copy_key; });
  // The work copy of the video and the x264 index serve the next attempt as well.
  remove_work_files(workingdir, {REMUXED_SOURCE, DELIMITED_SOURCE, X264_INDEX});
  static_cast<AttemptValues&>(cut) = AttemptValues{};
  video_files.clear();
  audio_files.clear();
  copy_nr = 0;
  encode_nr = 0;
}

Result<std::string> CutRezovEdazuriz::stop_(CutValues& cut) {
  end_children_(cut);
  // The key-frame lists of this cut's sources; the work files go with the clean-up.
  for (const std::string& source : {cut.audio_import_files.front(), cut.filename}) remove_keyframe_files(source);
  return Result<std::string>::fail(STOPPED);
}

Result<std::string> CutRezovEdazuriz::overrun_(CutValues& cut, const Overrun& overrun) {
  end_children_(cut);
  return Result<std::string>::fail(overrun_message(overrun));
}

void CutRezovEdazuriz::end_children_(CutValues& cut) {
  end_order_probe(cut);
  ChildSet copies;
  for (InbandCopy& copy : cut.inband_copies) copies.add(copy.process);
  copies.end_all();
  finish_inband_copies_(cut, Status::fail(STOPPED));
  // What runs aside ends before the files it reads go.
  if (cut.expected_pieces.valid()) cut.expected_pieces.wait();
  if (cut.piece_decodes.valid()) cut.piece_decodes.wait();
  if (cut.join) {
    cut.join->terminate(END_GRACE_SECONDS);
    remove_if_file(cut.join_output);
  }
  ChildSet tools;
  for (auto* list : {&cut.mkvmerge_list, &cut.process_list})
    for (ChildProcess& process : *list) tools.add(process);
  tools.end_all();
}

void CutRezovEdazuriz::set_up_(CutValues& cut, const std::string& filename, Cutlist& cutlist) {
  cut.filename = filename;
  cut.cutlist = &cutlist;
  cut.audio_import_files = {filename};
  cut.mkvmerge = config.get_program("mkvmerge");
  cut.x264 = config.get_program("x264");
  cut.ffmpeg = config.get_program("ffmpeg");
  cut.encoder_engine = config.get_text("rezovedazuriz", "encoder_engine");
  // mkvmerge runs untranslated, whatever language the user works in, and reads names as UTF-8.
  cut.my_env = utf8_c_locale();
  // The order of the first pictures is needed only for the plan; it is read meanwhile.
  if (auto probe = start_picture_order_probe(config, filename)) cut.order_probe = std::move(*probe);
}

Status CutRezovEdazuriz::analyse_recording_(CutValues& cut) {
  probe_aside_(cut);
  const Result<MediaAnalysis> analysis = analyse_mediafile(cut.filename);
  if (!analysis) return Status::fail("Konnte FPS nicht bestimmen: " + analysis.error);
  // Seeks and frame counts go by the rate the stream declares, not by the report's rounding of it.
  cut.rate = analysis->rate;
  cut.fps = cut.rate.per_second();
  cut.sar = analysis->sar;
  if (analysis->max_frames > 0 && analysis->fps > 0) cut.length = analysis->max_frames / analysis->fps;
  probe_sound_end_aside_(cut);
  cut.cutlist->fps = cut.fps;
  cut.frames_given = !cut.cutlist->cuts_frames.empty();
  cut.seconds_given = !cut.cutlist->cuts_seconds.empty();
  complete_cut_lists(*cut.cutlist, cut.rate);
  // Judged once the index tells whether the pictures are evenly spaced: behind dropped
  // pictures the seconds of a picture are its own time, not its number at the rate.
  cut.disagreement = cut.cutlist->frames_against_seconds(cut.fps);
  return Status::ok();
}

void CutRezovEdazuriz::probe_aside_(CutValues& cut) {
  // The format goes by the name alone: mediainfo's report serves the formats that are re-encoded by it.
  const int format = get_format(cut.filename).format;
  if (format == Format::HQ || format == Format::HD || format == Format::MP4)
    cut.mediainfo_aside =
        std::async(std::launch::async, [this, file = cut.filename] { return read_mediainfo(config, file); });
  cut.sound_probed = cut.filename;
  cut.sound_report_aside =
      std::async(std::launch::async, [this, file = cut.filename] { return sound_report(config, file); }).share();
}

void CutRezovEdazuriz::probe_sound_end_aside_(CutValues& cut) {
  if (!cut.length) return;
  cut.sound_end_aside = std::async(std::launch::async, [this, file = cut.sound_probed, length = *cut.length] {
                          return sound_end_of(config, file, length);
                        }).share();
}

Status CutRezovEdazuriz::prepare_working_folder_(CutValues& cut) {
  const std::string setting = without_trailing_slashes(config.get_text("rezovedazuriz", "workingdir"));
  if (setting.empty() || ::access(setting.c_str(), W_OK) != 0) return Status::fail(WORKINGDIR_UNUSABLE);
  const std::string folder = without_trailing_slashes(fs::absolute(setting).lexically_normal().string());
  bool waited = false;
  const Status locked = work_lock_.take(folder, [&folder, &waited] {
    waited = true;
    std::cout << "Ein anderer Schnitt arbeitet im Arbeitsverzeichnis " << folder << ". Warte, bis er fertig ist ..."
              << std::endl;
  });
  if (!locked) return locked;
  // The run that held the folder may have cut this recording meanwhile and moved it away with its cutlist.
  if (waited && (!is_regular_file(cut.filename) || !is_regular_file(cut.cutlist->local_filename)))
    return Status::fail(fs::path(cut.filename).filename().string() + CUT_MEANWHILE);
  // Left by a cut that was interrupted: never to be joined into this one.
  if (!remove_work_files(folder))
    return Status::fail("Alte Arbeitsdateien in " + folder + " können nicht entfernt werden.");
  workingdir = folder;
  workingdir_chosen_ = true;

  cut.flag_singlethread = decide_single_thread(config.get_bool("rezovedazuriz", "single_threaded"),
                                               config.get_bool("rezovedazuriz", "single_threaded_automatic"),
                                               cut.filename, readings_);
  if (cut.ac3_file && !cut.ac3_file->empty()) cut.audio_import_files.push_back(*cut.ac3_file);
  // Before any split or encoder: the kept share must fit; the pieces are added once planned.
  return room_for_cut_(cut);
}

Status CutRezovEdazuriz::room_for_cut_(const CutValues& cut) const {
  CutSize size;
  for (const std::string& file : cut.audio_import_files) {
    std::error_code ec;
    const std::uintmax_t bytes = fs::file_size(file, ec);
    if (!ec) size.recording_bytes += bytes;
  }
  // The index's count, once read; the analysis's before.
  size.pictures = cut.pictures ? *cut.pictures : cut.length ? std::lround(*cut.length * cut.fps) : 0;
  for (const auto& [start, count] : cut.cutlist->cuts_frames) {
    const double end = static_cast<double>(start) + static_cast<double>(count);
    const double from = std::clamp(static_cast<double>(start), 0.0, static_cast<double>(size.pictures));
    size.kept_pictures += static_cast<long>(std::clamp(end, from, static_cast<double>(size.pictures)) - from);
  }
  for (const Piece& piece : cut.videolist)
    if (piece.encode) size.encoded_pictures += std::max(piece.duration, 0L);
  const std::string cut_folder = fs::path(cut_file_path(generate_filename(cut.filename, 1),
                                                        config.get_bool("rezovedazuriz", "remux_to_mp4"), workingdir))
                                     .parent_path()
                                     .string();
  return room_in_folders({workingdir, cut_folder}, bytes_for_cut(size));
}

Status CutRezovEdazuriz::room_for_pieces_(CutValues& cut) {
  const Status room = room_for_cut_(cut);
  return room ? room : refuse_before_encoding_(cut, room);
}

Status CutRezovEdazuriz::refuse_before_encoding_(CutValues& cut, const Status& refusal) {
  end_sound_splits_(cut);
  return refusal;
}

Status CutRezovEdazuriz::wait_for_children_(CutValues& cut) {
  // Single-threaded: what the last child's end made possible, with no child left to run beside.
  if (cut.after_drain) std::exchange(cut.after_drain, {})();
  // Drained one after another: a child with a full pipe pauses until its turn.
  for (auto& process : cut.mkvmerge_list) show_progress(process);
  // Meanwhile the copied pieces, whole now, lose their leading pictures and get their parameter sets in-band.
  if (!cut.flag_singlethread) {
    trim_copied_pieces_early_(cut);
    inband_copies_of_copied_pieces_early_(cut);
  }
  for (auto& process : cut.process_list) show_progress(process);
  for (auto& process : cut.mkvmerge_list) {
    const int status = process.wait();
    if (!mkvmerge_ended_well(status))
      return finish_inband_copies_(cut, Status::fail(with_cause(MKVMERGE_FAILED, process)));
  }
  for (auto& process : cut.process_list) {
    if (process.wait() != 0) return finish_inband_copies_(cut, Status::fail(with_cause(ENCODER_FAILED, process)));
  }
  return Status::ok();
}

std::optional<std::vector<Piece>> CutRezovEdazuriz::simulate_smart_mkvmerge_(long start, long duration,
                                                                             const std::vector<CopyStart>& keyframes,
                                                                             bool opens_cut) {
  PieceCounters counters{copy_nr, encode_nr};
  auto plan = plan_kept_part(start, duration, keyframes, counters, opens_cut);
  copy_nr = counters.copy_nr;
  encode_nr = counters.encode_nr;
  return plan;
}

Result<ChildProcess> CutRezovEdazuriz::start_tool_(const CutValues& cut, const std::vector<std::string>& argv,
                                                   bool with_my_env, long encoded) {
  SpawnOptions options;
  options.in = Io::null;  // the terminal's input belongs to the questions after the cut
  options.out = Io::pipe;
  options.err = Io::merge;
  if (with_my_env) options.env_set = cut.my_env;
  // No tool of the cut reads or writes more than the recording and its sound file, each once or twice.
  std::uintmax_t bytes = 0;
  for (const std::string& source : cut.audio_import_files) bytes += 2 * file_bytes(source);
  options.limit = limit_for({.bytes = bytes, .encoded = encoded}, "beim Schneiden");
  return ChildProcess::spawn(argv, options);
}

void CutRezovEdazuriz::drain_if_single_threaded_(CutValues& cut, ChildProcess& process,
                                                 std::function<void()> once_drained) {
  if (!cut.flag_singlethread) return;
  // What the last child's end made possible runs beside this child, which
  // meanwhile nothing else touches, and is done before the cut goes on.
  std::future<void> beside;
  if (cut.after_drain) beside = std::async(std::launch::async, std::exchange(cut.after_drain, {}));
  show_progress(process);
  if (beside.valid()) beside.get();
  cut.after_drain = [&cut, once_drained = std::move(once_drained)] {
    if (once_drained) once_drained();
    // The recording around the joints, once planned, is decoded a stretch a child.
    cut.source_windows.decode_next();
  };
}

void CutRezovEdazuriz::wait_for_encoder_lane_(CutValues& cut) {
  if (cut.flag_singlethread) return;
  std::size_t lanes = 1;
  try {
    lanes = static_cast<std::size_t>(std::max(1, readings_.cpu_count()));
  } catch (...) {
    // A machine whose cores cannot be counted has one at least.
  }
  std::vector<ChildProcess*> running;
  for (ChildProcess& encoder : cut.process_list)
    if (!encoder.try_wait()) running.push_back(&encoder);
  while (running.size() >= lanes) {
    ChildProcess* closed = running[drain_until_one_closes(running)];
    closed->wait();
    std::erase(running, closed);
  }
}

void CutRezovEdazuriz::clean_up_() noexcept {
  try {
    const fs::path folder = workingdir;
    // Before the working folder was chosen this cut made no file; the shared temporary folder stays untouched.
    if (workingdir_chosen_) {
      if (!remove_if_file(folder / "audio_copy.mkv")) return;
      if (!remove_if_file(folder / "x264.index")) return;
      std::error_code ec;
      if (fs::is_regular_file(folder / "video_copy.mkv", ec)) {
        fs::rename(folder / "video_copy.mkv", folder / "video_copy-001.mkv", ec);
        if (ec) return;
      }
    }
    for (const auto* list : {&video_files, &audio_files}) {
      for (const std::string& entry : *list) {
        if (!remove_if_file(without_plus(entry))) return;
      }
    }
    if (workingdir_chosen_) remove_if_file(folder / "audio_encode.mkv");
    // Whatever else of work-file names lies there was written by this cut, which holds the folder.
    if (workingdir_chosen_ && work_lock_.held()) remove_work_files(workingdir);
  } catch (...) {
    // Dropping the cutter never fails; what is left stays in the working folder.
  }
}

long recording_pictures(const CutValues& cut) {
  return cut.length && cut.fps > 0 ? static_cast<long>(std::ceil(*cut.length * cut.fps)) : 0;
}

SystemReadings machine_readings() {
  SystemReadings readings;
  readings.meminfo = [] { return meminfo(); };
  readings.cpu_count = [] { return available_cpu_count(); };
  readings.file_size = [](const std::string& filename) { return fs::file_size(filename); };
  return readings;
}

}  // namespace bw
