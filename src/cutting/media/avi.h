#pragma once
// AVI: the RIFF lists, the video stream's header, its packets in file order,
// and the index that says where they lie.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/file_window.h"
#include "frame/result.h"
#include "cutting/media/coded_pictures.h"

namespace bw {

// The coded pictures of the first video stream. An AVI's packets bear neither
// times nor key flags: no pass is shown them.
Result<CodedVideo> avi_video(FileWindow& file);

// Where each video packet of an AVI lies (its data, not its chunk's header) and
// how long it is, in stored order, empty ones not: read from the AVI's index.
// Nothing where it has none, or none that covers the whole file (an OpenDML
// AVI), or its entries name no chunk of their own.
struct PacketPlace {
  std::uint64_t position = 0;
  std::uint32_t size = 0;
  bool operator==(const PacketPlace&) const = default;
};
std::optional<std::vector<PacketPlace>> avi_video_packets(const std::string& path);

}  // namespace bw
