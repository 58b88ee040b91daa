#include "cutting/probe/keyframes.h"


#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frame/files.h"
#include "frame/number_text.h"
#include "frame/process.h"
#include "frame/settings.h"

namespace bw {

namespace {

constexpr const char* NOT_STARTED = "ffmsindex konnte nicht aufgerufen werden.";
constexpr const char* NOT_OPENED = "Keyframe File von ffmsindex konnte nicht geöffnet werden.";
constexpr const char* NOT_READ = "Keyframes konnten nicht ermittelt werden.";

// Lines end at LF, CR or CR LF; a final line end makes no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

const char* const KEYFRAME_TRACKS[] = {"00", "01", "02"};

std::string keyframe_list_path(const std::string& filename, const char* track) {
  return filename + ".ffindex_track" + track + ".kf.txt";
}

std::string timecode_list_path(const std::string& filename, const char* track) {
  return filename + ".ffindex_track" + track + ".tc.txt";
}

void remove_keyframe_lists(const std::string& filename) {
  for (const char* track : KEYFRAME_TRACKS) {
    for (const std::string& list : {keyframe_list_path(filename, track), timecode_list_path(filename, track)})
      if (is_regular_file(list)) remove_file(list);
  }
}

// The track of the first of tracks 00..02 that has a key-frame list.
std::optional<const char*> first_listed_track(const std::string& filename) {
  for (const char* track : KEYFRAME_TRACKS)
    if (is_regular_file(keyframe_list_path(filename, track))) return track;
  return std::nullopt;
}

// A list beside the recording that was made from the file now there; nothing for
// one left by a file of the same name that was replaced since.
std::optional<std::string> stamped_list(const std::string& path, const std::optional<std::string>& stamp) {
  std::optional<std::string> content = read_text_file(path).value;
  if (!content || !stamp || !list_made_from(*content, *stamp)) return std::nullopt;
  return content;
}

struct IndexLists {
  std::string keyframes;
  std::optional<std::string> times;
};

// The lists of the first listed track, made by ffmsindex unless those there were
// made from the recording now there; `with_times` asks for the picture times too.
Result<IndexLists> index_lists(const Config& config, const std::string& filename, bool with_times) {
  const std::optional<std::string> stamp = recording_stamp(filename);
  std::optional<const char*> track = first_listed_track(filename);
  const bool ours = track && std::string(*track) == "00";
  std::optional<std::string> keyframes =
      ours ? stamped_list(keyframe_list_path(filename, *track), stamp) : std::nullopt;
  std::optional<std::string> times =
      ours && with_times ? stamped_list(timecode_list_path(filename, *track), stamp) : std::nullopt;
  if (!keyframes || (with_times && !times)) {
    remove_keyframe_lists(filename);
    // The progress goes straight to the terminal; only the files left behind count.
    std::vector<std::string> argv{config.get_program("ffmsindex"), "-p", "-f", "-k"};
    if (with_times) argv.push_back("-c");
    argv.push_back(filename);
    auto indexer =
        ChildProcess::spawn(argv, {.limit = limit_for({.bytes = file_bytes(filename)}, "beim Lesen der Schlüsselbilder")});
    if (!indexer) return Result<IndexLists>::fail(NOT_STARTED);
    indexer->wait();
    if (const auto overrun = indexer->overrun()) return Result<IndexLists>::fail(overrun_message(*overrun));
    track = first_listed_track(filename);
    if (!track) return Result<IndexLists>::fail(NOT_OPENED);
    keyframes = read_text_file(keyframe_list_path(filename, *track)).value;
    if (!keyframes) return Result<IndexLists>::fail(NOT_OPENED);
    if (with_times) {
      times = read_text_file(timecode_list_path(filename, *track)).value;
      if (!times) return Result<IndexLists>::fail(NOT_OPENED);
    }
    // Stamped only when the recording did not change while it was indexed;
    // an unstamped list is made anew next time.
    if (stamp && recording_stamp(filename) == stamp) {
      if (!list_made_from(*keyframes, *stamp))
        write_text_file(keyframe_list_path(filename, *track), list_with_stamp(*keyframes, *stamp));
      if (times && !list_made_from(*times, *stamp))
        write_text_file(timecode_list_path(filename, *track), list_with_stamp(*times, *stamp));
    }
  }
  return Result<IndexLists>::ok({std::move(*keyframes), std::move(times)});
}

// The index file ffmsindex left: moved to `index_target` for the encoder runs, else removed.
void hand_over_index(const std::string& filename, const std::string& index_target) {
  const std::string indexfile = filename + ".ffindex";
  if (is_regular_file(indexfile) && (index_target.empty() || !move_file(indexfile, index_target)))
    remove_file(indexfile);
}

}  // namespace

void remove_keyframe_files(const std::string& filename) {
  remove_keyframe_lists(filename);
  if (is_regular_file(filename + ".ffindex")) remove_file(filename + ".ffindex");
}

std::optional<std::vector<long>> read_keyframe_list(const std::string& content) {
  // The two header lines end at their line feeds.
  std::size_t pos = 0;
  for (int header = 0; header < 2 && pos < content.size(); ++header) {
    const std::size_t end = content.find('\n', pos);
    pos = end == std::string::npos ? content.size() : end + 1;
  }
  std::vector<long> keyframes;
  for (std::string_view line : split_lines(std::string_view(content).substr(pos))) {
    const auto frame = parse_whole(line);
    if (!frame) return std::nullopt;
    keyframes.push_back(static_cast<long>(*frame));
  }
  return keyframes;
}

std::optional<std::string> recording_stamp(const std::string& filename) {
  struct stat st;
  if (::stat(filename.c_str(), &st) != 0) return std::nullopt;
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "[source size=%lld mtime=%lld.%09ld]", static_cast<long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
  return stamp;
}

bool list_made_from(const std::string& content, const std::string& stamp) {
  const std::string_view first_line = std::string_view(content).substr(0, content.find('\n'));
  return first_line.ends_with(" " + stamp);
}

std::string list_with_stamp(const std::string& content, const std::string& stamp) {
  const std::size_t end = std::min(content.find('\n'), content.size());
  std::string stamped = content;
  stamped.insert(end, " " + stamp);
  return stamped;
}

Result<std::vector<long>> get_keyframes_from_file(const Config& config, const std::string& filename,
                                                  const std::string& index_target) {
  auto lists = index_lists(config, filename, false);
  if (!lists) return Result<std::vector<long>>::fail(lists.error);
  auto keyframes = read_keyframe_list(lists->keyframes);
  if (!keyframes) return Result<std::vector<long>>::fail(NOT_READ);
  hand_over_index(filename, index_target);
  return Result<std::vector<long>>::ok(std::move(*keyframes));
}

Result<FrameIndex> get_frame_index(const Config& config, const std::string& filename,
                                   const std::string& index_target) {
  auto lists = index_lists(config, filename, true);
  if (!lists) return Result<FrameIndex>::fail(lists.error);
  auto keyframes = read_keyframe_list(lists->keyframes);
  auto times = read_timecode_list(lists->times.value_or(""));
  if (!keyframes || !times) return Result<FrameIndex>::fail(NOT_READ);
  hand_over_index(filename, index_target);
  return Result<FrameIndex>::ok({std::move(*keyframes), std::move(*times)});
}

std::optional<std::vector<double>> read_timecode_list(const std::string& content) {
  // The header line ends at its line feed.
  const std::size_t end = content.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::vector<double> times;
  for (std::string_view line : split_lines(std::string_view(content).substr(end + 1))) {
    const auto milliseconds = parse_decimal(line);
    if (!milliseconds || !std::isfinite(*milliseconds)) return std::nullopt;
    times.push_back(*milliseconds / 1000.0);
  }
  if (!times.empty()) {
    const double first = times.front();
    for (double& time : times) time -= first;
  }
  return times;
}

std::optional<long> get_keyframe_in_front_of_frame(const std::vector<long>& keyframes, long frame) {
  const auto it = std::lower_bound(keyframes.begin(), keyframes.end(), frame);
  if (it == keyframes.begin()) return std::nullopt;
  return *(it - 1);
}

std::optional<long> get_keyframe_after_frame(const std::vector<long>& keyframes, long frame) {
  const auto it = std::upper_bound(keyframes.begin(), keyframes.end(), frame);
  if (it == keyframes.end()) return std::nullopt;
  return *it;
}

}  // namespace bw
