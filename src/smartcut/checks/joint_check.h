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
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "smartcut/checks/cut_file_check.h"
#include "smartcut/checks/picture_decode.h"
#include "smartcut/checks/stretch_decode.h"
#include "smartcut/plan/planner.h"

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
  // Re-encoded pictures alone, from a key frame that starts the decoder afresh:
  // the recording is decoded from that key frame on, nothing before it.
  bool source_at_key = false;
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
// frames copies may begin at. A copy from one that starts the decoder afresh (an
// IDR picture, an I-VOP: no picture order known) decodes as its packets, which
// are checked apart; only the copies from key frames with a recovery point are
// decoded, their recording from the key frame before.
std::vector<Joint> joints_of_plan(const std::vector<PlannedPart>& parts, const std::vector<CopyStart>& keyframes);

// Joints whose stretches of the cut follow on each other without a gap (a part
// that ends re-encoded, the next that begins so) are decoded in one run, as a
// player plays through them.
struct CutWindow {
  std::size_t first = 0;  // the first joint
  std::size_t joints = 0;
  bool operator==(const CutWindow&) const = default;
};
std::vector<CutWindow> cut_windows(const std::vector<Joint>& joints);

// What the pictures of one joint show.
struct JointFinding {
  bool copy_wrong = false;          // a copied picture differs from the recording's
  std::optional<long> wrong_picture;  // the recording's picture a re-encoded one does not show
};
JointFinding compare_joint(const std::vector<DecodedPicture>& cut, const std::vector<DecodedPicture>& source,
                           const Joint& joint);

// The recording and how its pictures are timed; `whole_from`, where given,
// tells where a decode has to begin to show a picture whole.
struct SourceDecoding {
  std::string ffmpeg;
  std::string source;
  TimeOfPicture source_time;
  std::function<long(long)> whole_from = {};
};

// The recording's stretches of a plan's joints, which need nothing of the cut
// file, decoded ahead.
class SourceWindows {
 public:
  SourceWindows();
  SourceWindows(const SourceDecoding& decoding, std::vector<Joint> joints);
  // Stretches of the recording without joints of their own (the recording's pictures around re-encoded ones).
  explicit SourceWindows(Stretches stretches);

  const std::vector<Joint>& joints() const { return joints_; }
  void decode_next() { decoded_.decode_next(); }
  void decode_rest_meanwhile() { decoded_.decode_rest_meanwhile(); }
  // Every window, decoding what is left now: one at a time or side by side.
  std::vector<DecodedWindow> take(bool one_at_a_time) { return decoded_.take(one_at_a_time); }

 private:
  std::vector<Joint> joints_;
  DecodedAhead decoded_;
};

// How the cut file is decoded, and whether one decode runs at a time.
struct CutDecoding {
  std::string ffmpeg;
  std::string cut_file;
  TimeOfPicture cut_time;  // from the cut's start, as seeks count
  std::vector<double> key_times;  // of its key frames, the same way, in order
  bool one_at_a_time = false;
};
// How `cut_file` is decoded, timed by its census.
CutDecoding cut_decoding(const std::string& ffmpeg, const std::string& cut_file, const MatroskaCensus& census,
                         double fps);
// The decode of `pictures` pictures of the cut from `cut_start` on: grey
// pictures on standard output, as `LumaReader` reads them. The cut is sought by
// its pictures' own times (the copies keep the recording's).
std::vector<std::string> cut_decode_command(const CutDecoding& decoding, long cut_start, long pictures);

// A joint whose pictures are all re-encoded, decoded from the pieces' own files,
// each from its start, while the join writes them into the cut: where the cut
// holds those pieces as they are, these are its pictures as well.
struct PieceDecode {
  std::vector<std::size_t> pieces;  // by their place in the join
  DecodedWindow pictures;
};
using PieceDecodes = std::vector<std::optional<PieceDecode>>;  // by joint

// The re-encoded pieces (by their place in the join) that hold exactly a joint's
// pictures; none where it shows copied pictures or its decode may land off.
std::vector<std::size_t> pieces_of_joint(const std::vector<PlannedPart>& parts, const Joint& joint);

// Decodes them in turn through one decoder, on a thread that gives way to the join.
std::future<PieceDecodes> decode_joint_pieces_meanwhile(const std::string& ffmpeg, const std::vector<Joint>& joints,
                                                        const std::vector<PlannedPart>& parts,
                                                        const std::vector<std::string>& piece_files);

struct JointVerdict {
  std::vector<Joint> wrong_copies;  // copies whose pictures differ, or that could not be decoded
  std::optional<std::pair<Joint, long>> wrong_picture;  // a re-encoded picture that is not the recording's
  // The first error line of the cut's decodes that tells of a fault (see `decode_fault`).
  std::optional<std::string> cut_fault;
  // A decode that failed, of the recording or of the cut, as the message tells it: its
  // pictures show nothing, neither right nor wrong.
  std::optional<std::string> not_decoded;
};
// The first error line of the windows' decodes that tells of a fault.
std::optional<std::string> first_decode_fault(const std::vector<DecodedWindow>& windows);
// The message for the first decode that failed, the recording's before the cut's; nothing when none did.
std::optional<std::string> decode_failure(const std::vector<DecodedWindow>& source,
                                          const std::vector<DecodedWindow>& cut);
// `meanwhile` runs while the cut file is decoded; it tells which pieces decode
// in the cut as from their own files (`from_pieces` stands for the cut's
// pictures where all of a joint's do).
JointVerdict check_joints(const CutDecoding& decoding, SourceWindows& sources, PieceDecodes from_pieces = {},
                          const std::function<std::vector<bool>()>& meanwhile = {});

// What the recording's stretch adds around the joint's pictures, for seeks that
// land a little off: a picture or two.
inline constexpr long SOURCE_SLACK = 2;

}  // namespace bw
