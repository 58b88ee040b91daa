#pragma once
// Whether every copied piece of a cut file holds exactly the recording's coded
// pictures the plan gave it, in order, between the re-encoded pieces' own:
// read from the files' packets, nothing decoded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frame/result.h"
#include "cutting/media/coded_pictures.h"
#include "smartcut/checks/joint_check.h"
#include "smartcut/plan/planner.h"

namespace bw {

// What one piece of the cut must hold, in stored order.
struct PieceContent {
  std::size_t part = 0;
  bool copied = false;
  std::vector<std::uint64_t> hashes;
  // A re-encoded piece: the parameter sets its decoder holds at its first
  // picture (nothing where unknown), and those stored in front of each picture.
  std::optional<ParameterSets> sets_at_start;
  std::vector<std::vector<std::string>> sets;
};

// A copy piece's pictures in the recording: those of the packets it covers, but
// the leading pictures taken out behind its key frame.
std::vector<std::uint64_t> copied_pictures(const std::vector<CodedPicture>& source, const Piece& copy,
                                           bool leading_taken_out);

// What each piece of `parts` must hold, in the order of the join: a re-encoded
// piece the pictures of its own file (`piece_files`, one per piece), a copy those
// of the recording `source` it covers; `trimmed` lists the copies that lost
// their leading pictures. The recording is read only when something is copied.
// A stretch split off the recording (a work file), and where its first packet is stored there.
struct StretchFile {
  std::string file;
  long stored = 0;
};
// `stretches` are checked as well: each must hold the recording's coded pictures
// from its first packet on, else the contents fail.
Result<std::vector<PieceContent>> expected_piece_contents(const std::string& source,
                                                          const std::vector<PlannedPart>& parts,
                                                          const std::vector<std::string>& piece_files,
                                                          const std::set<std::size_t>& trimmed,
                                                          const std::vector<StretchFile>& stretches = {});
// The same with the recording's coded pictures read already.
using RecordingPictures = std::shared_ptr<const std::vector<CodedPicture>>;
Result<std::vector<PieceContent>> expected_piece_contents(const RecordingPictures& source,
                                                          const std::vector<PlannedPart>& parts,
                                                          const std::vector<std::string>& piece_files,
                                                          const std::set<std::size_t>& trimmed,
                                                          const std::vector<StretchFile>& stretches = {});
// The first stretch whose coded pictures are not the recording's from its first packet on.
std::optional<std::size_t> first_stretch_not_held(const std::vector<CodedPicture>& recording,
                                                  const std::vector<StretchFile>& stretches);

// The first piece whose pictures the cut does not hold where they belong (a
// piece that is missing, shifted or altered), and one past the last when the cut
// holds more than its pieces; nothing when it holds exactly them.
std::optional<std::size_t> first_piece_not_held(const std::vector<CodedPicture>& cut,
                                                const std::vector<PieceContent>& pieces);

// Of a cut that holds its pieces where they belong: the re-encoded pieces that
// decode in it as from their own files. The cut stores the same parameter sets
// in front of their pictures, and a decoder holds each piece's own at its first
// picture, whether it plays the cut from its start or starts at that picture.
std::vector<bool> pieces_decoding_as_own(const CodedVideo& cut, const std::vector<PieceContent>& pieces);

// Of a cut that holds the kept `parts` (first picture, count) of a recording
// whose pictures take `shapes`: the first of its pictures that is coded in
// another aspect or field coding than the recording's picture it shows, as a
// German message; nothing where all are as the recording's or its shapes are
// unknown. Stored order stands for shown order: both meet at every key frame,
// and only there does a shape change.
std::optional<std::string> first_picture_shaped_otherwise(const std::vector<CodedPicture>& cut,
                                                          const std::vector<std::pair<std::int64_t, std::int64_t>>& parts,
                                                          const std::vector<ShapeFrom>& shapes);

}  // namespace bw
