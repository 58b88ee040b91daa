#pragma once
// Where copies of a recording may begin: its key frames in shown order with
// their leading pictures, from its packets' times and key pictures or from a
// decode of its pictures. The parsing of ffprobe's reports is separate and pure.
#include <optional>
#include <string>
#include <vector>

#include "cutting/media/coded_pictures.h"
#include "cutting/media/h264_key_pictures.h"
#include "cutting/probe/copy_start.h"

namespace bw {

class Config;

// The key frames at which copies may begin, numbered in shown order with their
// leading pictures, and the number of pictures the video holds. `refresh_points`:
// the key frames, in shown order, whose pictures are whole only later.
struct KeyframeLayout {
  std::vector<CopyStart> keyframes;
  long pictures = 0;
  std::vector<long> refresh_points = {};
};
// From ffprobe's "pts,flags" lines of the video packets of H.264 in stored
// order, and the key pictures of the packets flagged as key frames, in the same
// order: a copy may begin at an IDR picture, or at a key frame with a recovery
// point whose picture order is known (the piece before must fit it). A decoder
// that starts at any other key frame meets references to pictures it never saw;
// at a refresh point (KeyPicture::refresh) it does so for many pictures on.
KeyframeLayout keyframes_from_packets(const std::string& report, const std::vector<KeyPicture>& keys);
// The same from the packets' own stamps, as a walk of the file reads them.
KeyframeLayout keyframes_from_stamps(const std::vector<PacketStamp>& packets, const std::vector<KeyPicture>& keys);
// `known_keys`: the key pictures of the same packets, where read already (a
// remux keeps them); else they are read beside the packets.
std::optional<KeyframeLayout> matroska_keyframes(const Config& config, const std::string& matroska_source,
                                                 const std::optional<std::vector<KeyPicture>>& known_keys = {});
// The layout from the "key_frame,pkt_pos" lines of every decoded picture in
// display order, for containers that store no display times (AVI).
KeyframeLayout keyframes_from_pictures(const std::string& report);
// `pictures`: about how many the source holds, by which the decode's time is bounded.
std::optional<KeyframeLayout> keyframes_by_decoding(const Config& config, const std::string& source, long pictures = 0);

}  // namespace bw
