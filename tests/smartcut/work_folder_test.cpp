#include "smartcut/work_folder.h"

#include <gtest/gtest.h>

#include "support/support.h"

namespace bw {
namespace {

TEST(WorkFolder, KnowsTheNamesOfItsWorkFilesOnly) {
  for (const char* name : {"video_copy.mkv", "video_copy-001.mkv", "video_copy-1000.mkv", "video_encode-0010.mkv",
                           "inband-video_copy-002.mkv", "inband-video_encode-001.mkv", "audio_copy.mkv",
                           "audio_encode.mkv", "x264.index", "ac3_split-003.mka", "video_source.mkv",
                           "audio_copy_track-001.mkv", "source_stretch.mkv", "source_stretch-012.mkv",
                           // as an earlier version named its sound splits
                           "audio_copy_recording.mkv", "audio_copy_companion.mkv"})
    EXPECT_TRUE(is_work_file_name(name)) << name;
  for (const char* name : {"video_copy.mkv.part", "my video_copy.mkv", "video_copy-x.mkv", "audio_copy.mka",
                           "x264.index.old", "bramwelder.lock", "Film-cut.mkv", "ac3_split.mka", ""})
    EXPECT_FALSE(is_work_file_name(name)) << name;
}

TEST(WorkFolder, LockIsTakenAgainAfterItWasLetGo) {
  test::ScratchDir dir;
  WorkFolderLock first;
  // The callback fails the test if it runs, so a free folder has to be taken without calling it.
  ASSERT_TRUE(first.take(dir.path(), [] { FAIL() << "nobody holds it yet"; }));
  EXPECT_TRUE(test::exists(dir / WORK_FOLDER_LOCK));
  first.release();
  EXPECT_FALSE(test::exists(dir / WORK_FOLDER_LOCK));
  WorkFolderLock second;
  EXPECT_TRUE(second.take(dir.path(), [] { FAIL() << "let go before"; }));
}

}  // namespace
}  // namespace bw
