#pragma once
// What a decoder knows the encoder of MPEG-4 Part 2 video by: the user data in
// front of its first picture (such as "XviD0069", "DivX503b1393p" or
// "Lavc59.37.100") and the stream's fourcc. ffmpeg picks its inverse transform
// and the workarounds for that encoder's faults from them once, where the
// stream starts, and keeps them for the rest of it. A cut whose re-encoded
// pieces name another encoder than the recording decodes the recording's copied
// pictures differently from the recording itself; pieces that name the
// recording's encoder do not.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/result.h"
#include "cutting/media/mpeg4_video.h"

namespace bw {

struct EncoderIdentity {
  std::string fourcc;     // four bytes
  std::string user_data;  // whole user data units, start codes included, in stored order; may be none
  bool operator==(const EncoderIdentity&) const = default;
};

// The user data units of `packet` in front of its first VOP; nothing where the
// packet holds no VOL header (a picture without the stream's headers).
std::optional<std::string> vol_user_data(std::string_view packet);
// `packet` with `user_data` in place of the user data in front of its first
// VOP, right behind its VOL header; a packet without a VOL header as it is.
std::string with_vol_user_data(std::string_view packet, std::string_view user_data);

// Where an AVI's video starts: the fourcc of its video stream and its first
// video packet that holds anything; nothing where the file cannot be read.
struct AviVideoStart {
  std::string fourcc;
  std::string packet;
};
std::optional<AviVideoStart> avi_video_start(const std::string& avi);
// The identity the video names where it starts; nothing where its first packet holds no VOL header.
std::optional<EncoderIdentity> encoder_identity(const AviVideoStart& start);

// The words that make ffmpeg's MPEG-4 encoder quantise as `quantiser` says. A
// frame-threaded decoder takes the quantiser and its matrices of a layer header
// into the thread that reads it alone: re-encoded pieces of another quantiser
// than the recording's leave the other threads decoding the copies behind them with theirs.
std::vector<std::string> quantiser_words(const VolQuantiser& quantiser);

// Rewrites the AVI `avi` so that its video names `identity`: every VOL header
// carries its user data, the video stream its fourcc; the index follows the
// chunks. Fails where the file is no AVI of one RIFF list with an idx1 index.
Status give_encoder_identity(const std::string& avi, const EncoderIdentity& identity);

}  // namespace bw
