#include "cutting/cut.h"

#include "frame/settings.h"

namespace bw {

void BaseAction::do_() { throw OverrideError(); }

Result<std::string> Cut::cut_file_by_cutlist(const std::string&, Cutlist&) { throw OverrideError(); }

void Cut::create_cutlist() { throw OverrideError(); }

// The bw:: prefix is required: the bare name would find this member again and recurse without end.
RecordingFormat Cut::get_format(const std::string& filename) const { return bw::get_format(filename); }

namespace {

// Nothing calls get_program and the defaults lack some of its keys; an absent
// key reads as an empty value, which no program matches.
std::string setting_or_empty(const Config& config, const std::string& key) {
  try {
    return config.get_text("general", key);
  } catch (const SettingsError&) {
    return {};
  }
}

}  // namespace

ProgramChoice Cut::get_program(const std::string& filename, bool manually) const {
  const std::string avi = setting_or_empty(config, manually ? "cut_avis_man_by" : "cut_avis_by");
  const std::string hq = setting_or_empty(config, manually ? "cut_hqs_man_by" : "cut_hqs_by");
  const std::string mp4 = setting_or_empty(config, manually ? "cut_mp4s_man_by" : "cut_mp4s_by");

  const RecordingFormat found = bw::get_format(filename);
  // This test has to come before the choice of a setting, because there every format other than
  // AVI and MP4 falls through to the hq value.
  if (found.format < 0) return {-1, "Format konnte nicht bestimmt werden/wird noch nicht unterstützt.", std::nullopt};
  if (found.format == Format::AC3)
    return {-1, "AC3 wird automatisch mit der HD.avi verarbeitet und nicht einzeln geschnitten.", std::nullopt};

  const std::string& value = found.format == Format::AVI ? avi : found.format == Format::MP4 ? mp4 : hq;
  // A substring is enough, so a full path that contains the name matches too; the comparison is
  // case-sensitive.
  if (value.find("RezovEDAzuriz") != std::string::npos) return {Program::SMART_MKVMERGE, value, found.ac3_file};
  return {-2,
          "Programm '" + value + "' konnte nicht bestimmt werden. Es werden VirtualDub und Avidemux unterstützt.",
          std::nullopt};
}

std::string Cut::generate_filename(const std::string& filename, int forceavi) const {
  return bw::generate_filename(config, filename, forceavi);
}

std::string Cut::get_timecode(double time) const { return bw::get_timecode(time); }

Result<MediaAnalysis> Cut::analyse_mediafile(const std::string& filename) const {
  return bw::analyse_mediafile(config, filename);
}

Result<std::vector<long>> Cut::get_keyframes_from_file(const std::string& filename,
                                                       const std::string& index_target) const {
  return bw::get_keyframes_from_file(config, filename, index_target);
}

std::optional<long> Cut::get_keyframe_in_front_of_frame(const std::vector<long>& keyframes, long frame) const {
  return bw::get_keyframe_in_front_of_frame(keyframes, frame);
}

std::optional<long> Cut::get_keyframe_after_frame(const std::vector<long>& keyframes, long frame) const {
  return bw::get_keyframe_after_frame(keyframes, frame);
}

NormVolume Cut::get_norm_volume(const std::string& filename, const std::string& stream) const {
  return bw::get_norm_volume(config, filename, stream);
}

void Cut::show_progress(ChildProcess& blocking_process) const { bw::show_progress(blocking_process); }

void show_progress(ChildProcess& blocking_process, std::chrono::milliseconds pause) {
  if (blocking_process.stdout_fd() < 0) return;
  for (;;) {
    // Everything up to the end of the stream at once.
    const auto [out, err] = blocking_process.read_all();
    if (out.empty() && err.empty()) return;
    // Output or its end ends the pause: behind a read to the end, at once.
    blocking_process.wait_for_output(pause);
  }
}

}  // namespace bw
