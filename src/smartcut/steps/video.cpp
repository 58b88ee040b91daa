// Steps F to I of the smart cut: key frames and plan, video source, the
// re-encoded pieces and the copy split.
#include "smartcut/steps/video.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <utility>

#include <sys/stat.h>

#include "cutting/converted_copy.h"
#include "cutting/cutlist.h"
#include "cutting/ffprobe.h"
#include "cutting/format.h"
#include "cutting/mkvmerge.h"
#include "cutting/probe/keyframes.h"
#include "frame/number_text.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "frame/text.h"
#include "smartcut/checks/anchored_check.h"
#include "smartcut/cutter.h"
#include "smartcut/steps/encoder.h"
#include "cutting/probe/mpeg4_structure.h"
#include "smartcut/steps/stretches.h"
#include "smartcut/commands/stretch_commands.h"
#include "cutting/probe/key_stream.h"
#include "cutting/probe/keyframe_layout.h"
#include "cutting/probe/picture_order.h"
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

}  // namespace

std::vector<std::string> x264_piece_command(const std::string& x264, const std::vector<std::string>& codec,
                                            const std::string& index_file, const Piece& piece,
                                            const std::string& workingdir, const std::string& source) {
  std::vector<std::string> argv{x264};
  argv.insert(argv.end(), codec.begin(), codec.end());
  argv.insert(argv.end(), {"--demuxer", "ffms", "--index", index_file, "--seek", std::to_string(piece.start),
                           "--frames", std::to_string(piece.duration), "--output",
                           workingdir + "/" + piece.video_part_filename, source});
  return argv;
}

std::string setsar_filter(const std::string& sar) {
  return "setsar=" + replace_every(sar, ":", "/");
}

std::optional<double> picture_time(const std::vector<std::optional<double>>& times, long frame) {
  if (frame < 0 || frame >= static_cast<long>(times.size())) return std::nullopt;
  return times[static_cast<std::size_t>(frame)];
}

namespace {

// The words behind ffmpeg's input and codec words: the piece's frames through `filter`, video alone.
std::vector<std::string> with_piece_output(std::vector<std::string> argv, const std::vector<std::string>& codec,
                                           const Piece& piece, const std::string& filter,
                                           const std::string& workingdir) {
  argv.insert(argv.end(), {"-vframes", std::to_string(piece.duration), "-vf", filter, "-threads", "0", "-an", "-sn",
                           "-dn"});
  // The join keeps only the first piece's codec data: H.264 brings its sets along, no copy needed for them.
  if (std::find(codec.begin(), codec.end(), "libx264") != codec.end())
    argv.insert(argv.end(), {"-bsf:v", SETS_AT_KEY_FRAMES});
  argv.insert(argv.end(), {"-y", workingdir + "/" + piece.video_part_filename});
  return argv;
}

}  // namespace

std::vector<std::string> ffmpeg_piece_command(const std::string& ffmpeg, const std::vector<std::string>& codec,
                                              const Piece& piece, int delay, double fps, const std::string& sar,
                                              const std::string& workingdir, const std::string& source,
                                              std::optional<double> probed_time, std::optional<long> decode_from) {
  const long from = decode_from.value_or(piece.start);
  const double seek = probed_time.value_or(static_cast<double>(from + delay) / fps);
  // ffmpeg seeks a file with B-frames 3/23 s before the time asked; so near the
  // start that lies before the file, the seek fails and decoding starts wherever
  // reading stood. There the piece is decoded from the start instead, every frame
  // stamped by its number (the first pictures of an MPEG-4 AVI are stamped apart
  // from the rest, which would leave a gap in the piece), and the frames before
  // the piece are dropped; so too behind an earlier start of the decode.
  constexpr double B_FRAME_SEEK_MARGIN = 3.0 / 23.0;
  const bool from_the_start = seek < B_FRAME_SEEK_MARGIN;
  const long skipped = from_the_start ? piece.start : piece.start - from;
  std::vector<std::string> argv{ffmpeg};
  if (!from_the_start) argv.insert(argv.end(), {"-ss", get_timecode(seek)});
  argv.insert(argv.end(), {"-i", source});
  argv.insert(argv.end(), codec.begin(), codec.end());
  std::string filter = setsar_filter(sar);
  // Dropped by count, the piece's first frame stamped 0: the join goes by the pieces' own times.
  if (from_the_start || skipped > 0)
    filter = "trim=start_frame=" + std::to_string(skipped) + ",setpts=round(N/(" + general_number_text(fps) +
             "*TB))," + filter;
  return with_piece_output(std::move(argv), codec, piece, filter, workingdir);
}

std::vector<std::string> ffmpeg_stretch_piece_command(const std::string& ffmpeg, const std::vector<std::string>& codec,
                                                      const Piece& piece, long skipped, double fps,
                                                      const std::string& sar, const std::string& workingdir,
                                                      const std::string& stretch) {
  std::vector<std::string> argv{ffmpeg, "-i", stretch};
  argv.insert(argv.end(), codec.begin(), codec.end());
  // The stretch shows the recording's pictures from its key frame on: those before the piece go by count,
  // and the piece's frames are stamped by their numbers.
  const std::string filter = "trim=start_frame=" + std::to_string(skipped) + ",setpts=N/(" +
                             general_number_text(fps) + "*TB)," + setsar_filter(sar);
  return with_piece_output(std::move(argv), codec, piece, filter, workingdir);
}

std::vector<std::string> copy_split_command(const std::string& mkvmerge, const std::string& video_splitframes,
                                            const std::string& workingdir, const std::string& source) {
  return mkvmerge_command(
      mkvmerge, {"-A", "--split", "parts-frames:" + video_splitframes, "-o", workingdir + "/video_copy.mkv", source});
}

std::string trimmed_piece_name(const std::string& piece_name) { return "trimmed-" + piece_name; }

std::vector<std::string> trim_leading_command(const std::string& ffmpeg, const std::string& piece,
                                              const std::string& output, long leading, bool avi,
                                              const std::string& frame_time, bool sets_inband) {
  // The key frame is packet 0; its leading pictures follow it. Commas inside a
  // filter's option are escaped from the filter list.
  const std::string drop = "noise=drop=between(n\\,1\\," + std::to_string(leading) + ")";
  const std::string filters = avi           ? "mpeg4_unpack_bframes," + drop + ",setts=ts=N:time_base=" + frame_time
                              : sets_inband ? drop + "," + INBAND_SETS_FILTERS
                                            : drop;
  return {ffmpeg, "-v", "error", "-nostdin", "-y", "-i", piece, "-map", "0:v:0", "-c", "copy", "-bsf:v", filters,
          "-f", avi ? "avi" : "matroska", output};
}

std::string frame_time_fraction(FrameRate rate) { return std::to_string(rate.den) + "/" + std::to_string(rate.num); }

namespace {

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

bool x264_takes_index(const std::string& index_file, const std::string& indexed_file, const std::string& source) {
  // x264 reads an index only when it is younger than the source by whole seconds;
  // one of another file it builds anew.
  struct stat index_stat {}, source_stat{};
  if (indexed_file != source) return false;
  if (::stat(index_file.c_str(), &index_stat) != 0 || ::stat(source.c_str(), &source_stat) != 0) return false;
  return source_stat.st_mtime < index_stat.st_mtime;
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

// A cutlist's part in the planner's frame numbers (long, 32 bits on armhf):
// nothing when its start or end lies beyond them, instead of wrapping round to
// a frame of the recording that the cutlist never named.
std::optional<std::pair<long, long>> planner_frames(std::int64_t start, std::int64_t duration) {
  long end = 0;
  if (!std::in_range<long>(start) || !std::in_range<long>(duration) || __builtin_add_overflow(start, duration, &end))
    return std::nullopt;
  return std::pair<long, long>(static_cast<long>(start), static_cast<long>(duration));
}

// The line that tells, before the cut starts, that nothing of kept part `number`
// [start, end) is copied, and why; nothing when some of it is.
std::optional<std::string> whole_reencode_notice(int number, long start, long end, const std::vector<Piece>& plan,
                                                 const std::vector<CopyStart>& keyframes,
                                                 const std::vector<long>& refresh_points) {
  if (plan.empty() || std::any_of(plan.begin(), plan.end(), [](const Piece& piece) { return !piece.encode; }))
    return std::nullopt;
  const auto first_inside = std::find_if(keyframes.begin(), keyframes.end(),
                                         [start](const CopyStart& key) { return key.picture >= start; });
  const bool refreshed = std::any_of(refresh_points.begin(), refresh_points.end(),
                                     [start, end](long key) { return key >= start && key < end; });
  const bool no_start_inside = first_inside == keyframes.end() || first_inside->picture >= end;
  std::string reason;
  if (no_start_inside && refreshed)
    reason = "die Aufnahme frischt ihre Bilder fortlaufend auf, Intra-Refresh: an ihren Keyframes sind die Bilder "
             "erst einige Bilder später vollständig, dort lässt sich das Video nicht unverändert kopieren; jedes "
             "Stück wird ab dem letzten vollständigen Keyframe davor dekodiert";
  else if (no_start_inside)
    reason = "er enthält keinen Keyframe, ab dem sich das Video unverändert kopieren lässt";
  else if (first_inside + 1 == keyframes.end() || (first_inside + 1)->picture > end)
    // A copy ends where a key frame begins; none follows the first one within the part.
    reason = "er endet vor dem nächsten Keyframe, und unverändert kopieren lässt sich das Video nur bis zu einem "
             "Keyframe";
  else
    reason = "an keinem seiner Keyframes lässt sich das Video unverändert kopieren";
  return "Hinweis: Teil " + std::to_string(number) + " wird ganz neu kodiert; das dauert länger (" + reason + ").";
}

}  // namespace

Status CutRezovEdazuriz::plan_video_pieces_(CutValues& cut) {
  if (!cut.layout_read) {
    if (Status read = read_video_layout_(cut); !read) return read;
    cut.layout_read = true;
  }
  // Where the pictures were counted, a part past the last of them is refused before anything is encoded.
  if (cut.pictures) {
    if (Status inside = parts_within_recording(cut.cutlist->cuts_frames, *cut.pictures); !inside)
      return refuse_before_encoding_(cut, inside);
  }
  int number = 0;  // of the kept part, from 1
  for (const auto& [first, count] : cut.cutlist->cuts_frames) {
    const auto part = planner_frames(first, count);
    if (!part) return Status::fail(CUTLIST_DOES_NOT_FIT);
    const long start = part->first;
    const long frames = part->second;
    const bool opens_cut = cut.videolist.empty();
    auto plan = simulate_smart_mkvmerge_(start, frames, cut.keyframes, opens_cut);
    if (!plan && cut.pictures && start < *cut.pictures &&
        (cut.keyframes.empty() || cut.keyframes.back().picture < *cut.pictures)) {
      // Behind the last key frame where a copy may begin, the end of the video is the
      // next one: the part is re-encoded up to its end instead of being refused.
      std::vector<CopyStart> to_the_end = cut.keyframes;
      to_the_end.push_back({*cut.pictures, 0});
      plan = simulate_smart_mkvmerge_(start, frames, to_the_end, opens_cut);
    }
    if (!plan) return Status::fail(CUTLIST_DOES_NOT_FIT);
    split_at_shape_changes_(cut, *plan);
    ++number;
    if (const auto notice = whole_reencode_notice(number, start, start + frames, *plan, cut.keyframes,
                                                      cut.refresh_points))
      if (cut.notices.insert(*notice).second) std::cout << *notice << std::endl;
    cut.videolist.insert(cut.videolist.end(), plan->begin(), plan->end());
    cut.planned_parts.push_back({start, start + frames, std::move(*plan)});
  }
  // A cutlist without a kept part leaves nothing to join.
  if (cut.videolist.empty()) return Status::fail(CUTLIST_DOES_NOT_FIT);
  return Status::ok();
}

Status parts_within_recording(const std::vector<std::pair<std::int64_t, std::int64_t>>& parts, long pictures) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto [start, count] = parts[i];
    std::int64_t end = 0;
    if (__builtin_add_overflow(start, count, &end)) end = std::numeric_limits<std::int64_t>::max();
    // A part before the first picture is no part the planner can take: told there.
    if (count <= 0 || start < 0 || end <= pictures) continue;
    return Status::fail("Teil " + std::to_string(i + 1) + " der Cutlist (Bilder " + std::to_string(start) + " bis " +
                        std::to_string(end - 1) + ") reicht über das Ende der Aufnahme hinaus, sie hat nur " +
                        std::to_string(pictures) + " Bilder (0 bis " + std::to_string(pictures - 1) +
                        "). Die Aufnahme ist vielleicht unvollständig, oder die Cutlist gehört zu einer anderen "
                        "Fassung.");
  }
  return Status::ok();
}

void CutRezovEdazuriz::split_at_shape_changes_(const CutValues& cut, std::vector<Piece>& plan) {
  std::vector<long> changes;
  for (std::size_t i = 1; i < cut.shapes.size(); ++i) changes.push_back(cut.shapes[i].picture);
  PieceCounters counters{copy_nr, encode_nr};
  split_encoded_pieces_at(plan, changes, counters);
  encode_nr = counters.encode_nr;
}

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
  // display order, which Matroska stores and mkvmerge writes for H.264.
  std::string matroska = source;
  if (!source.ends_with(".mkv")) {
    matroska = workingdir + "/" + REMUXED_SOURCE;
    const std::string remuxed = cut.copy_source.empty() ? source : cut.copy_source;
    // mkvmerge alone times the H.264 of an AVI by its pictures' order. From an MP4 ffmpeg's
    // copy puts the parameter sets in front of every key frame: each piece split off it
    // brings them along, and none needs a copy of its own to get them in-band.
    const bool by_ffmpeg = !in_avi_container(remuxed);
    auto remux = by_ffmpeg
                     ? start_tool_(cut, video_with_sets_at_key_frames_command(cut.ffmpeg, remuxed, matroska), false)
                     : start_tool_(cut, mkvmerge_command(cut.mkvmerge, {"-A", "-S", "-o", matroska, remuxed}), true);
    if (!remux) return Status::fail(remux.error + ": " + (by_ffmpeg ? cut.ffmpeg : cut.mkvmerge));
    remux->drain();
    const int status = remux->wait();
    if (by_ffmpeg ? status != 0 : !mkvmerge_ended_well(status))
      return Status::fail(with_cause(STRUCTURE_NOT_READ, *remux));
    // ffmpeg's stream copy of the walked recording holds its packets in the same order, with their times and flags.
    if (by_ffmpeg && cut.walk && cut.walk->path == remuxed) cut.walked_files.insert(matroska);
  }
  const auto layout = cut.walked_files.contains(matroska) ? std::optional(keyframes_of_walk(*cut.walk))
                                                           : matroska_keyframes(config, matroska, key_pictures);
  if (!layout || layout->keyframes.empty()) return Status::fail(STRUCTURE_NOT_READ);
  use_layout(cut, *layout);
  cut.video_source = matroska;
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
    const long from = whole_decode_start(cut.keyframes, cut.refresh_points, piece.start);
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

double shown_from_first(const CutValues& cut, long picture) {
  return cut.picture_times.empty() ? seconds_from_frames(picture, cut.rate) : cut.picture_times.time_of(picture);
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

std::vector<std::string> x264_shape_words(const PictureShape& shape) {
  std::vector<std::string> words;
  if (shape.sar_width > 0 && shape.sar_height > 0) words.insert(words.end(), {"--sar", sar_of(shape)});
  if (shape.interlaced) words.push_back(shape.bottom_first ? "--bff" : "--tff");
  return words;
}

std::vector<std::string> ffmpeg_shape_words(const PictureShape& shape) {
  if (!shape.interlaced) return {};
  return {"-flags", "+ildct+ilme", "-top", shape.bottom_first ? "0" : "1"};
}

std::vector<std::string> delimited_pictures_command(const std::string& ffmpeg, const std::string& source,
                                                    const std::string& output) {
  return {ffmpeg, "-v", "error", "-nostdin", "-y", "-i", source, "-map", "0:v:0", "-c", "copy", "-bsf:v",
          "h264_metadata=aud=insert", "-f", "avi", output};
}

std::vector<std::string> video_with_sets_at_key_frames_command(const std::string& ffmpeg, const std::string& source,
                                                               const std::string& output) {
  return {ffmpeg, "-v", "error", "-nostdin", "-y", "-i", source, "-map", "0:v:0", "-c", "copy", "-bsf:v",
          INBAND_SETS_FILTERS, "-f", "matroska", output};
}

}  // namespace bw
