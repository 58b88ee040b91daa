#pragma once
// The pictures around the joints of a cut file, decoded as a player plays them,
// against the recording's own. A copied GOP behind a re-encoded piece (or at the
// start of the cut) depends on what the decoder holds from before it, which the
// copied bytes alone cannot show: its pictures must be the recording's, bit for
// bit. A re-encoded picture can only come near the recording's: it must look
// like the picture it was made from more than like any picture beside that one,
// which a seek that lands off, or a source that lost pictures, does not give.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "smartcut/planner.h"

namespace bw {

// A stretch of the cut to decode: re-encoded pictures from a fresh start of the
// decoder, and the copy behind them, if any; in pictures as they are shown.
struct Joint {
  std::size_t part = 0;   // the kept part, from 0
  long copy_key = 0;      // the recording's picture the copy begins with; behind a run without a copy, its end
  long cut_start = 0;     // the cut's picture where decoding starts afresh (a re-encoded piece's first)
  long before_copy = 0;   // re-encoded pictures the cut shows from there before the copy
  long copied = 0;        // copied pictures compared: the copy's first GOP, as far as the copy reaches
  long source_from = 0;   // the recording is decoded from here on (and from its first re-encoded picture)
  // Pictures the cut's decode may land off: an AVI's pictures carry the times of
  // their chunks, which B-frames shift by a picture against the order shown.
  // There only the copied pictures are compared, found by their own.
  long cut_slack = 0;
  bool operator==(const Joint&) const = default;
};

// One kept part as planned: its pictures and its pieces in the order of the cut.
struct PlannedPart {
  long start = 0;
  long end = 0;  // the first picture behind it
  std::vector<Piece> pieces;
};

// The recording's picture a piece shows first.
long first_shown(const Piece& piece);

// The stretches of a plan to decode: every run of re-encoded pieces with the
// copy behind it, if any, and a copy that opens the cut. `keyframes` are the key
// frames copies may begin at; one whose picture order is known (no IDR picture)
// has its recording decoded from the key frame before.
std::vector<Joint> joints_of_plan(const std::vector<PlannedPart>& parts, const std::vector<CopyStart>& keyframes);

// One decoded picture: its hash, and a small grey picture of it to compare re-encoded ones by.
struct DecodedPicture {
  std::string hash;
  std::string thumbnail;
};
inline constexpr int THUMBNAIL_WIDTH = 32;
inline constexpr int THUMBNAIL_HEIGHT = 18;

// The pictures' hashes from ffmpeg's framehash report, in the order shown.
std::vector<std::string> hashes_of_report(const std::string& report);

// Times of pictures in seconds, by their number as shown.
using TimeOfPicture = std::function<double(long)>;
// The decode of the cut around a joint, and of the recording's stretch: hashes on
// standard output, thumbnails into `thumbnails`. The cut is sought by its
// pictures' own times (the copies keep the recording's), the recording by the
// times its index lists. `mpeg4`: both with one inverse transform, whatever
// encoder each piece names.
std::vector<std::string> cut_decode_command(const std::string& ffmpeg, const std::string& cut_file, const Joint& joint,
                                            const TimeOfPicture& cut_time, bool mpeg4, const std::string& thumbnails);
std::vector<std::string> source_decode_command(const std::string& ffmpeg, const std::string& source,
                                               const Joint& joint, const TimeOfPicture& source_time, bool mpeg4,
                                               const std::string& thumbnails);
// The recording's first picture in its decode (the seek may bring it a little off).
long source_decode_first(const Joint& joint);

// What the pictures of one joint show.
struct JointFinding {
  bool copy_wrong = false;          // a copied picture differs from the recording's
  std::optional<long> wrong_picture;  // the recording's picture a re-encoded one does not show
};
JointFinding compare_joint(const std::vector<DecodedPicture>& cut, const std::vector<DecodedPicture>& source,
                           const Joint& joint);

// How the joints are decoded: the files, the tools, and whether one decode runs at a time.
struct JointDecoding {
  std::string ffmpeg;
  std::string cut_file;
  TimeOfPicture cut_time;  // from the cut's start, as seeks count
  std::string source;
  TimeOfPicture source_time;
  bool mpeg4 = false;
  bool one_at_a_time = false;
  std::string scratch;  // folder for the thumbnails, removed after reading
};
struct JointVerdict {
  std::vector<Joint> wrong_copies;  // copies whose pictures differ, or that could not be decoded
  std::optional<std::pair<Joint, long>> wrong_picture;  // a re-encoded picture that is not the recording's
};
JointVerdict check_joints(const JointDecoding& decoding, const std::vector<Joint>& joints);

// What the recording's stretch adds around the joint's pictures, for seeks that land a little off.
inline constexpr long SOURCE_SLACK = 25;

}  // namespace bw
