#include "smartcut/checks/copy_check.h"

#include <algorithm>
#include <functional>

namespace bw {

namespace {

// What a decoder holds once `stored` came in on top of `held`; nothing where a set cannot be read.
std::optional<ParameterSets> held_after(ParameterSets held, const std::vector<std::string>& stored) {
  for (const std::string& set : stored)
    if (!add_parameter_set(held, set)) return std::nullopt;
  return held;
}

}  // namespace

std::vector<std::uint64_t> copied_pictures(const std::vector<CodedPicture>& source, const Piece& copy,
                                           bool leading_taken_out) {
  // The range text counts packets from 1, up to the one behind the piece.
  const auto first = static_cast<std::size_t>(std::max(0L, copy.start - 1));
  const auto behind = static_cast<std::size_t>(std::max(0L, copy.duration - 1));
  const auto from = std::lower_bound(source.begin(), source.end(), first,
                                     [](const CodedPicture& picture, std::size_t p) { return picture.packet < p; });
  std::vector<std::uint64_t> hashes;
  for (auto it = from; it != source.end() && it->packet < behind; ++it) {
    const auto position = static_cast<long>(it - from);
    // The key frame stays; the pictures right behind it that belong to the GOP before go.
    if (leading_taken_out && position >= 1 && position <= copy.leading) continue;
    hashes.push_back(it->hash);
  }
  return hashes;
}

std::optional<std::size_t> first_stretch_not_held(const std::vector<CodedPicture>& recording,
                                                  const std::vector<StretchFile>& stretches) {
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    const auto own = coded_pictures(stretches[i].file);
    if (!own || own->empty()) return i;
    const auto first = static_cast<std::size_t>(stretches[i].stored);
    const auto from = std::lower_bound(recording.begin(), recording.end(), first,
                                       [](const CodedPicture& picture, std::size_t p) { return picture.packet < p; });
    if (from == recording.end() || from->packet != first ||
        static_cast<std::size_t>(recording.end() - from) < own->size() ||
        !std::equal(own->begin(), own->end(), from,
                    [](const CodedPicture& a, const CodedPicture& b) { return a.hash == b.hash; }))
      return i;
  }
  return std::nullopt;
}

namespace {

using Contents = Result<std::vector<PieceContent>>;

// The recording's pictures are read only when something needs them.
Contents contents_of_pieces(const std::function<Result<RecordingPictures>()>& read_source,
                            const std::vector<PlannedPart>& parts, const std::vector<std::string>& piece_files,
                            const std::set<std::size_t>& trimmed, const std::vector<StretchFile>& stretches) {
  std::optional<Result<RecordingPictures>> source_pictures;
  if (!stretches.empty()) {
    source_pictures = read_source();
    if (!*source_pictures) return Contents::fail(source_pictures->error);
    // mkvmerge begins a split only at a key frame it knows as one: each stretch must begin where it was asked to.
    if (first_stretch_not_held(***source_pictures, stretches))
      return Contents::fail(
          "Die Aufnahme ließ sich nicht an den nötigen Stellen aufteilen (mkvmerge begann ein Stück nicht am "
          "verlangten Keyframe).");
  }
  std::vector<PieceContent> pieces;
  std::size_t index = 0;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    for (const Piece& piece : parts[part].pieces) {
      PieceContent content{part, !piece.encode, {}, std::nullopt, {}};
      if (piece.encode) {
        if (index >= piece_files.size())
          return Contents::fail(
              "Ein neu kodiertes Stück fehlt. Das ist ein Fehler in bramwelder; bitte melden Sie ihn.");
        auto own = coded_video(piece_files[index]);
        if (!own) return Contents::fail(own.error);
        for (CodedPicture& picture : own->pictures) {
          content.hashes.push_back(picture.hash);
          content.sets.push_back(std::move(picture.sets));
        }
        if (own->codec_sets && !content.sets.empty())
          content.sets_at_start = held_after(*own->codec_sets, content.sets.front());
      } else {
        if (!source_pictures) source_pictures = read_source();
        if (!*source_pictures) return Contents::fail(source_pictures->error);
        content.hashes = copied_pictures(***source_pictures, piece, trimmed.contains(index));
      }
      pieces.push_back(std::move(content));
      ++index;
    }
  }
  return Contents::ok(std::move(pieces));
}

}  // namespace

Result<std::vector<PieceContent>> expected_piece_contents(const std::string& source,
                                                          const std::vector<PlannedPart>& parts,
                                                          const std::vector<std::string>& piece_files,
                                                          const std::set<std::size_t>& trimmed,
                                                          const std::vector<StretchFile>& stretches) {
  const auto read_source = [&source] {
    auto pictures = coded_pictures(source);
    if (!pictures) return Result<RecordingPictures>::fail(pictures.error);
    return Result<RecordingPictures>::ok(std::make_shared<const std::vector<CodedPicture>>(std::move(*pictures)));
  };
  return contents_of_pieces(read_source, parts, piece_files, trimmed, stretches);
}

Result<std::vector<PieceContent>> expected_piece_contents(const RecordingPictures& source,
                                                          const std::vector<PlannedPart>& parts,
                                                          const std::vector<std::string>& piece_files,
                                                          const std::set<std::size_t>& trimmed,
                                                          const std::vector<StretchFile>& stretches) {
  return contents_of_pieces([&source] { return Result<RecordingPictures>::ok(source); }, parts, piece_files,
                            trimmed, stretches);
}

std::optional<std::size_t> first_piece_not_held(const std::vector<CodedPicture>& cut,
                                                const std::vector<PieceContent>& pieces) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto& hashes = pieces[i].hashes;
    if (cut.size() - at < hashes.size()) return i;
    for (std::size_t k = 0; k < hashes.size(); ++k)
      if (cut[at + k].hash != hashes[k]) return i;
    at += hashes.size();
  }
  if (at != cut.size()) return pieces.size();
  return std::nullopt;
}

std::vector<bool> pieces_decoding_as_own(const CodedVideo& cut, const std::vector<PieceContent>& pieces) {
  std::vector<bool> as_own(pieces.size(), false);
  if (!cut.codec_sets) return as_own;
  std::optional<ParameterSets> played = *cut.codec_sets;  // as a player holds them from the start on
  std::size_t played_to = 0;                               // the pictures whose sets came in
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const PieceContent& piece = pieces[i];
    const std::size_t count = piece.hashes.size();
    if (cut.pictures.size() - at < count) break;
    if (!piece.copied && count > 0 && piece.sets_at_start && piece.sets.size() == count) {
      for (; played && played_to <= at; ++played_to) played = held_after(*played, cut.pictures[played_to].sets);
      const auto sought = held_after(*cut.codec_sets, cut.pictures[at].sets);
      const auto first = cut.pictures.begin() + static_cast<long>(at);
      const bool same_stored = std::equal(piece.sets.begin(), piece.sets.end(), first,
                                          [](const auto& own, const CodedPicture& held) { return own == held.sets; });
      as_own[i] = same_stored && played && holds_all(*played, *piece.sets_at_start) && sought &&
                  holds_all(*sought, *piece.sets_at_start);
    }
    at += count;
  }
  return as_own;
}

std::optional<std::string> first_picture_shaped_otherwise(const std::vector<CodedPicture>& cut,
                                                          const std::vector<std::pair<std::int64_t, std::int64_t>>& parts,
                                                          const std::vector<ShapeFrom>& shapes) {
  if (shapes.empty()) return std::nullopt;
  std::size_t at = 0;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    const auto [first, count] = parts[part];
    for (std::int64_t picture = first; picture < first + count && at < cut.size(); ++picture, ++at) {
      const auto wanted = shape_at(shapes, static_cast<long>(picture));
      if (!wanted) continue;
      const auto& held = cut[at].shape;
      if (held && same_shape(*held, *wanted)) continue;
      return "In Teil " + std::to_string(part + 1) + " würde ein Player Bild " + std::to_string(picture) +
             " der Aufnahme anders darstellen als dort (geschnittene Datei: " +
             (held ? shape_text(*held) : std::string("unlesbares Bild")) + "; Aufnahme: " + shape_text(*wanted) +
             ").";
    }
  }
  return std::nullopt;
}

}  // namespace bw
