#pragma once
// How a recording's first GOPs store their pictures: B-frames that re-encoded
// pieces have to match, and key frames whose leading pictures belong to the GOP
// before (open GOPs), read from ffprobe's decode of the first pictures.
#include <optional>
#include <string>

#include "frame/process.h"
#include "frame/result.h"

namespace bw {

class Config;

// How the first GOPs store their pictures.
struct PictureOrder {
  bool leading = false;    // a picture shown before a key frame is stored behind it (open GOPs)
  bool reordered = false;  // some picture is stored behind one shown after it (B-frames)
  std::string pictures;    // the report it was read from
};
// From ffprobe's "key_frame,pkt_pos" lines of decoded pictures in display order.
PictureOrder picture_order_in_report(const std::string& report);
// Starts decoding the first pictures, to run beside the key frame indexing;
// the finish reads the report, nothing when ffprobe failed.
Result<ChildProcess> start_picture_order_probe(const Config& config, const std::string& source);
std::optional<PictureOrder> finish_picture_order_probe(ChildProcess& probe);

}  // namespace bw
