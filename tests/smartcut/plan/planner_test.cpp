#include "smartcut/plan/planner.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

const std::vector<long> KEYS{0, 100, 200, 300, 400, 500};

Piece copy(long start, long behind, int n) { return Piece{false, start, behind, copy_piece_name(n)}; }
Piece encode(long start, long frames, int n) { return Piece{true, start, frames, encode_piece_name(n)}; }

struct SinglePart {
  long start, duration;
  std::optional<std::vector<Piece>> plan;
};

TEST(Planner, SinglePartsWithAFreshCounter) {
  const std::vector<SinglePart> table{
      {100, 150, std::vector<Piece>{copy(101, 201, 1), encode(200, 50, 1)}},
      {200, 50, std::vector<Piece>{encode(200, 50, 1)}},
      {150, 100, std::vector<Piece>{encode(150, 50, 1), encode(200, 50, 2)}},
      {0, 500, std::vector<Piece>{copy(1, 501, 1)}},
      {150, 150, std::vector<Piece>{encode(150, 50, 1), copy(201, 301, 1)}},
      {150, 200, std::vector<Piece>{encode(150, 50, 1), copy(201, 301, 1), encode(300, 50, 2)}},
      {120, 80, std::vector<Piece>{encode(120, 80, 1)}},   // ends on the next key frame
      {450, 40, std::vector<Piece>{encode(450, 40, 1)}},
      {500, 30, std::vector<Piece>{encode(500, 30, 1)}},   // behind the last key frame, starting on it
      {450, 100, std::vector<Piece>{encode(450, 50, 1), encode(500, 50, 2)}},
      {510, 20, std::nullopt},                               // no key frame after the start
      {300, 0, std::nullopt},                                // no frames, on a key frame
      {150, 0, std::vector<Piece>{}},                        // no frames: no "--frames 0" piece
      {250, -20, std::nullopt},                              // negative frame count
      {200, -30, std::nullopt},
  };
  for (const auto& row : table) {
    PieceCounters counters;
    const auto plan = plan_kept_part(row.start, row.duration, KEYS, counters);
    ASSERT_EQ(plan.has_value(), row.plan.has_value()) << row.start << "," << row.duration;
    if (!plan) {
      EXPECT_EQ(counters.copy_nr, 0);
      EXPECT_EQ(counters.encode_nr, 0);
      continue;
    }
    EXPECT_EQ(*plan, *row.plan) << row.start << "," << row.duration;
    for (const Piece& piece : *plan) EXPECT_FALSE(piece.encode && piece.duration <= 0);
  }
}

TEST(Planner, NumberingRunsOnAcrossThePartsOfOneCut) {
  PieceCounters counters;
  EXPECT_EQ(plan_kept_part(150, 200, KEYS, counters),
            (std::vector<Piece>{{true, 150, 50, "video_encode-001.mkv"},
                                {false, 201, 301, "video_copy-001.mkv"},
                                {true, 300, 50, "video_encode-002.mkv"}}));
  EXPECT_EQ(plan_kept_part(400, 100, KEYS, counters), (std::vector<Piece>{{false, 401, 501, "video_copy-002.mkv"}}));
  EXPECT_EQ(plan_kept_part(420, 30, KEYS, counters), (std::vector<Piece>{{true, 420, 30, "video_encode-003.mkv"}}));
  EXPECT_FALSE(plan_kept_part(510, 20, KEYS, counters));
  EXPECT_EQ(counters.copy_nr, 2);
  EXPECT_EQ(counters.encode_nr, 3);
}

// Key frames whose leading pictures (shown before them, stored behind them) belong to
// the GOP before: a copy that begins at one leaves them out, the head holds them; a
// copy that ends at one ends where it is stored, the tail holds them.
TEST(Planner, LeadingPicturesGoToTheReencodedNeighbours) {
  const std::vector<CopyStart> keys{{0, 0}, {100, 2}, {200, 2}, {300, 0}, {400, 1}, {500, 0}};
  const auto trimmed = [](long start, long behind, int n, long leading) {
    Piece piece = copy(start, behind, n);
    piece.leading = leading;
    return piece;
  };
  const std::vector<SinglePart> table{
      // A copy without its leading pictures is split at the next key frame without any (300), not at one
      // with leading pictures (200), which would begin the copy behind it.
      {50, 400, std::vector<Piece>{encode(50, 50, 1), trimmed(99, 301, 1, 2), copy(301, 400, 2), encode(399, 51, 2)}},
      {100, 250, std::vector<Piece>{trimmed(99, 301, 1, 2), encode(300, 50, 1)}},
      {150, 200, std::vector<Piece>{encode(150, 50, 1), trimmed(199, 301, 1, 2), encode(300, 50, 2)}},
      // Ending at a key frame with leading pictures: they are the tail.
      {100, 100, std::vector<Piece>{trimmed(99, 199, 1, 2), encode(198, 2, 1)}},
      {300, 100, std::vector<Piece>{copy(301, 400, 1), encode(399, 1, 1)}},
      {0, 101, std::vector<Piece>{copy(1, 99, 1), encode(98, 3, 1)}},
      {99, 10, std::vector<Piece>{encode(99, 1, 1), encode(100, 9, 2)}},
      {101, 10, std::vector<Piece>{encode(101, 10, 1)}},
      {200, 1, std::vector<Piece>{encode(200, 1, 1)}},
  };
  for (const auto& row : table) {
    PieceCounters counters;
    EXPECT_EQ(plan_kept_part(row.start, row.duration, keys, counters), row.plan) << row.start << "," << row.duration;
  }
  // Leading pictures that reach back to the part's start leave nothing to copy.
  PieceCounters counters;
  EXPECT_EQ(plan_kept_part(0, 10, std::vector<CopyStart>{{0, 0}, {10, 12}}, counters),
            (std::vector<Piece>{encode(0, 10, 1)}));
}

// H.264 key frames that are no IDR pictures: a re-encoded piece right before a
// copy from one must end where the key frame's picture order follows its own
// pictures, so the head is split in two where needed, or the copy begins at a
// later key frame. A copy that opens the cut follows nothing.
TEST(Planner, ReencodedHeadsFitTheKeyFramesPictureOrder) {
  const std::vector<CopyStart> keys{{0, 0},
                                    {100, 2, PictureOrderStart{40, 64}},
                                    {200, 2, PictureOrderStart{16, 64}},
                                    {300, 2, PictureOrderStart{8, 64}},
                                    {400, 0}};
  const auto trimmed = [](long start, long behind, int n, long leading) {
    Piece piece = copy(start, behind, n);
    piece.leading = leading;
    return piece;
  };
  struct Row {
    long start, duration;
    bool opens_cut;
    std::optional<std::vector<Piece>> plan;
  };
  const std::vector<Row> table{
      // 50 pictures before 40: the last 20 of them make a piece that fits.
      {50, 200, false, std::vector<Piece>{encode(50, 30, 1), encode(80, 20, 2), trimmed(99, 199, 1, 2),
                                          encode(198, 52, 3)}},
      {150, 150, false, std::vector<Piece>{encode(150, 18, 1), encode(168, 32, 2), trimmed(199, 299, 1, 2),
                                           encode(298, 2, 3)}},
      // One picture cannot come before 40; the next key frame lies behind the part.
      {99, 50, false, std::vector<Piece>{encode(99, 50, 1)}},
      // Behind nothing a copy begins on the key frame; behind another part it cannot.
      {100, 100, true, std::vector<Piece>{trimmed(99, 199, 1, 2), encode(198, 2, 1)}},
      {100, 100, false, std::vector<Piece>{encode(100, 100, 1)}},
      // Before an IDR picture any head fits.
      {390, 60, false, std::vector<Piece>{encode(390, 10, 1), encode(400, 50, 2)}},
  };
  for (const Row& row : table) {
    PieceCounters counters;
    EXPECT_EQ(plan_kept_part(row.start, row.duration, keys, counters, row.opens_cut), row.plan)
        << row.start << "," << row.duration << (row.opens_cut ? " opening the cut" : "");
  }
}

TEST(Planner, NoKeyFramesPlansNothing) {
  PieceCounters counters;
  for (long start : {0L, 10L, 500L}) EXPECT_FALSE(plan_kept_part(start, 50, std::vector<long>{}, counters));
}

// Behind a refresh point the pictures decode whole only from the copy start before it.
TEST(Planner, WholeDecodeStartsBeforeRefreshPoints) {
  const std::vector<CopyStart> keys{{0, 0}, {300, 0}};
  const std::vector<long> refresh{100, 200, 400};
  EXPECT_EQ(whole_decode_start(keys, refresh, 50), 50);
  EXPECT_EQ(whole_decode_start(keys, refresh, 100), 0);
  EXPECT_EQ(whole_decode_start(keys, refresh, 299), 0);
  EXPECT_EQ(whole_decode_start(keys, refresh, 300), 300);
  EXPECT_EQ(whole_decode_start(keys, refresh, 399), 399);
  EXPECT_EQ(whole_decode_start(keys, refresh, 450), 300);
  EXPECT_EQ(whole_decode_start({}, refresh, 150), 0);
  EXPECT_EQ(whole_decode_start(keys, {}, 450), 450);
}

TEST(Planner, PieceNames) {
  const std::vector<std::pair<int, std::string>> copies{
      {1, "video_copy-001.mkv"}, {10, "video_copy-010.mkv"}, {100, "video_copy-100.mkv"}, {1000, "video_copy-1000.mkv"}};
  for (const auto& [n, name] : copies) EXPECT_EQ(copy_piece_name(n), name);
  const std::vector<std::pair<int, std::string>> encodes{
      {1, "video_encode-001.mkv"}, {9, "video_encode-009.mkv"}, {10, "video_encode-0010.mkv"}};
  for (const auto& [n, name] : encodes) EXPECT_EQ(encode_piece_name(n), name);
}

// Where the recording's pictures change their shape, a re-encoded piece across
// the change becomes two; copies and pieces beside the change stay as they are.
TEST(Planner, EncodedPiecesSplitWhereThePicturesChangeTheirShape) {
  PieceCounters counters{1, 2};
  std::vector<Piece> plan{Piece{true, 140, 20, encode_piece_name(1)}, Piece{false, 161, 226, copy_piece_name(1)},
                          Piece{true, 225, 10, encode_piece_name(2)}};
  split_encoded_pieces_at(plan, {150, 225, 300}, counters);
  EXPECT_EQ(plan, (std::vector<Piece>{Piece{true, 140, 10, encode_piece_name(1)},
                                      Piece{true, 150, 10, encode_piece_name(3)},
                                      Piece{false, 161, 226, copy_piece_name(1)},
                                      Piece{true, 225, 10, encode_piece_name(2)}}));
  EXPECT_EQ(counters.encode_nr, 3);
  EXPECT_EQ(counters.copy_nr, 1);
}

// The piece right before a copy from a key frame that is no IDR picture ends where
// the key frame's frame number (5) may follow: 16 pictures, not the 18 its order allows.
TEST(Planner, PieceBeforeARecoveryPointEndsWhereItsFrameNumberMayFollow) {
  const std::vector<CopyStart> keys{{0, 0}, {100, 2, PictureOrderStart{40, 64, 2, 5, 16}}, {200, 0}};
  Piece tail = encode(84, 16, 2);
  tail.pattern_bframes = 6;
  Piece copied = copy(99, 201, 1);
  copied.leading = 2;
  PieceCounters counters;
  EXPECT_EQ(plan_kept_part(50, 200, keys, counters),
            (std::vector<Piece>{encode(50, 34, 1), tail, copied, encode(200, 50, 3)}));
}

}  // namespace
}  // namespace bw
