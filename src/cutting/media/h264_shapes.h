#pragma once
// How H.264 pictures are coded for display, read from their parameter sets and
// slice headers: their aspect and their fields.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cutting/media/h264_parameter_sets.h"

namespace bw {

// How a picture is coded for display: the sample aspect ratio of its SPS (0:0
// where the SPS gives none), whether it is coded interlaced (its SPS codes
// fields: as field pictures or as frames of field macroblock pairs), and then
// which field comes first.
struct PictureShape {
  unsigned sar_width = 0;
  unsigned sar_height = 0;
  bool interlaced = false;
  bool bottom_first = false;
  bool operator==(const PictureShape&) const = default;
};
// The aspect as the media analysis writes it ("16:15").
std::string sar_of(const PictureShape& shape);
// "16:15, Vollbilder", "16:15, Halbbilder oben zuerst": as the cut's messages name it.
std::string shape_text(const PictureShape& shape);
// The shape of the picture whose first slice is `slice`, read through the
// parameter sets the decoder holds; nothing where they or it cannot be read.
std::optional<PictureShape> picture_shape(std::string_view slice, const ParameterSets& held);
// The shapes of the pictures of an Annex B stream, in stored order, and whether
// a parameter set in it replaces another of the same id by other bytes (as an
// SPS does where a channel switches 4:3 and 16:9).
struct StreamShapes {
  std::vector<std::optional<PictureShape>> pictures;
  bool sequence_replaced = false;
};
StreamShapes picture_shapes_of_stream(std::string_view annexb);

// The shape of a recording's pictures from a key frame on (in shown order),
// where it differs from the key frame's before.
struct ShapeFrom {
  long picture = 0;
  PictureShape shape;
  bool operator==(const ShapeFrom&) const = default;
};
// The key frames of an index (shown order) paired with the shapes of the key
// pictures (stored order, one each: key frames are stored in the order they are
// shown); empty where they do not pair or a shape is unknown.
std::vector<ShapeFrom> shapes_of_key_frames(const std::vector<long>& keyframes,
                                            const std::vector<std::optional<PictureShape>>& shapes);
// The shape of `picture`: that of the last key frame at or before it; nothing where unknown.
std::optional<PictureShape> shape_at(const std::vector<ShapeFrom>& shapes, long picture);
// Whether a picture of the cut shows the recording's picture as it is coded: in
// its field coding, and in its aspect where the recording's names one (where it
// does not, the container's goes for the picture, whatever the cut's says).
bool same_shape(const PictureShape& cut, const PictureShape& recording);

}  // namespace bw
