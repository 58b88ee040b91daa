// Step F's reading of the video's layout (key frames, picture order, a work
// copy where the recording cannot be cut exactly as it is) and step G's video
// source with the times of its first pictures.
#include "smartcut/steps/video_layout.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "cutting/converted_copy.h"
#include "cutting/cutlist.h"
#include "cutting/probe/ffprobe.h"
#include "cutting/format.h"
#include "cutting/mkvmerge.h"
#include "cutting/probe/keyframes.h"
#include "cutting/probe/mpeg4_structure.h"
#include "cutting/probe/key_stream.h"
#include "cutting/probe/keyframe_layout.h"
#include "cutting/probe/picture_order.h"
#include "cutting/probe/sound_timing.h"
#include "frame/number_text.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "smartcut/commands/video_commands.h"
#include "smartcut/cutter.h"
#include "smartcut/steps/video.h"
#include "smartcut/tool_failure.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

// The first pictures whose times are read: ffmpeg seeks to their own times, behind them by the delay they agree on.
constexpr int FIRST_PICTURES = 64;
// The most pictures an H.264 decoder holds back before it shows them.
constexpr int PICTURES_HELD = 16;

// Lines "key=\"value\"" of ffprobe's flat report.
std::map<std::string, std::string> flat_report(const std::string& report) {
  std::map<std::string, std::string> values;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    values[line.substr(0, equals)] = value;
  }
  return values;
}

double format_start(const std::map<std::string, std::string>& values) {
  if (const auto found = values.find("format.start_time"); found != values.end())
    if (const auto parsed = parse_decimal(found->second)) return *parsed;
  return 0.0;
}

std::optional<std::string> reported_picture_time(const std::map<std::string, std::string>& values, int n) {
  const auto found = values.find("frames.frame." + std::to_string(n) + ".best_effort_timestamp_time");
  if (found == values.end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::optional<double> picture_time(const std::vector<std::optional<double>>& times, long frame) {
  if (frame < 0 || frame >= static_cast<long>(times.size())) return std::nullopt;
  return times[static_cast<std::size_t>(frame)];
}

std::optional<int> first_frame_delay_from_report(const std::string& report, double fps) {
  if (!(fps > 0)) return std::nullopt;
  const auto values = flat_report(report);
  const double start = format_start(values);
  // The offset most frames agree on: decoders may stamp the very first frame, and
  // the last one flushed at the end of the read, apart from the rest.
  std::map<int, int> votes;
  for (int n = 0; n < FIRST_PICTURES; ++n) {
    const auto text = reported_picture_time(values, n);
    if (!text) break;
    if (const auto time = parse_decimal(*text)) ++votes[static_cast<int>(std::lround((*time - start) * fps)) - n];
  }
  if (votes.empty()) return std::nullopt;
  return std::max_element(votes.begin(), votes.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

std::vector<std::optional<double>> first_picture_times_from_report(const std::string& report) {
  const auto values = flat_report(report);
  const double start = format_start(values);
  std::vector<std::optional<double>> times;
  for (int n = 0; n < FIRST_PICTURES; ++n) {
    const auto text = reported_picture_time(values, n);
    if (!text) break;
    const auto time = parse_decimal(*text);
    times.push_back(time ? std::optional<double>(*time - start) : std::nullopt);
  }
  // Where the read stopped after the first pictures, the decoder flushed the pictures
  // it still held in the order it held them: the last ones may carry another's time.
  if (times.size() == static_cast<std::size_t>(FIRST_PICTURES)) times.resize(FIRST_PICTURES - PICTURES_HELD);
  return times;
}

std::optional<std::string> first_frames_report(const Config& config, const std::string& source) {
  return ffprobe_report(config,
                        {"-select_streams", "v:0", "-read_intervals", "%+#" + std::to_string(FIRST_PICTURES),
                         "-show_entries", "frame=best_effort_timestamp_time:format=start_time", "-of", "flat", source},
                        {.work = {.decoded = FIRST_PICTURES}});
}

namespace {

void use_layout(CutValues& cut, const KeyframeLayout& layout) {
  cut.keyframes = layout.keyframes;
  cut.pictures = layout.pictures;
  cut.refresh_points = layout.refresh_points;
}

}  // namespace

Status CutRezovEdazuriz::read_video_layout_(CutValues& cut) {
  // Started with the cut; here when the step runs on its own (an AVI's was read with its structure).
  if (!cut.order_probe && !cut.avi_structure_read) {
    if (auto probe = start_picture_order_probe(config, cut.filename)) cut.order_probe = std::move(*probe);
  }
  // An AVI with B-frames reads its key frames from its own packets.
  std::optional<PictureOrder> order;
  if (cut.format == Format::AVI) {
    read_avi_structure_(cut);
    order = cut.picture_order;
  }
  std::optional<std::vector<KeyPicture>> key_pictures;
  StreamShapes key_shapes;
  // An MPEG-4 AVI's packets give its key frames: no index of the whole file is needed.
  if (!avi_with_bframes(cut) && !avi_layout_from_packets(cut)) {
    // The whole-file index that ffmsindex builds on the way serves the x264 runs as well.
    const std::string index_target = cut.encoder_engine == "x264" ? workingdir + "/" + X264_INDEX : std::string();
    Result<FrameIndex> index = Result<FrameIndex>::fail(NO_KEYFRAMES);
    const auto read_index = [&] { index = get_frame_index(config, cut.filename, index_target); };
    // H.264: which key frames are IDR pictures is read beside the index.
    if (cut.format != Format::AVI) {
      if (auto stream = key_stream_beside_(cut, read_index)) {
        key_pictures = std::move(stream->pictures);
        cut.copy_limits = stream->limits;
        key_shapes = std::move(stream->shapes);
      }
    } else
      read_index();
    if (cut.format != Format::AVI) order = finish_order_probe(cut);
    if (!index) return Status::fail(NO_KEYFRAMES);
    if (cut.walk && begins_inside_a_gop(*cut.walk)) return Status::fail(BEGINS_INSIDE_A_GOP);
    cut.keyframes = without_leading_pictures(index->keyframes);
    // An aspect or field coding changes only at a key frame: where each begins, for the pieces and the check.
    cut.shapes = shapes_of_key_frames(index->keyframes, key_shapes.pictures);
    cut.sequence_replaced = key_shapes.sequence_replaced;
    // Every picture is known: a part behind the last key frame is re-encoded to its end.
    cut.pictures = static_cast<long>(index->times.size());
    // An AVI has no times of its own: its pictures go by their chunks, as ever.
    if (!in_avi_container(cut.filename)) cut.picture_times = PictureTimes(index->times, cut.rate);
  }
  if (!order || (cut.format != Format::AVI && !key_pictures)) return Status::fail(STRUCTURE_NOT_READ);
  if (Status times = follow_picture_times_(cut); !times) return times;
  return prepare_exact_source_(cut, *order, key_pictures);
}

std::optional<KeyStream> CutRezovEdazuriz::key_stream_beside_(CutValues& cut, const std::function<void()>& meanwhile) {
  // An AVI's packets tell no times: ffmpeg's copy of its key frames serves it.
  if (in_avi_container(cut.filename)) return key_pictures_beside(config, cut.filename, meanwhile);
  auto walk = walk_recording_beside(cut.filename, meanwhile);
  // What the walk cannot read is read as before, and fails there as before.
  if (!walk) return key_pictures_beside(config, cut.filename, [] {});
  KeyStream keys = walk->keys;
  cut.walked_files = {cut.filename};
  cut.walk = std::make_shared<const RecordingWalk>(std::move(*walk));
  return keys;
}

void CutRezovEdazuriz::read_avi_structure_(CutValues& cut) {
  if (cut.avi_structure_read) return;
  cut.picture_order = finish_order_probe(cut);
  // Every packet tells whether B-frames come anywhere: an encoder may switch them on later.
  cut.mpeg4 = mpeg4_structure(config, cut.filename);
  cut.avi_structure_read = true;
}

std::optional<PictureOrder> finish_order_probe(CutValues& cut) {
  if (!cut.order_probe) return std::nullopt;
  std::optional<PictureOrder> order = finish_picture_order_probe(*cut.order_probe);
  cut.order_probe.reset();
  return order;
}

bool avi_layout_from_packets(const CutValues& cut) {
  return cut.format == Format::AVI && cut.mpeg4 && cut.picture_order &&
         layout_agrees_with_first_pictures(cut.mpeg4->layout, cut.picture_order->pictures);
}

bool avi_with_bframes(const CutValues& cut) {
  return cut.format == Format::AVI &&
         ((cut.mpeg4 && cut.mpeg4->bframes) || (cut.picture_order && cut.picture_order->reordered));
}

Status CutRezovEdazuriz::follow_picture_times_(CutValues& cut) {
  const PictureTimes& times = cut.picture_times;
  if (times.empty() || times.evenly_spaced()) {
    if (cut.disagreement) return Status::fail(*cut.disagreement);
    return Status::ok();
  }
  if (!times.increasing()) return Status::fail(TIMES_NOT_FOLLOWED);
  cut.uneven_times = true;
  // x264 makes its pieces' times even; ffmpeg keeps each picture's own.
  if (cut.encoder_engine == "x264")
    if (Status engine = use_ffmpeg_engine_(cut); !engine) return engine;
  Cutlist& cutlist = *cut.cutlist;
  if (!cut.frames_given) cutlist.cuts_frames = times.frames_of(cutlist.cuts_seconds);
  if (!cut.seconds_given) cutlist.cuts_seconds = times.seconds_of(cutlist.cuts_frames);
  // A cutlist's seconds may count by the rate or by the pictures' times; its frames may not disagree with both.
  if (cut.disagreement && !times.agree(cutlist.cuts_frames, cutlist.cuts_seconds))
    return Status::fail(*cut.disagreement);
  // Each kept picture keeps its own sound: the sound goes by the frames' times.
  const auto sound = times.seconds_of(cutlist.cuts_frames);
  if (sound == sound_parts(cut)) return Status::ok();
  if (Status ended = end_sound_splits_(cut); !ended) return ended;
  cut.sound_seconds = sound;
  return start_audio_copy_(cut);
}

Status CutRezovEdazuriz::prepare_exact_source_(CutValues& cut, const PictureOrder& order,
                                                const std::optional<std::vector<KeyPicture>>& key_pictures) {
  const std::string& source = cut.filename;

  if (cut.format == Format::AVI) {
    if (!avi_with_bframes(cut)) {
      if (avi_layout_from_packets(cut)) use_layout(cut, cut.mpeg4->layout);
      return Status::ok();
    }
    // MPEG-4 with B-frames: the decoder holds back one picture of such a stream. A
    // re-encoded piece without B-frames would change that hold-back at its joints
    // and lose or repeat a picture there, so it gets B-frames too.
    cut.codec.insert(cut.codec.end(), {"-bf", "2"});
    // An AVI stores no display times, and packed B-frames put two pictures in one
    // chunk: the key frames come from the packets' VOP headers where those agree
    // with the decode of the first pictures, otherwise from decoding every picture.
    std::optional<KeyframeLayout> layout;
    if (cut.mpeg4) layout = cut.mpeg4->layout;
    if (!layout || !layout_agrees_with_first_pictures(*layout, order.pictures))
      layout = keyframes_by_decoding(config, source, recording_pictures(cut));
    if (!layout || layout->keyframes.empty()) return Status::fail(STRUCTURE_NOT_READ);
    use_layout(cut, *layout);
    return Status::ok();
  }
  if (cut.sequence_replaced && in_avi_container(source)) {
    const std::string delimited = workingdir + "/" + DELIMITED_SOURCE;
    auto copy = start_tool_(cut, delimited_pictures_command(cut.ffmpeg, source, delimited), false);
    if (!copy) return Status::fail(copy.error + ": " + cut.ffmpeg);
    copy->drain();
    if (copy->wait() != 0) return Status::fail(with_cause(STRUCTURE_NOT_READ, *copy));
    cut.copy_source = delimited;
  }
  // Behind a re-encoded piece only an IDR picture starts the decoder afresh. Where
  // the first pictures show no open GOP and every key frame is one, the key frames stand as they are.
  const bool only_idr = key_pictures && std::all_of(key_pictures->begin(), key_pictures->end(),
                                                    [](const KeyPicture& key) { return key.idr; });
  if (!order.leading && only_idr) return Status::ok();

  // Open GOPs and key frames that are no IDR pictures: copies and seeks start only
  // at key frames without leading pictures whose picture order is known, counted in
  // display order, which Matroska stores and mkvmerge writes for H.264. Where every
  // key frame of an MP4 brings its sets in-band, the pieces split straight off it
  // bring them along and its walk gives that order: no work copy is needed.
  const bool sets_inband = cut.walk && cut.walked_files.contains(source) && key_pictures_pair_with_packets(*cut.walk) &&
                           sets_at_every_key_frame(*cut.walk);
  std::string exact = source;
  if (!source.ends_with(".mkv") && !sets_inband) {
    exact = workingdir + "/" + REMUXED_SOURCE;
    const std::string remuxed = cut.copy_source.empty() ? source : cut.copy_source;
    // mkvmerge alone times the H.264 of an AVI by its pictures' order. From an MP4 ffmpeg's
    // copy puts the parameter sets in front of every key frame: each piece split off it
    // brings them along, and none needs a copy of its own to get them in-band.
    const bool by_ffmpeg = !in_avi_container(remuxed);
    auto remux = by_ffmpeg
                     ? start_tool_(cut, video_with_sets_at_key_frames_command(cut.ffmpeg, remuxed, exact), false)
                     : start_tool_(cut, mkvmerge_command(cut.mkvmerge, {"-A", "-S", "-o", exact, remuxed}), true);
    if (!remux) return Status::fail(remux.error + ": " + (by_ffmpeg ? cut.ffmpeg : cut.mkvmerge));
    remux->drain();
    const int status = remux->wait();
    if (by_ffmpeg ? status != 0 : !mkvmerge_ended_well(status))
      return Status::fail(with_cause(STRUCTURE_NOT_READ, *remux));
    // ffmpeg's stream copy of the walked recording holds its packets in the same order, with their times and flags.
    if (by_ffmpeg && cut.walk && cut.walk->path == remuxed && stream_copy_keeps_every_packet(*cut.walk))
      cut.walked_files.insert(exact);
  }
  const bool walked = cut.walked_files.contains(exact) && key_pictures_pair_with_packets(*cut.walk);
  const auto layout = walked ? std::optional(keyframes_of_walk(*cut.walk)) : matroska_keyframes(config, exact, key_pictures);
  if (!layout || layout->keyframes.empty()) return Status::fail(STRUCTURE_NOT_READ);
  use_layout(cut, *layout);
  cut.video_source = exact;
  cut.seeks_by_storage = exact == source && !source.ends_with(".mkv");
  cut.copy_source.clear();  // the Matroska copy times its pictures itself
  // x264's own reader lands a frame or two off behind an open GOP; ffmpeg's seek is exact.
  if (cut.encoder_engine == "x264") return use_ffmpeg_engine_(cut);
  return Status::ok();
}

Status CutRezovEdazuriz::choose_video_source_(CutValues& cut) {
  if (cut.video_source.empty() && (cut.format == Format::HQ || cut.format == Format::HD)) {
    const std::string copy =
        converted_source_path(cut.filename, config.get_text("general", "folder_uncut_avis"),
                              config.get_text("general", "folder_converted_avis"));
    std::error_code ec;
    if (fs::exists(copy, ec)) {  // a dangling link is no copy
      cut.filename = copy;
      cut.copy_source.clear();
    }
  }
  if (cut.video_source.empty()) cut.video_source = cut.filename;
  // ffmpeg seeks by time: the source's own offset of its first frame decides the delay.
  // A guessed delay would shift every re-encoded frame: without a measurement there is no cut.
  const bool encodes = std::any_of(cut.videolist.begin(), cut.videolist.end(), [](const Piece& p) { return p.encode; });
  // Pieces made from stretches split off the recording need no seek.
  if (cut.encoder_engine == "ffmpeg" && encodes && !placed_by_chunks(cut)) {
    if (!cut.first_frames || cut.first_frames_source != cut.video_source) {
      cut.first_frames = first_frames_report(config, cut.video_source);
      cut.first_frames_source = cut.video_source;
    }
    const auto delay = cut.first_frames ? first_frame_delay_from_report(*cut.first_frames, cut.fps) : std::nullopt;
    if (!delay) return Status::fail(NO_FRAME_DELAY);
    cut.bframe_delay = *delay;
    cut.first_picture_times = first_picture_times_from_report(*cut.first_frames);
  }
  return Status::ok();
}

double shown_from_first(const CutValues& cut, long picture) {
  return cut.picture_times.empty() ? seconds_from_frames(picture, cut.rate) : cut.picture_times.time_of(picture);
}

}  // namespace bw
