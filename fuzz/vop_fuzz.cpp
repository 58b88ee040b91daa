// Feeds arbitrary bytes to the readers of MPEG-4 Part 2 headers: as one packet
// (the layer's clock and quantiser, the first VOP's kind, the encoder's user
// data), as the kinds of a stream's packets, and as an AVI whose video start
// names its encoder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/scratch_file.h"
#include "cutting/media/encoder_identity.h"
#include "cutting/media/mpeg4_video.h"
#include "cutting/probe/mpeg4_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view packet(reinterpret_cast<const char*>(data), size);
  const auto clock = bw::vop_clock(packet);
  (void)bw::first_vop_kind(packet, clock.value_or(bw::VopClock{25, 5}));
  (void)bw::holds_two_vops(packet);
  if (const auto quantiser = bw::vol_quantiser(packet)) (void)bw::quantiser_words(*quantiser);
  if (const auto user_data = bw::vol_user_data(packet)) {
    // With its own user data in place, the packet names the same encoder.
    if (bw::vol_user_data(bw::with_vol_user_data(packet, *user_data)) != user_data) std::abort();
    (void)bw::with_vol_user_data(packet, std::string("\0\0\1\xB2XviD0069", 12));
  }
  for (const bool packed : {false, true})
    if (const auto layout = bw::keyframes_from_vop_kinds(std::string(packet), packed))
      if (layout->pictures < 0) std::abort();
  if (const auto start = bw::avi_video_start(bw::fuzz::scratch_file(data, size, ".avi"))) {
    if (start->fourcc.size() != 4) std::abort();
    (void)bw::encoder_identity(*start);
  }
  return 0;
}
