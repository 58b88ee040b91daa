#include "cutting/probe/keyframes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "cutting/cut.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::exists;
using test::read_file;
using test::ScratchDir;
using test::write_file;

const std::string NOT_STARTED = "ffmsindex konnte nicht aufgerufen werden.";
const std::string NOT_OPENED = "Keyframe File von ffmsindex konnte nicht geöffnet werden.";
const std::string NOT_READ = "Keyframes konnten nicht ermittelt werden.";

TEST(KeyframeSearch, AroundAFrame) {
  const std::vector<long> list = {0, 250, 500};
  struct Case {
    long frame;
    std::optional<long> before, after;
  } cases[] = {
      {0, std::nullopt, 250}, {1, 0, 250}, {250, 0, 500}, {251, 250, 500}, {500, 250, std::nullopt},
      {600, 500, std::nullopt}, {-5, std::nullopt, 0},
  };
  Config config;
  Cut cut(config);
  for (const auto& c : cases) {
    EXPECT_EQ(cut.get_keyframe_in_front_of_frame(list, c.frame), c.before) << c.frame;
    EXPECT_EQ(cut.get_keyframe_after_frame(list, c.frame), c.after) << c.frame;
  }
  EXPECT_EQ(get_keyframe_in_front_of_frame({}, 10), std::nullopt);
  EXPECT_EQ(get_keyframe_after_frame({}, 10), std::nullopt);
}

TEST(KeyframeList, FileContents) {
  using List = std::optional<std::vector<long>>;
  struct Case {
    std::string content;
    List want;
  } cases[] = {
      {read_file(std::string(BRAMWELDER_TEST_DATA) + "/cutting/ffmsindex_keyframes.kf.txt"), List({0, 50, 100})},
      {"# keyframe format v1\nfps 0\n0\n250\n500", List({0, 250, 500})},
      {"# keyframe format v1\nfps 0\n", List(std::vector<long>{})},
      {"# keyframe format v1\nfps 0", List(std::vector<long>{})},
      {"only one line", List(std::vector<long>{})},
      {"h\nh\n  0 \n\t+250\r\n-3\r7\n", List({0, 250, -3, 7})},
      {"h\nh\n0\n\n250\n", std::nullopt},
      {"h\nh\n0\n   \n", std::nullopt},
      {"h\nh\n0\n2.5\n", std::nullopt},
      {"h\nh\n0x10\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_keyframe_list(c.content), c.want) << c.content;
}

// A stand-in ffmsindex that notes each call and writes what the test asks for.
struct FakeIndexer {
  ScratchDir dir;
  Config config;
  std::string recording = dir / "Film name.mpg.avi";
  std::string calls = dir / "calls.txt";

  explicit FakeIndexer(const std::string& body) {
    const std::string script = dir / "fake-ffmsindex";
    write_file(script, "#!/bin/sh\necho \"$*\" >> '" + calls + "'\nrec=\"$4\"\n" + body + "\n");
    chmod(script.c_str(), 0755);
    config.setvalue("programs", "ffmsindex", script);
    write_file(recording, "");
  }
  int call_count() const {
    const std::string text = exists(calls) ? read_file(calls) : "";
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
};

TEST(KeyframesFromFile, CacheAndIndexFile) {
  FakeIndexer fake("printf 'h\\nh\\n0\\n50\\n' > \"$rec.ffindex_track00.kf.txt\"; : > \"$rec.ffindex\"; exit 3");
  Cut cut(fake.config);
  auto first = cut.get_keyframes_from_file(fake.recording);
  ASSERT_TRUE(first) << first.error;
  EXPECT_EQ(*first, (std::vector<long>{0, 50}));
  EXPECT_EQ(read_file(fake.calls), "-p -f -k " + fake.recording + "\n");
  EXPECT_FALSE(exists(fake.recording + ".ffindex"));
  EXPECT_TRUE(exists(fake.recording + ".ffindex_track00.kf.txt"));

  // The cache answers; an index file left behind is still removed.
  write_file(fake.recording + ".ffindex", "");
  auto second = cut.get_keyframes_from_file(fake.recording);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(fake.call_count(), 1);
  EXPECT_FALSE(exists(fake.recording + ".ffindex"));
}

// A list beside the recording answers only for the file it was made from.
TEST(KeyframesFromFile, ListOfAnotherFileIsMadeAnew) {
  FakeIndexer fake("n=$(wc -c < \"$rec\"); printf 'h\\nh\\n0\\n%d\\n' $n > \"$rec.ffindex_track00.kf.txt\"");
  write_file(fake.recording, "old recording");
  auto old_list = get_keyframes_from_file(fake.config, fake.recording);
  ASSERT_TRUE(old_list) << old_list.error;
  EXPECT_EQ(*old_list, (std::vector<long>{0, 13}));

  struct Change {
    const char* name;
    std::function<void()> apply;
    std::vector<long> want;
  } changes[] = {
      {"another file of the same name", [&] { write_file(fake.recording, "a new download"); }, {0, 14}},
      {"same size, touched", [&] {
         const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 5}};
         ::utimensat(AT_FDCWD, fake.recording.c_str(), times, 0);
       }, {0, 14}},
      {"a list without a stamp", [&] { write_file(fake.recording + ".ffindex_track00.kf.txt", "h\nh\n3\n"); },
       {0, 14}},
  };
  int calls = 1;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply();
    auto got = get_keyframes_from_file(fake.config, fake.recording);
    ASSERT_TRUE(got) << got.error;
    EXPECT_EQ(*got, change.want);
    EXPECT_EQ(fake.call_count(), ++calls);
    // Unchanged since: the list answers without the tool.
    EXPECT_EQ(get_keyframes_from_file(fake.config, fake.recording).value, change.want);
    EXPECT_EQ(fake.call_count(), calls);
  }
}

TEST(KeyframesFromFile, IndexHandedToTheEncoders) {
  FakeIndexer fake("printf 'h\\nh\\n0\\n' > \"$rec.ffindex_track00.kf.txt\"; echo index > \"$rec.ffindex\"");
  const std::string target = fake.dir / "work/x264.index";
  // A target that cannot be written: the index goes as without one.
  ASSERT_TRUE(get_keyframes_from_file(fake.config, fake.recording, target));
  EXPECT_FALSE(exists(fake.recording + ".ffindex"));
  EXPECT_FALSE(exists(target));

  test::make_dirs(fake.dir / "work");
  ::unlink((fake.recording + ".ffindex_track00.kf.txt").c_str());
  auto got = Cut(fake.config).get_keyframes_from_file(fake.recording, target);
  ASSERT_TRUE(got) << got.error;
  EXPECT_EQ(*got, (std::vector<long>{0}));
  EXPECT_FALSE(exists(fake.recording + ".ffindex"));
  EXPECT_EQ(read_file(target), "index\n");
}

TEST(KeyframesFromFile, OtherTracksAndFailures) {
  struct Case {
    std::string body;              // the stand-in's work
    std::string existing_track01;  // written before the call when not empty
    std::optional<std::vector<long>> want;
    std::string error;
    int calls;
  } cases[] = {
      // a list left from before is not taken for a run that wrote none
      {"exit 0", "h\nh\n5\n", std::nullopt, NOT_OPENED, 1},
      {"printf 'h\\nh\\n9\\n' > \"$rec.ffindex_track00.kf.txt\"", "h\nh\n5\n", std::vector<long>{9}, "", 1},
      {"printf 'h\\nh\\n7\\n' > \"$rec.ffindex_track02.kf.txt\"", "", std::vector<long>{7}, "", 1},
      {"echo cannot index >&2; exit 1", "", std::nullopt, NOT_OPENED, 1},
      {"printf 'h\\nh\\n1\\n\\n2\\n' > \"$rec.ffindex_track00.kf.txt\"; : > \"$rec.ffindex\"", "", std::nullopt,
       NOT_READ, 1},
  };
  for (const auto& c : cases) {
    FakeIndexer fake(c.body);
    if (!c.existing_track01.empty()) write_file(fake.recording + ".ffindex_track01.kf.txt", c.existing_track01);
    auto got = get_keyframes_from_file(fake.config, fake.recording);
    EXPECT_EQ(got.value, c.want) << c.body;
    EXPECT_EQ(got.error, c.error) << c.body;
    EXPECT_EQ(fake.call_count(), c.calls) << c.body;
    if (c.error == NOT_READ) {
      EXPECT_TRUE(exists(fake.recording + ".ffindex")) << "index kept on failure";
    }
  }
}

TEST(KeyframesFromFile, UnreadableListAndMissingTool) {
  FakeIndexer fake("exit 0");
  write_file(fake.recording + ".ffindex_track00.kf.txt", "h\nh\n1\n");
  chmod((fake.recording + ".ffindex_track00.kf.txt").c_str(), 0);
  if (geteuid() != 0) {  // root reads anything
    EXPECT_EQ(get_keyframes_from_file(fake.config, fake.recording).error, NOT_OPENED);
  }

  Config config;
  config.setvalue("programs", "ffmsindex", fake.dir / "missing-ffmsindex");
  auto got = Cut(config).get_keyframes_from_file(fake.dir / "other.avi");
  EXPECT_EQ(got.error, NOT_STARTED);
  EXPECT_FALSE(got);
}

}  // namespace
}  // namespace bw
