// Feeds arbitrary bytes, as a file, to the walk over the coded pictures of
// Matroska, MP4 and AVI and to the AVI index reader. Besides crashes it stops on
// a broken promise: a failure always comes with its message.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/scratch_file.h"
#include "cutting/media/avi.h"
#include "cutting/media/coded_pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = bw::fuzz::scratch_file(data, size, ".video");
  const bw::Result<bw::CodedVideo> video = bw::coded_video(path);
  if (!video && video.error.empty()) std::abort();
  (void)bw::avi_video_packets(path);
  return 0;
}
