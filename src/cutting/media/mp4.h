#pragma once
// MP4/MOV: the boxes down to the first video track's sample table, and its
// samples in stored order with their key flags and times.
#include "frame/file_window.h"
#include "frame/result.h"
#include "cutting/media/coded_pictures.h"

namespace bw {

// The coded pictures of the first video track; `packets` (where given) shown each sample.
Result<CodedVideo> mp4_video(FileWindow& file, PacketPass* packets);

}  // namespace bw
