#pragma once
// Pictures as ffmpeg decodes them, read as they come through a pipe: of each
// only its brightness counts, kept as a hash and as a small grey picture. One
// output of grey planes costs ffmpeg far less than a checksum report and a
// scaled copy beside it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// One decoded picture: the hash of its brightness, and a small grey picture of
// it to compare re-encoded ones by.
struct DecodedPicture {
  std::uint64_t hash = 0;
  std::string thumbnail;
};
inline constexpr int THUMBNAIL_WIDTH = 32;
inline constexpr int THUMBNAIL_HEIGHT = 18;

// The filter that leaves ffmpeg's pictures as their grey planes (a byte a pixel
// whatever depth the video has), and the output options that put them on
// standard output as `LumaReader` reads them.
inline constexpr const char* LUMA_FILTER = "extractplanes=y,format=gray";
std::vector<std::string> luma_output_options();

// The hash and the small picture of one grey plane of `width` x `height` bytes.
DecodedPicture summarize_luma(std::string_view plane, int width, int height);

// Reads ffmpeg's YUV4MPEG stream of grey pictures, fed in pieces of any size.
class LumaReader {
 public:
  void feed(std::string_view bytes);
  // Whether the stream is not what was asked for: no header, or pictures other than grey.
  bool failed() const { return failed_; }
  // Whether the stream ended after its header and whole pictures only, as a decode that ran to its end leaves it.
  bool ended_whole() const { return !failed_ && expecting_ == Expecting::frame_line && line_.empty(); }
  // Whether ffmpeg put out a stream at all.
  bool header_read() const { return expecting_ != Expecting::header; }
  // The pictures read whole, in the order shown.
  std::vector<DecodedPicture>& pictures() { return pictures_; }

 private:
  bool read_header_(const std::string& line);
  enum class Expecting { header, frame_line, plane };
  Expecting expecting_ = Expecting::header;
  std::string line_;
  std::string plane_;
  int width_ = 0;
  int height_ = 0;
  bool failed_ = false;
  std::vector<DecodedPicture> pictures_;
};

// How unlike two small pictures are: the mean difference of their pixels.
double unlike(const std::string& a, const std::string& b);
// Whether a re-encoded picture looks clearly more like one of `beside` (the
// recording's pictures next to the one it was made from) than like `own`: a
// seek that lands off, or a source that lost pictures, gives that.
bool more_like_another(const DecodedPicture& picture, const DecodedPicture& own,
                       const std::vector<const DecodedPicture*>& beside);
// How far beside its own picture a re-encoded one is looked for.
inline constexpr long PICTURES_BESIDE = 3;

// The pictures of one decode, nothing where the decode failed or gave something
// else, and the error lines ffmpeg wrote meanwhile.
struct DecodedWindow : std::optional<std::vector<DecodedPicture>> {
  using std::optional<std::vector<DecodedPicture>>::optional;
  std::string errors;
  // Where the decode failed, why, as a message tells it ("ffmpeg: <its last
  // error line>", or how it ended); empty where it ran to its end.
  std::string failure;
};

// Runs the decodes side by side and reads them (pictures and errors) as they write;
// `pictures`: how many each decodes, by which its time is bounded (limit_for).
std::vector<DecodedWindow> decode_windows(const std::vector<std::vector<std::string>>& commands,
                                          const std::vector<long>& pictures = {});
// What the cut's checks do, for the message on a decoder that outlived its bound.
inline constexpr const char* CHECKING_THE_CUT = "beim Prüfen des Schnitts";

}  // namespace bw
