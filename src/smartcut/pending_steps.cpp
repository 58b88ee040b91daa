// Stand-ins for the steps of encoder setup, video pieces, sound and final join,
// so the cutter links until they are built. Each ends the cut with a message.
#include "smartcut/cutter.h"

namespace bw {

namespace {
const char* const PENDING = "Dieser Schritt des Schneidens ist noch nicht verfügbar.";
}

Status CutRezovEdazuriz::choose_encoder_options_(CutValues&) { return Status::fail(PENDING); }

Result<std::pair<std::vector<std::string>, int>> CutRezovEdazuriz::ffmpeg_codec_options_(
    const std::vector<std::string>&, const std::string&) {
  return Result<std::pair<std::vector<std::string>, int>>::fail(PENDING);
}

Status CutRezovEdazuriz::start_audio_copy_(CutValues&) { return Status::fail(PENDING); }
Status CutRezovEdazuriz::plan_video_pieces_(CutValues&) { return Status::fail(PENDING); }
Status CutRezovEdazuriz::choose_video_source_(CutValues&) { return Status::fail(PENDING); }
Status CutRezovEdazuriz::start_piece_encoders_(CutValues&) { return Status::fail(PENDING); }
Status CutRezovEdazuriz::start_copy_split_(CutValues&) { return Status::fail(PENDING); }
Status CutRezovEdazuriz::choose_audio_(CutValues&) { return Status::fail(PENDING); }
Result<std::string> CutRezovEdazuriz::join_pieces_(CutValues&) { return Result<std::string>::fail(PENDING); }

}  // namespace bw
