// Feeds arbitrary bytes, as a file, to the census of a cut file and weighs what it
// counts as the last look at a cut does.
#include <cstdint>
#include <cstdlib>

#include "fuzz/scratch_file.h"
#include "smartcut/checks/cut_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bw::Result<bw::MatroskaCensus> census =
      bw::census_of_matroska(bw::fuzz::scratch_file(data, size, ".mkv"));
  if (!census) {
    if (census.error.empty()) std::abort();
    return 0;
  }
  for (const bw::TrackCensus& track : census->tracks) {
    if (track.start && track.end && track.frames == 0) std::abort();
    // The expectation the census itself meets in its pictures, with each sound's shortfall.
    if (track.type != bw::VIDEO_TRACK) continue;
    const bw::CutExpectation expected{static_cast<std::int64_t>(track.frames), 25.0, size % 7, {0.5, -0.25}};
    if (const auto mismatch = bw::cut_file_mismatch(*census, expected); mismatch && mismatch->empty()) std::abort();
    break;
  }
  return 0;
}
