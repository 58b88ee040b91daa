#include "cutting/media/h264_shapes.h"

#include <gtest/gtest.h>

#include "support/bit_writer.h"

namespace bw {
namespace {

using test::BitWriter;

// A picture's shape comes from its SPS (the aspect of its VUI, whether fields are
// coded) and its slice (which field comes first); an SPS of other bytes under an
// id already held is a replacement, one of the same bytes is none.
TEST(PictureShapesOfStream, AspectAndFieldsFromTheSetsInForce) {
  const auto sps = [](bool frames_only, unsigned aspect_idc, unsigned width, unsigned height) {
    BitWriter bits;
    bits.u(8, 66).u(8, 0).u(8, 30).ue(0);  // baseline: no chroma fields; level, id 0
    bits.ue(0).ue(0).ue(2).ue(1).u(1, 0).ue(21).ue(5).u(1, frames_only);  // frame_num, order lsb, refs, size
    if (!frames_only) bits.u(1, 1);                                         // field and frame macroblock pairs
    bits.u(1, 1).u(1, 0).u(1, 1).u(1, 1).u(8, aspect_idc);                  // no cropping; VUI with its aspect
    if (aspect_idc == 255) bits.u(16, width).u(16, height);
    return bits.nal(0x67);
  };
  const std::string pps = BitWriter().ue(0).ue(0).u(1, 1).u(1, 1).nal(0x68);  // bottom field order given
  const auto slice = [](bool idr, bool interlaced, int bottom_order) {
    BitWriter bits;
    bits.ue(0).ue(idr ? 7 : 5).ue(0).u(4, idr ? 0 : 1);
    if (interlaced) bits.u(1, 0);  // a frame, not a field
    if (idr) bits.ue(0);
    bits.u(6, idr ? 0 : 4).se(bottom_order);
    return bits.nal(idr ? 0x65 : 0x41);
  };
  const std::string start("\0\0\0\1", 4);
  const std::string stream = start + sps(false, 255, 16, 15) + start + pps + start + slice(true, true, 1) + start +
                             slice(false, true, -1) + start + sps(false, 255, 64, 45) + start + pps + start +
                             slice(true, true, 1);
  const StreamShapes interlaced = picture_shapes_of_stream(stream);
  EXPECT_EQ(interlaced.pictures, (std::vector<std::optional<PictureShape>>{
                                     PictureShape{16, 15, true, false}, PictureShape{16, 15, true, true},
                                     PictureShape{64, 45, true, false}}));
  EXPECT_TRUE(interlaced.sequence_replaced);

  // Aspect 14 of the table is 4:3; a frame-coded stream orders no fields.
  const std::string progressive_pps = BitWriter().ue(0).ue(0).u(1, 1).u(1, 0).nal(0x68);
  const auto frame = BitWriter().ue(0).ue(7).ue(0).u(4, 0).ue(0).u(6, 0).nal(0x65);
  const std::string again = start + sps(true, 14, 0, 0) + start + progressive_pps + start + frame;
  const StreamShapes frames = picture_shapes_of_stream(again + again);
  EXPECT_EQ(frames.pictures,
            (std::vector<std::optional<PictureShape>>{PictureShape{4, 3, false, false}, PictureShape{4, 3, false, false}}));
  EXPECT_FALSE(frames.sequence_replaced);
  EXPECT_EQ(shape_text(PictureShape{64, 45, true, false}), "64:45, Halbbilder oben zuerst");
  EXPECT_EQ(shape_text(PictureShape{16, 15, false, false}), "16:15, Vollbilder");
}

// Key frames pair with their pictures' shapes; a shape holds up to the key frame where another begins.
TEST(ShapesOfKeyFrames, WhereTheShapeChanges) {
  const PictureShape narrow{16, 15, false, false}, wide{64, 45, false, false};
  const std::vector<ShapeFrom> shapes = shapes_of_key_frames({0, 100, 150, 225}, {narrow, narrow, wide, wide});
  EXPECT_EQ(shapes, (std::vector<ShapeFrom>{{0, narrow}, {150, wide}}));
  EXPECT_EQ(shape_at(shapes, 149), narrow);
  EXPECT_EQ(shape_at(shapes, 150), wide);
  EXPECT_EQ(shape_at({}, 3), std::nullopt);
  EXPECT_TRUE(shapes_of_key_frames({0, 100}, {narrow}).empty());            // they do not pair
  EXPECT_TRUE(shapes_of_key_frames({0, 100}, {narrow, std::nullopt}).empty());  // one is unknown
  // A recording that names no aspect leaves it to the container.
  EXPECT_TRUE(same_shape(wide, PictureShape{0, 0, false, false}));
  EXPECT_FALSE(same_shape(wide, narrow));
  EXPECT_FALSE(same_shape(PictureShape{64, 45, true, false}, PictureShape{64, 45, true, true}));
}

}  // namespace
}  // namespace bw
