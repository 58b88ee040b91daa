#include "cutting/probe/report_lines.h"

#include <sstream>

#include "frame/number_text.h"

namespace bw {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> fields_of(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  return fields;
}

std::vector<DecodedPicture> decoded_pictures_of(const std::string& report) {
  std::vector<DecodedPicture> pictures;
  for (const std::string& line : lines_of(report)) {
    const auto fields = fields_of(line, ',');
    if (fields.size() < 2) continue;
    const auto key = parse_whole(fields[0]);
    const auto position = parse_whole(fields[1]);
    if (key && position) pictures.push_back({*key == 1, *position});
  }
  return pictures;
}

}  // namespace bw
