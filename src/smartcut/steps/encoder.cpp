// Step C of the smart cut: format, companion AC3 file, frame delay and the
// encoder options of the re-encoded pieces.
#include "smartcut/steps/encoder.h"

#include <algorithm>
#include <iostream>

#include "cutting/converted_copy.h"
#include "cutting/encoder_options.h"
#include "cutting/format.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "smartcut/cutter.h"
#include "cutting/media/encoder_identity.h"

namespace bw {

namespace {

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Setting of the ffmpeg engine's x264 options for an HQ, HD or MP4 recording.
const char* ffmpeg_options_key(int format) {
  return format == Format::HQ ? "ffmpeg_hq_x264_options"
         : format == Format::HD ? "ffmpeg_hd_x264_options"
                                : "ffmpeg_mp4_x264_options";
}

// x264's options, by its own names, that leave at most `reference_frames` in the
// SPS: x264 writes its references there, with a B-pyramid at least four, and
// with B-frames at least two.
std::vector<std::pair<std::string, std::string>> reference_options(unsigned reference_frames) {
  if (reference_frames >= 4) return {{"ref", "3"}};
  if (reference_frames >= 2) return {{"ref", std::to_string(reference_frames)}, {"b-pyramid", "none"}};
  return {{"ref", "1"}, {"bframes", "0"}};
}

// `options` by x264's own names added to the codec words of either engine; to ffmpeg's only where it encodes with
// libx264.
std::vector<std::string> with_x264_options(std::vector<std::string> codec, bool x264_engine,
                                           const std::vector<std::pair<std::string, std::string>>& options) {
  if (x264_engine) {
    for (const auto& [name, value] : options) codec.insert(codec.end(), {"--" + name, value});
    return codec;
  }
  if (std::find(codec.begin(), codec.end(), "libx264") == codec.end()) return codec;
  std::string params;
  for (const auto& [name, value] : options) {
    if (!params.empty()) params += ':';
    params += name + "=" + value;
  }
  // A second -x264-params would replace the first: the words join the one there is, the later ones count.
  const auto given = std::find(codec.begin(), codec.end(), "-x264-params");
  if (given != codec.end() && given + 1 != codec.end())
    *(given + 1) += ":" + params;
  else
    codec.insert(codec.end(), {"-x264-params", params});
  return codec;
}

}  // namespace

std::vector<std::string> within_copy_limits(std::vector<std::string> codec, bool x264_engine,
                                            const SequenceLimits& limits) {
  auto options = reference_options(limits.reference_frames);
  // x264 reads a level as level_idc (32) as well as 3.2.
  if (limits.level > 0) options.emplace_back("level", std::to_string(limits.level));
  return with_x264_options(std::move(codec), x264_engine, options);
}

std::vector<std::string> numbered_by_length(std::vector<std::string> codec, bool x264_engine, unsigned bframes) {
  // The B-frames never adapted, no pyramid, no scene cuts: the pattern whatever the pictures show.
  return with_x264_options(std::move(codec), x264_engine,
                           {{"bframes", std::to_string(bframes)}, {"b-adapt", "0"}, {"b-pyramid", "none"},
                            {"scenecut", "0"}});
}

std::string codec_core_message(const std::string& core) {
  return "Unbekannte Kodierung entdeckt (Codec Core = " + core + "). Datei kann nicht geschnitten werden.";
}

std::vector<std::string> ffmpeg_codec_words(const std::vector<std::string>& report_lines,
                                            const std::vector<std::string>& x264_option_words) {
  std::vector<std::string> words;
  for (const std::string& line : report_lines) {
    // Core and colour lines are never profile lines, even when they mention "@L".
    if (classify_report_line(line) != ReportLine::profile_level) continue;
    if (const auto profile_level = read_profile_level(line)) {
      words.insert(words.end(), {"-profile:v", profile_level->first, "-level", profile_level->second});
    }
  }
  std::string params;
  for (const std::string& word : x264_option_words) {
    if (word.empty()) continue;
    if (!params.empty()) params += ':';
    params += word;
  }
  // libx264 works on every machine; the hardware encoder of old firmware does not.
  words.insert(words.end(), {"-vcodec", "libx264"});
  if (!params.empty()) words.insert(words.end(), {"-x264-params", params});
  return words;
}

Result<std::pair<std::vector<std::string>, int>> CutRezovEdazuriz::ffmpeg_codec_options_(
    const std::vector<std::string>& ffmpeg_codec_options, CutValues& cut) {
  using Words = Result<std::pair<std::vector<std::string>, int>>;
  const Result<MediainfoReport>& report = mediainfo_report_(cut);
  if (!report) return Words::fail(report.error);
  std::vector<std::string> lines;
  for (std::size_t begin = 0; begin < report->out.size();) {
    const std::size_t end = std::min(report->out.find('\n', begin), report->out.size());
    lines.push_back(report->out.substr(begin, end - begin));
    begin = end + 1;
  }
  return Words::ok({ffmpeg_codec_words(lines, ffmpeg_codec_options), CUTTABLE_X264_CORE});
}

const Result<MediainfoReport>& CutRezovEdazuriz::mediainfo_report_(CutValues& cut) {
  if (!cut.mediainfo)
    cut.mediainfo = cut.mediainfo_aside.valid() ? cut.mediainfo_aside.get() : read_mediainfo(config, cut.filename);
  return *cut.mediainfo;
}

Status CutRezovEdazuriz::choose_encoder_options_(CutValues& cut) {
  const RecordingFormat recording = get_format(cut.filename);
  cut.format = recording.format;
  cut.ac3_file = recording.ac3_file;
  cut.bframe_delay = recording.bframe_delay;

  if (cut.format == Format::AVI) {
    cut.encoder_engine = "ffmpeg";
    cut.codec = split_words(config.get_text("rezovedazuriz", "ffmpeg_avi_mpeg4_options"));
    // The pieces decode as the recording's copies beside them only where they share its encoder and quantiser.
    if (const auto start = avi_video_start(cut.filename)) {
      cut.encoder_identity = encoder_identity(*start);
      if (const auto quantiser = vol_quantiser(start->packet)) {
        const std::vector<std::string> words = quantiser_words(*quantiser);
        cut.codec.insert(cut.codec.end(), words.begin(), words.end());
      }
    }
    return Status::ok();
  }
  if (cut.format != Format::HQ && cut.format != Format::HD && cut.format != Format::MP4)
    return Status::fail(FORMAT_NOT_SUPPORTED);
  const bool x264 = cut.encoder_engine == "x264";
  if (!x264 && cut.encoder_engine != "ffmpeg") return Status::fail(ENGINE_NOT_SUPPORTED);

  const char* x264_key = cut.format == Format::HQ ? "x264_hq_string" : "x264_mp4_string";
  const char* ffmpeg_key = ffmpeg_options_key(cut.format);
  // mediainfo's report was read aside from step B on.
  Result<X264Options> completion;
  const Result<MediainfoReport>& report = mediainfo_report_(cut);
  if (!x264)
    completion = ffmpeg_codec_options_(split_words(config.get_text("rezovedazuriz", ffmpeg_key)), cut);
  else if (!report)
    completion = Result<X264Options>::fail(report.error);
  else if (cut.format == Format::HD)
    completion = complete_x264_hdopts_from(config, *report);
  else
    completion = Result<X264Options>::ok(
        complete_x264_opts_from(split_words(config.get_text("rezovedazuriz", x264_key)), report->out));
  if (!completion) return Status::fail(codec_core_message(completion.error));

  cut.codec = completion->first;
  int codec_core = completion->second;
  if (cut.format == Format::HD && x264 && codec_core == 0) {
    codec_core = CUTTABLE_X264_CORE;
    std::cout << "Neues HD Format entdeckt" << std::endl;
    convert_recordings(config, base_name(cut.filename));
  }
  if (codec_core != CUTTABLE_X264_CORE) return Status::fail(codec_core_message(std::to_string(codec_core)));
  return Status::ok();
}

Status CutRezovEdazuriz::use_ffmpeg_engine_(CutValues& cut) {
  const auto completion =
      ffmpeg_codec_options_(split_words(config.get_text("rezovedazuriz", ffmpeg_options_key(cut.format))), cut);
  if (!completion) return Status::fail(codec_core_message(completion.error));
  cut.encoder_engine = "ffmpeg";
  cut.codec = completion->first;
  return Status::ok();
}

}  // namespace bw
