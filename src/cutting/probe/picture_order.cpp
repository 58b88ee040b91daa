#include "cutting/probe/picture_order.h"

#include <algorithm>

#include "cutting/probe/ffprobe.h"
#include "cutting/probe/report_lines.h"

namespace bw {

namespace {

// Pictures decoded to find B-frames and leading pictures: some GOPs of broadcasts.
constexpr long PICTURES_ORDERED = 300;

}  // namespace

PictureOrder picture_order_in_report(const std::string& report) {
  PictureOrder order;
  long long latest_before = -1;  // the furthest stored picture shown so far
  for (const auto& [key, position] : decoded_pictures_of(report)) {
    if (latest_before > position) {
      order.reordered = true;
      if (key) order.leading = true;
    }
    latest_before = std::max(latest_before, position);
  }
  return order;
}

Result<ChildProcess> start_picture_order_probe(const Config& config, const std::string& source) {
  // Only the order of the pictures counts: the loop filter is skipped, and every thread helps.
  return start_ffprobe(config,
                       {"-threads", "0", "-skip_loop_filter", "all", "-select_streams", "v:0", "-read_intervals",
                        "%+#" + std::to_string(PICTURES_ORDERED), "-show_entries", "frame=key_frame,pkt_pos", "-of",
                        "csv=p=0", source},
                       {.work = {.decoded = PICTURES_ORDERED}, .doing = EXAMINING_THE_RECORDING});
}

std::optional<PictureOrder> finish_picture_order_probe(ChildProcess& probe) {
  const std::string report = probe.read_all().first;
  if (probe.wait() != 0) return std::nullopt;
  PictureOrder order = picture_order_in_report(report);
  order.pictures = report;
  return order;
}

}  // namespace bw
