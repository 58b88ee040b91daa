#pragma once
// Key frames of MPEG-4 Part 2 video (DivX, Xvid) in an AVI with B-frames,
// without decoding the pictures: ffprobe lists where each video packet lies,
// and the header of the first VOP in each packet says what it holds. An AVI
// stores no display times, and packed B-frames put two pictures in one packet
// and leave a placeholder (a VOP that is not coded) in a later one; ffmpeg then
// decodes one picture per packet, in the order the B-frames fill in.
#include <optional>
#include <string>

#include "cutting/probe/keyframe_layout.h"

namespace bw {

class Config;

// The key frames and the number of pictures from the kinds of the packets' first
// VOPs in stored order, one letter each. A key frame's leading pictures are the
// B-frames stored right behind it, and where B-frames are packed, one more: the
// one packed with it, whose placeholder follows them. Nothing for a stream this
// rule does not describe: a packet without a VOP, or one that is not coded where
// nothing is packed.
std::optional<KeyframeLayout> keyframes_from_vop_kinds(const std::string& kinds, bool packed);

// Whether `layout` holds the key frames that the decode of the first pictures
// (ffprobe's "key_frame,pkt_pos" lines in display order) shows, as far as they
// reach.
bool layout_agrees_with_first_pictures(const KeyframeLayout& layout, const std::string& first_pictures);

// What an AVI's MPEG-4 video holds, read from every one of its packets: its key
// frames, and whether it uses B-frames anywhere (an encoder may switch them on
// later in a recording), and whether it packs them.
struct Mpeg4Structure {
  KeyframeLayout layout;
  bool bframes = false;
  bool packed = false;
};
// Nothing when ffprobe fails or the stream is not one the rule describes.
std::optional<Mpeg4Structure> mpeg4_structure(const Config& config, const std::string& avi);

}  // namespace bw
