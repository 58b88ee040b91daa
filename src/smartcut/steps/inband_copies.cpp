// The H.264 pieces copied with their parameter sets in-band where the join would lose them.
#include "smartcut/steps/inband_copies.h"

#include <algorithm>
#include <filesystem>

#include "cutting/format.h"
#include "cutting/mkvmerge.h"
#include "frame/files.h"
#include "frame/process.h"
#include "smartcut/commands/join_commands.h"
#include "smartcut/cutter.h"
#include "smartcut/steps/join.h"
#include "smartcut/tool_failure.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

// A piece that brings its sets along replaces those under the same ids; one whose
// sets are unknown may have replaced any.
void bring_in(ParameterSets& held, const std::optional<ParameterSets>& brought) {
  if (!brought) {
    held = {};
    return;
  }
  for (const auto& [id, set] : brought->sequence) held.sequence[id] = set;
  for (const auto& [id, set] : brought->picture) held.picture[id] = set;
}

}  // namespace

std::vector<bool> pieces_needing_inband_sets(const std::vector<PieceHead>& pieces) {
  std::vector<bool> needed(pieces.size(), false);
  if (pieces.empty()) return needed;
  // The decoder starts with the join's codec data, which is the first piece's: a
  // player that starts at a piece (a seek to a joint) holds only those.
  const ParameterSets codec_data = pieces.front().sets.value_or(ParameterSets{});
  ParameterSets held = codec_data;  // where the cut plays on from its start
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const PieceHead& piece = pieces[i];
    const auto lacks = [&piece](const ParameterSets& sets) { return !(piece.sets && holds_all(sets, *piece.sets)); };
    needed[i] = !piece.sets_in_band && (lacks(held) || lacks(codec_data));
    if (piece.sets_in_band || needed[i]) bring_in(held, piece.sets);
  }
  return needed;
}

void CutRezovEdazuriz::name_single_copy_(const CutValues& cut) {
  std::vector<const Piece*> copies;
  for (const Piece& piece : cut.videolist)
    if (!piece.encode) copies.push_back(&piece);
  const std::string single_copy = workingdir + "/video_copy.mkv";
  if (copies.size() == 1 && is_regular_file(single_copy))
    fs::rename(single_copy, workingdir + "/" + copies.front()->video_part_filename);
}

Status CutRezovEdazuriz::put_parameter_sets_inband_(CutValues& cut) {
  Status status = Status::ok();
  for (std::size_t i = 0; i < video_files.size() && status; ++i) {
    if (!needs_inband_copy_(cut, i, true)) continue;
    status = start_inband_copy_(cut, i);
    // The single-threaded mode makes them one after another, the parallel mode side by side.
    if (cut.flag_singlethread) status = finish_inband_copies_(cut, status);
  }
  return finish_inband_copies_(cut, status);
}

void CutRezovEdazuriz::inband_copy_early_(CutValues& cut, std::size_t piece) {
  if (cut.format == Format::AVI || piece >= video_files.size() || !needs_inband_copy_(cut, piece, false)) return;
  if (!start_inband_copy_(cut, piece)) return;
  // Only one child at a time in the single-threaded mode. A failure counts before the join, which tries again.
  if (cut.flag_singlethread) finish_inband_copies_(cut, Status::ok());
}

void CutRezovEdazuriz::inband_copies_of_copied_pieces_early_(CutValues& cut) {
  name_single_copy_(cut);
  for (std::size_t i = 0; i < cut.videolist.size(); ++i)
    if (!cut.videolist[i].encode) inband_copy_early_(cut, i);
}

bool CutRezovEdazuriz::needs_inband_copy_(CutValues& cut, std::size_t piece, bool all_written) {
  // mkvmerge keeps only the first piece's codec data. A piece whose parameter sets
  // the decoder does not hold by then, and that does not bring them along in its
  // first frame, gets them in-band; the others decode as they are.
  const auto is_copied = [&cut](std::size_t index) {
    return cut.inband_made.count(index) ||
           std::any_of(cut.inband_copies.begin(), cut.inband_copies.end(),
                       [index](const InbandCopy& copy) { return copy.piece == index; });
  };
  if (piece == 0 || is_copied(piece)) return false;
  std::vector<PieceHead> heads;
  for (std::size_t i = 0; i <= piece; ++i) {
    PieceHead head = piece_head_(cut, i);
    // A piece not yet written tells nothing: decided later, when all are.
    if (!head.codec_data && !all_written) return false;
    if (is_copied(i)) head.sets_in_band = true;
    heads.push_back(std::move(head));
  }
  return pieces_needing_inband_sets(heads).back();
}

PieceHead CutRezovEdazuriz::piece_head_(CutValues& cut, std::size_t piece) {
  // As the piece was made: its in-band copy carries the same sets, not the same codec data bytes.
  if (const auto known = cut.piece_heads.find(piece); known != cut.piece_heads.end()) return known->second;
  PieceHead head = read_piece_head_of_file(without_plus(video_files[piece]));
  if (head.codec_data) cut.piece_heads[piece] = head;  // a piece not yet written tells nothing
  return head;
}

Status CutRezovEdazuriz::start_inband_copy_(CutValues& cut, std::size_t piece) {
  const std::string path = without_plus(video_files[piece]);
  const std::string inband = workingdir + "/inband-" + fs::path(path).filename().string();
  auto ffmpeg = start_tool_(cut, inband_headers_command(cut.ffmpeg, path, inband), false);
  if (!ffmpeg) return Status::fail(ffmpeg.error + ": " + cut.ffmpeg);
  cut.inband_copies.push_back({piece, inband, std::move(*ffmpeg)});
  return Status::ok();
}

Status CutRezovEdazuriz::finish_inband_copies_(CutValues& cut, Status status) {
  for (InbandCopy& copy : cut.inband_copies) {
    copy.process.drain();
    if (copy.process.wait() != 0 && status) status = Status::fail(with_cause(JOIN_FAILED, copy.process));
    if (status) {
      fs::rename(copy.inband, without_plus(video_files[copy.piece]));
      cut.inband_made.insert(copy.piece);
    } else {
      remove_if_file(copy.inband);
    }
  }
  cut.inband_copies.clear();
  return status;
}

}  // namespace bw
