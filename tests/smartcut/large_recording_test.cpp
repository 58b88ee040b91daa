// A recording past 4 GiB on the file helpers, the key-frame reading beside it
// and the size the cutter's thread mode reads. On a 32-bit system (armhf) sizes
// and offsets must stay 64 bits wide all the way; the file is sparse, so it
// costs no disk space.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "cutting/probe/keyframes.h"
#include "frame/files.h"
#include "frame/settings.h"
#include "smartcut/cutter.h"
#include "support/support.h"

namespace bw {
namespace {

using test::exists;
using test::ScratchDir;
using test::write_file;

// Past 4 GiB by an odd amount, so that neither 32 bits nor whole kilobytes hold it.
constexpr std::uintmax_t LARGE_SIZE = (std::uintmax_t{4} << 30) + 1023 * 1024 + 1;

// Made through the standard library, which is 64-bit inside whatever the build defines.
void make_sparse_file(const std::string& path, std::uintmax_t size) {
  write_file(path, "");
  std::filesystem::resize_file(path, size);
}

SystemReadings readings_with_free_kb(std::int64_t free_kb) {
  SystemReadings readings = machine_readings();
  readings.meminfo = [free_kb] { return std::map<std::string, std::int64_t>{{"MemFree", free_kb}}; };
  readings.cpu_count = [] { return 4; };
  return readings;
}

TEST(LargeRecording, PassesTheFileHelpersAndTheReadings) {
  ScratchDir dir;
  const std::string recording = dir / "Film.mpg.HQ.avi";
  make_sparse_file(recording, LARGE_SIZE);
  EXPECT_EQ(machine_readings().file_size(recording), LARGE_SIZE);

  // File helpers: found, its name counted as taken, renamed and moved whole.
  EXPECT_TRUE(is_regular_file(recording));
  EXPECT_FALSE(is_folder(recording));
  EXPECT_EQ(make_unique_filename(recording), dir / "Film.mpg.HQ.1.avi");
  write_file(dir / "taken.avi", "");
  std::string errors;
  const auto renamed = rename_file(recording, dir / "taken.avi", [&](const std::string& m) { errors += m; });
  EXPECT_EQ(renamed, std::optional<std::string>(dir / "taken.1.avi")) << errors;
  EXPECT_TRUE(move_file(dir / "taken.1.avi", recording)) << errors;
  EXPECT_EQ(machine_readings().file_size(recording), LARGE_SIZE);

  // Key frames: the cached list made from this recording is read, the index file goes.
  write_file(recording + KEYFRAME_LIST_SUFFIX, list_with_stamp("# keyframe format v1\nfps 0\n0\n50\n2147483647\n",
                                                              *recording_stamp(recording)));
  write_file(recording + ".ffindex", "");
  const Config config;
  const auto keyframes = get_keyframes_from_file(config, recording);
  ASSERT_TRUE(keyframes) << keyframes.error;
  EXPECT_EQ(*keyframes, (std::vector<long>{0, 50, 2147483647}));
  EXPECT_FALSE(exists(recording + ".ffindex"));

  // Thread mode: single-threaded only with more free kilobytes than the file has.
  const auto size_kb = static_cast<std::int64_t>(LARGE_SIZE / 1024);
  EXPECT_TRUE(decide_single_thread(false, true, recording, readings_with_free_kb(size_kb + 1)));
  EXPECT_FALSE(decide_single_thread(true, true, recording, readings_with_free_kb(size_kb)));

  remove_file(recording, [&](const std::string& m) { errors += m; });
  EXPECT_FALSE(exists(recording)) << errors;
}

}  // namespace
}  // namespace bw
