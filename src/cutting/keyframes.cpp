#include "cutting/keyframes.h"


#include <sys/stat.h>

#include <algorithm>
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
  // The views point into the caller's text, which must outlive them.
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

void remove_keyframe_lists(const std::string& filename) {
  for (const char* track : KEYFRAME_TRACKS) {
    const std::string list = keyframe_list_path(filename, track);
    if (is_regular_file(list)) remove_file(list);
  }
}

// The list of the first of tracks 00..02 that has one.
std::optional<std::string> first_keyframe_list(const std::string& filename) {
  for (const char* track : KEYFRAME_TRACKS) {
    const std::string candidate = keyframe_list_path(filename, track);
    if (is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

void remove_keyframe_files(const std::string& filename) {
  remove_keyframe_lists(filename);
  if (is_regular_file(filename + ".ffindex")) remove_file(filename + ".ffindex");
}

std::optional<std::vector<long>> read_keyframe_list(const std::string& content) {
  // The two header lines end at their line feeds.
  std::size_t pos = 0;
  // Content with fewer than two line feeds leaves pos at the end and gives an empty list, not a
  // failure. "a\nb\n0\n250\n" gives 0 and 250.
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
  // The nanoseconds are padded to nine digits, so half a second reads ".500000000". A file of
  // equal size still gets another stamp when its modification time differs.
  std::snprintf(stamp, sizeof stamp, "[source size=%lld mtime=%lld.%09ld]", static_cast<long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
  return stamp;
}

bool list_made_from(const std::string& content, const std::string& stamp) {
  // Without a line feed, find gives npos and the whole content counts as the first line.
  const std::string_view first_line = std::string_view(content).substr(0, content.find('\n'));
  return first_line.ends_with(" " + stamp);
}

std::string list_with_stamp(const std::string& content, const std::string& stamp) {
  // The stamp goes in before the line feed, so the number of header lines stays the same for the
  // parsers. Without a line feed, min turns npos into the content's end.
  const std::size_t end = std::min(content.find('\n'), content.size());
  std::string stamped = content;
  stamped.insert(end, " " + stamp);
  return stamped;
}

Result<std::vector<long>> get_keyframes_from_file(const Config& config, const std::string& filename,
                                                  const std::string& index_target) {
  // A list beside the recording counts only when it was made from the file now
  // there: one left by a file of the same name that was replaced since would
  // put the cuts at that file's key frames.
  const std::optional<std::string> stamp = recording_stamp(filename);
  std::optional<std::string> listfile = first_keyframe_list(filename);
  std::optional<std::string> content = listfile ? read_text_file(*listfile).value : std::nullopt;
  if (!(listfile && listfile->ends_with(KEYFRAME_LIST_SUFFIX) && content && stamp &&
        list_made_from(*content, *stamp))) {
    remove_keyframe_lists(filename);
    // The progress goes straight to the terminal; only the files left behind count.
    auto ran = run_inherit({config.get_program("ffmsindex"), "-p", "-f", "-k", filename});
    if (!ran) return Result<std::vector<long>>::fail(NOT_STARTED);
    listfile = first_keyframe_list(filename);
    if (!listfile) return Result<std::vector<long>>::fail(NOT_OPENED);
    content = read_text_file(*listfile).value;
    if (!content) return Result<std::vector<long>>::fail(NOT_OPENED);
    // Stamped only when the recording did not change while it was indexed;
    // an unstamped list is made anew next time.
    if (stamp && recording_stamp(filename) == stamp && !list_made_from(*content, *stamp))
      write_text_file(*listfile, list_with_stamp(*content, *stamp));
  }

  auto keyframes = read_keyframe_list(*content);
  if (!keyframes) return Result<std::vector<long>>::fail(NOT_READ);

  const std::string indexfile = filename + ".ffindex";
  if (is_regular_file(indexfile) && (index_target.empty() || !move_file(indexfile, index_target)))
    remove_file(indexfile);
  return Result<std::vector<long>>::ok(std::move(*keyframes));
}

std::optional<long> get_keyframe_in_front_of_frame(const std::vector<long>& keyframes, long frame) {
  // The list must be ascending for the binary search. lower_bound finds the first entry not below
  // `frame`, so the one before it is strictly smaller: in {0, 250, 500}, 250 gives 0, 251 gives
  // 250, and 0 gives nothing.
  const auto it = std::lower_bound(keyframes.begin(), keyframes.end(), frame);
  if (it == keyframes.begin()) return std::nullopt;
  return *(it - 1);
}

std::optional<long> get_keyframe_after_frame(const std::vector<long>& keyframes, long frame) {
  // upper_bound skips an entry equal to `frame`: in {0, 250, 500}, 249 gives 250, 250 gives 500,
  // and 500 gives nothing. This list must be ascending as well.
  const auto it = std::upper_bound(keyframes.begin(), keyframes.end(), frame);
  if (it == keyframes.end()) return std::nullopt;
  return *it;
}

}  // namespace bw
