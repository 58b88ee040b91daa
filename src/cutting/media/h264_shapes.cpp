#include "cutting/media/h264_shapes.h"

#include <algorithm>

#include "cutting/media/h264_syntax.h"

namespace bw {

std::string sar_of(const PictureShape& shape) {
  return std::to_string(shape.sar_width) + ":" + std::to_string(shape.sar_height);
}

std::string shape_text(const PictureShape& shape) {
  if (!shape.interlaced) return sar_of(shape) + ", Vollbilder";
  return sar_of(shape) + (shape.bottom_first ? ", Halbbilder unten zuerst" : ", Halbbilder oben zuerst");
}

std::optional<PictureShape> picture_shape(std::string_view slice, const ParameterSets& held) {
  const auto head = h264::slice_head(slice, held);
  if (!head || !head->sequence.display) return std::nullopt;
  const auto& display = *head->sequence.display;
  PictureShape shape{display.sar_width, display.sar_height};
  shape.interlaced = !head->sequence.frames_only;
  // A field pair's first field, or a frame's bottom field ordered before its top one.
  if (shape.interlaced) shape.bottom_first = head->field ? head->bottom_field : head->bottom_order < 0;
  return shape;
}

StreamShapes picture_shapes_of_stream(std::string_view annexb) {
  StreamShapes shapes;
  ParameterSets held;
  bool pictures_seen = false;
  for (const auto& nals : h264::pictures_of_stream(annexb)) {
    std::optional<PictureShape> shape;
    bool shaped = false;
    for (const std::string& nal : nals) {
      if (is_parameter_set(nal)) {
        const ParameterSets before = held;
        add_parameter_set(held, nal);
        if (pictures_seen && !holds_all(held, before)) shapes.sequence_replaced = true;
      }
      if (!is_slice(nal) || shaped) continue;
      shape = picture_shape(nal, held);
      shaped = true;
    }
    pictures_seen = pictures_seen || shaped;
    shapes.pictures.push_back(shape);
  }
  return shapes;
}

std::vector<ShapeFrom> shapes_of_key_frames(const std::vector<long>& keyframes,
                                            const std::vector<std::optional<PictureShape>>& shapes) {
  std::vector<ShapeFrom> changes;
  if (keyframes.size() != shapes.size()) return changes;
  for (std::size_t i = 0; i < keyframes.size(); ++i) {
    if (!shapes[i]) return {};
    if (changes.empty() || changes.back().shape != *shapes[i]) changes.push_back({keyframes[i], *shapes[i]});
  }
  return changes;
}

std::optional<PictureShape> shape_at(const std::vector<ShapeFrom>& shapes, long picture) {
  const auto behind = std::upper_bound(shapes.begin(), shapes.end(), picture,
                                       [](long p, const ShapeFrom& from) { return p < from.picture; });
  if (behind == shapes.begin()) return std::nullopt;
  return (behind - 1)->shape;
}

bool same_shape(const PictureShape& cut, const PictureShape& recording) {
  if (cut.interlaced != recording.interlaced || cut.bottom_first != recording.bottom_first) return false;
  // Where the recording's pictures name no aspect, its container's goes for them.
  if (recording.sar_width == 0 || recording.sar_height == 0) return true;
  return cut.sar_width == recording.sar_width && cut.sar_height == recording.sar_height;
}

}  // namespace bw
