#include "cutting/media/coded_pictures.h"

#include <algorithm>
#include <array>
#include <optional>

#include "frame/file_window.h"
#include "frame/files.h"
#include "frame/text.h"
#include "cutting/media/avi.h"
#include "cutting/media/matroska.h"
#include "cutting/media/mp4.h"
#include "cutting/media/picture_list.h"

namespace bw {

namespace {

using Pictures = Result<CodedVideo>;

// The pictures of the Matroska walk's video frames.
class MatroskaPictures final : public matroska::VideoTaker {
 public:
  explicit MatroskaPictures(PacketPass* packets) : packets_(packets) {}

  Status track(const matroska::TrackEntry& video) override {
    auto codec = codec_of_matroska(video.codec_id, video.codec_private.value_or(std::string_view()));
    if (!codec) return Status::fail(codec.error);
    list_.emplace(std::move(*codec), packets_);
    return Status::ok();
  }
  Status frame(std::string_view data, std::int64_t shown, bool key) override { return list_->add(data, {shown, key}); }
  CodedVideo take() { return list_->take(); }

 private:
  PacketPass* packets_;
  std::optional<PictureList> list_;
};

Pictures matroska_video(FileWindow& file, MatroskaPass* beside, PacketPass* packets) {
  MatroskaPictures pictures(packets);
  if (const Status walked = matroska::walk_video(file, beside, pictures); !walked) return Pictures::fail(walked.error);
  return Pictures::ok(pictures.take());
}

// ------------------------------------------------------------ recognition

Pictures walk_file(FileWindow& file, MatroskaPass* beside, PacketPass* packets) {
  const auto head = file.head(0, 12);
  if (!head) return Pictures::fail("Lesefehler");
  static constexpr std::string_view EBML_MAGIC("\x1A\x45\xDF\xA3", 4);
  if (head->size() >= 4 && head->substr(0, 4) == EBML_MAGIC) return matroska_video(file, beside, packets);
  // An AVI's packets bear neither times nor key flags: none shown.
  if (head->size() >= 12 && head->substr(0, 4) == "RIFF" && head->substr(8, 4) == "AVI ") return avi_video(file);
  static constexpr std::array<std::string_view, 7> MP4_BOXES{"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"};
  if (head->size() >= 8 && std::find(MP4_BOXES.begin(), MP4_BOXES.end(), head->substr(4, 4)) != MP4_BOXES.end())
    return mp4_video(file, packets);
  return Pictures::fail("das Dateiformat ist weder Matroska noch MP4 noch AVI");
}

Pictures read_coded_video(const std::string& path, MatroskaPass* beside, PacketPass* packets) {
  const OpenedFile source(path);
  if (source.error())
    return Pictures::fail("Die Datei " + path + " ist nicht lesbar: " + system_reason(source.error()) + ".");
  FileWindow file(source, WINDOW);
  Pictures pictures = walk_file(file, beside, packets);
  if (!pictures && file.failed()) pictures.error = "Lesefehler";
  if (!pictures) return Pictures::fail("Die Bilder von " + path + " sind nicht lesbar: " + pictures.error + ".");
  return pictures;
}

}  // namespace

Result<std::vector<CodedPicture>> coded_pictures(const std::string& path) {
  auto video = coded_video(path);
  if (!video) return Result<std::vector<CodedPicture>>::fail(video.error);
  return Result<std::vector<CodedPicture>>::ok(std::move(video->pictures));
}

Result<CodedVideo> coded_video(const std::string& path) { return read_coded_video(path, nullptr, nullptr); }

Result<CodedVideo> coded_video(const std::string& path, MatroskaPass& beside) {
  return read_coded_video(path, &beside, nullptr);
}

Result<CodedVideo> coded_video(const std::string& path, PacketPass& packets) {
  return read_coded_video(path, nullptr, &packets);
}

}  // namespace bw
