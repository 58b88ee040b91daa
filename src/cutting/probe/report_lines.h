#pragma once
// The lines and fields of ffprobe's reports, which the readers of a recording's
// structure share.
#include <string>
#include <vector>

namespace bw {

// The lines of a report that are not empty, without their carriage returns.
std::vector<std::string> lines_of(const std::string& text);
std::vector<std::string> fields_of(const std::string& line, char separator);

// A decoded picture of a "key_frame,pkt_pos" line: whether it is a key frame,
// and where its packet lies in the file.
struct DecodedPicture {
  bool key = false;
  long long position = 0;
};
// The pictures of such lines, in the report's order (display order).
std::vector<DecodedPicture> decoded_pictures_of(const std::string& report);

}  // namespace bw
