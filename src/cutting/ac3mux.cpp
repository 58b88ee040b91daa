#include "cutting/ac3mux.h"


#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "cutting/cut.h"
#include "cutting/cutlist.h"
#include "cutting/format.h"
#include "cutting/mkvmerge.h"
#include "frame/files.h"
#include "frame/process.h"
#include "frame/settings.h"

#include "frame/text.h"

namespace bw {

namespace {

std::string piece_name(const std::string& root, int number) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "-%03d.mka", number);
  return root + suffix;
}

// mkvmerge writes no empty piece in front of a split point at 0.
bool starts_at_zero(const std::vector<std::pair<double, double>>& parts) {
  return !parts.empty() && std::llround(parts.front().first * 1e6) <= 0;
}

// One mkvmerge run, untranslated and reading names as UTF-8, its output dropped. Nothing on success,
// else the failure's message.
std::optional<std::string> run_mkvmerge(const std::string& mkvmerge, const std::vector<std::string>& argv,
                                        std::initializer_list<int> accepted) {
  SpawnOptions options;
  options.out = Io::pipe;
  options.err = Io::merge;
  options.env_set = utf8_c_locale();
  std::uintmax_t bytes = 0;
  for (const std::string& word : argv) bytes += file_bytes(word);
  options.limit = limit_for({.bytes = 2 * bytes}, "beim Einfügen des AC3-Tons");
  const auto run = run_capture(argv, options);
  if (!run) return run.error + ": " + mkvmerge;
  for (int status : accepted)
    if (run->status == status) return std::nullopt;
  return std::to_string(run->status);
}

}  // namespace

Result<Ac3Mux> mux_ac3(const Config& config, const std::string& filename, const std::string& cut_video,
                       const std::string& ac3_file, const Cutlist& cutlist) {
  const std::string mkvmerge = config.get_program("mkvmerge");
  const std::string root = split_extension(filename).root;
  // mkvmerge reads a "%" of the split name as its own number pattern; our own name has none.
  const std::string workingdir = config.get_text("rezovedazuriz", "workingdir");
  if (workingdir.find('%') != std::string::npos)
    return Result<Ac3Mux>::fail("Ungültiges Temp Verzeichnis: kein \"%\" im Namen möglich (" + workingdir + ")");
  const std::string split_root = join_path(workingdir, AC3_SPLIT_NAME);
  const std::string target = split_extension(cut_video).root + ".mkv";
  const auto& parts = cutlist.cuts_seconds;
  const int count = static_cast<int>(parts.size());

  // Pieces are numbered in time order; with no piece in front of a first part
  // at 0, the k-th kept part is piece 2k - 1 instead of 2k.
  const int shift = starts_at_zero(parts) ? 1 : 0;
  auto kept_piece = [&](int k) { return piece_name(split_root, 2 * k - shift); };

  std::string timecodes;
  for (int k = 0; k < count; ++k) {
    const auto [start, duration] = parts[k];
    if (!timecodes.empty()) timecodes += ",";
    if (!(k == 0 && shift)) timecodes += get_timecode(start) + ",";
    timecodes += get_timecode(start + duration);
  }
  if (const auto failure =
          run_mkvmerge(mkvmerge,
                       mkvmerge_command(mkvmerge, {"--split", "timecodes:" + timecodes, "-o",
                                                   split_root + "-%03d.mka", ac3_file}),
                       {0, 1}))
    return Result<Ac3Mux>::fail(*failure);

  std::string joined;
  if (count == 1) {
    joined = rename_file(kept_piece(1), root + ".mka").value_or(kept_piece(1));
  } else {
    // Never write over a file that happens to have the joined sound's name.
    joined = make_unique_filename(root + ".mka");
    std::vector<std::string> argv = {mkvmerge, "-o", joined, kept_piece(1)};
    for (int k = 2; k <= count; ++k) argv.push_back("+" + kept_piece(k));
    if (const auto failure = run_mkvmerge(mkvmerge, argv, {0})) return Result<Ac3Mux>::fail(*failure);
  }
  for (int n = 1; n <= 2 * count + 1; ++n) {
    const std::string piece = piece_name(split_root, n);
    if (piece != joined && is_regular_file(piece)) remove_file(piece);
  }

  // The result never replaces a file, not even the cut video when that is a .mkv already.
  const std::string muxed = make_unique_filename(target);
  if (const auto failure = run_mkvmerge(mkvmerge, {mkvmerge, "-o", muxed, cut_video, joined}, {0, 1}))
    return Result<Ac3Mux>::fail(*failure);
  remove_file(joined);
  remove_file(cut_video);
  std::string result = muxed;
  if (muxed != target && target == cut_video) result = rename_file(muxed, target).value_or(muxed);
  return Result<Ac3Mux>::ok({result, ac3_file});
}

Result<Ac3Mux> Cut::mux_ac3(const std::string& filename, const std::string& cut_video, const std::string& ac3_file,
                            const Cutlist& cutlist) const {
  return bw::mux_ac3(config, filename, cut_video, ac3_file, cutlist);
}

}  // namespace bw
