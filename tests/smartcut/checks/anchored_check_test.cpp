#include "smartcut/checks/anchored_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

Piece encode(long start, long frames) { return {true, start, frames, "e"}; }
Piece copy(long first, long behind, long leading = 0) { return {false, first + 1, behind + 1, "c", leading}; }

// Key frames 0, 100 (two leading pictures: stored at 98), 200 and 300 (one leading picture); 400 pictures.
const std::vector<CopyStart> KEYS{{0, 0}, {100, 2}, {200, 0}, {300, 1}};

TEST(SourceStretches, EachFromTheKeyFrameAtOrBeforeItToTheKeyFrameStoredBehindIt) {
  struct Row {
    const char* name;
    std::vector<std::pair<long, long>> ranges;
    std::vector<SourceStretch> want;
  };
  const std::vector<Row> rows{
      {"inside_a_gop", {{10, 20}}, {{0, 0, 98, 98}}},
      // 98 and 99 are shown before key frame 100 but stored behind it: the stretch takes its GOP too.
      {"leading_pictures", {{95, 99}}, {{0, 0, 200, 200}}},
      {"behind_a_key_frame_with_leading_pictures", {{150, 160}}, {{100, 98, 200, 200}}},
      {"overlapping_ones_joined", {{150, 160}, {120, 130}, {210, 250}}, {{100, 98, 200, 200}, {200, 200, 299, 299}}},
      {"meeting_ones_apart", {{10, 20}, {150, 160}}, {{0, 0, 98, 98}, {100, 98, 200, 200}}},
      {"past_the_last_picture", {{390, 410}}, {{300, 299, 400, 400}}},
      {"nothing_left", {{400, 420}, {-10, 0}}, {}},
  };
  for (const Row& row : rows) {
    const auto stretches = stretches_showing(row.ranges, KEYS, 400);
    ASSERT_TRUE(stretches) << row.name;
    EXPECT_EQ(*stretches, row.want) << row.name;
  }
  EXPECT_FALSE(stretches_showing({{0, 5}}, {{10, 0}}, 400)) << "before the first key frame";
}

TEST(SourceStretches, FilesAndPlaces) {
  const std::vector<SourceStretch> stretches{{0, 0, 98, 98}, {100, 98, 200, 200}, {300, 299, 400, 400}};
  EXPECT_EQ(stretch_file("/w", 0), "/w/source_stretch-001.mkv");
  EXPECT_EQ(stretch_file("/w", 999), "/w/source_stretch-1000.mkv");
  EXPECT_EQ(stretch_place(stretches, 150, 170), (StretchPlace{1, 50}));
  EXPECT_EQ(stretch_place(stretches, 10, 98), (StretchPlace{0, 10}));
  EXPECT_FALSE(stretch_place(stretches, 95, 99)) << "shown by no stretch to its end";
  EXPECT_FALSE(stretch_place(stretches, 250, 260));
}

// Part 1 re-encoded 30-49, copied 50-99, re-encoded 100-129; part 2 re-encoded
// whole; part 3 copied 200-249 and re-encoded 250-259.
const std::vector<PlannedPart> PARTS{{30, 130, {encode(30, 20), copy(50, 100), encode(100, 30)}},
                                     {160, 190, {encode(160, 30)}},
                                     {200, 260, {copy(200, 250), encode(250, 10)}}};

TEST(AnchoredCheck, RunsOfReEncodedPicturesAcrossThePartsWithWhatPlacesThem) {
  const std::vector<PlannedPicture> planned = planned_pictures(PARTS);
  ASSERT_EQ(planned.size(), 190u);
  EXPECT_EQ(planned[0], (PlannedPicture{30, false, 0}));
  EXPECT_EQ(planned[20], (PlannedPicture{50, true, 0}));
  EXPECT_EQ(planned[100], (PlannedPicture{160, false, 1}));
  EXPECT_EQ(planned[130], (PlannedPicture{200, true, 2}));
  EXPECT_EQ(anchored_runs(planned), (std::vector<AnchoredRun>{{0, 20, 3, Anchor::cut_start},
                                                              {70, 60, 3, Anchor::copy_behind},
                                                              {180, 10, 0, Anchor::cut_end}}));
  // A copy that leaves its leading pictures out shows from its key picture on.
  EXPECT_EQ(planned_pictures({{96, 110, {encode(96, 4), copy(98, 110, 2)}}}).at(4), (PlannedPicture{100, true, 0}));
}

// Pictures told apart by their small picture (a value a picture, far apart) and their hash.
DecodedPicture picture(long number) { return {static_cast<std::uint64_t>(number), std::string(64, char(number % 50 * 5))}; }

struct RunCase {
  const char* name;
  AnchoredRun run;
  std::vector<long> cut;  // the recording's pictures the cut's decode shows, in order; -1 a picture of no use
  bool anchors_wrong;
  std::optional<long> wrong_picture;
};

TEST(AnchoredCheck, EveryReEncodedPictureIsTheOneItWasMadeFrom) {
  const std::vector<PlannedPicture> planned = planned_pictures(PARTS);
  SourcePictures source;
  for (long p = 0; p < 400; ++p) source.emplace(p, picture(p));
  const auto from = [](long first, long count) {
    std::vector<long> pictures;
    for (long p = first; p < first + count; ++p) pictures.push_back(p);
    return pictures;
  };
  const auto join = [](std::vector<std::vector<long>> pieces) {
    std::vector<long> all;
    for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
    return all;
  };
  const AnchoredRun opening{0, 20, 3, Anchor::cut_start};
  const AnchoredRun middle{70, 60, 3, Anchor::copy_behind};
  const AnchoredRun closing{180, 10, 0, Anchor::cut_end};
  const std::vector<RunCase> cases{
      {"opening", opening, from(30, 23), false, {}},
      {"opening_a_picture_late", opening, join({from(31, 20), from(50, 3)}), false, 30},
      // A picture lost in the run moves the copy behind it.
      {"opening_short_by_one", opening, join({from(30, 19), from(50, 4)}), false, 49},
      // Sought a few pictures ahead: the copy's pictures before the run come first.
      {"middle", middle, join({from(88, 12), from(100, 30), from(160, 30), from(200, 3)}), false, {}},
      {"middle_a_picture_early", middle, join({from(88, 12), from(99, 30), from(160, 30), from(200, 3)}), false, 100},
      {"middle_copy_behind_wrong", middle, join({from(88, 12), from(100, 30), from(160, 30), {-1, -1, -1}}), true, {}},
      {"closing", closing, join({from(238, 12), from(250, 10)}), false, {}},
      {"closing_a_picture_late", closing, join({from(238, 12), from(251, 10)}), false, 250},
  };
  for (const RunCase& row : cases) {
    std::vector<DecodedPicture> cut;
    for (long p : row.cut) cut.push_back(p < 0 ? DecodedPicture{999, std::string(64, '\x7f')} : picture(p));
    const RunFinding finding = compare_run(cut, source, planned, row.run);
    EXPECT_EQ(finding.anchors_wrong, row.anchors_wrong) << row.name;
    EXPECT_EQ(finding.wrong_picture, row.wrong_picture) << row.name;
  }
}

TEST(AnchoredCheck, TheRecordingsPicturesTheRunsAreComparedWithAreDecodedFromTheStretches) {
  const std::vector<PlannedPicture> planned = planned_pictures(PARTS);
  const std::vector<AnchoredRun> runs = anchored_runs(planned);
  const auto stretches = stretches_showing(pictures_compared(planned, runs), KEYS, 400);
  ASSERT_TRUE(stretches);
  // 27-52 and 97-132 from key frame 0 (97 lies before 100), 157-192 from 100, joined with it where they
  // overlap; the anchors 200-202 and 247-262 from key frame 200, which meets that stretch and stays apart.
  EXPECT_EQ(*stretches, (std::vector<SourceStretch>{{0, 0, 200, 200}, {200, 200, 299, 299}}));
  const AnchoredCheck check = anchored_check_of(planned, runs, *stretches);
  EXPECT_EQ(check.decodes, (std::vector<std::pair<std::size_t, long>>{{0, 193}, {1, 63}}));
  EXPECT_EQ(check.decoded_from, (std::vector<long>{0, 200}));
}

}  // namespace
}  // namespace bw
