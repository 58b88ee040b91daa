#include "cutting/probe/recording_walk.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

#include "cutting/media/h264_parameter_sets.h"
#include "cutting/media/h264_syntax.h"
#include "frame/process.h"

namespace bw {

namespace {

using h264::IDR_SLICE;
using h264::NON_IDR_SLICE;
using h264::PPS;
using h264::SPS;

// Collects the packets' stamps and the key packets' NAL units in Annex B, with
// the codec data's parameter sets where ffmpeg's h264_mp4toannexb puts them: in
// front of the first slice of an IDR picture that brings none of its own, the
// PPS alone behind an SPS that came without one, the SPS in front of a PPS that
// came without one. It sees the key packets alone, as the stream copy of them does.
class KeyPackets final : public PacketPass {
 public:
  void codec(Framing framing, const std::optional<ParameterSets>& sets) override {
    framing_ = framing;
    if (sets) sets_ = *sets;
    readable_ = framing != Framing::mpeg4 && (framing != Framing::nal_lengths || sets);
  }

  Status packet(const PacketStamp& stamp, const std::vector<std::string_view>& units) override {
    // A long recording is not read to its end once the cut is to stop.
    if (stop_signal()) return Status::fail(STOPPED);
    stamps_.push_back(stamp);
    for (const std::string_view unit : units) {
      if (framing_ == Framing::nal_lengths) key_unit_behind_lengths(unit);
      else append_key_unit(stream_, unit);
    }
    return Status::ok();
  }

  // Whether the packets were H.264 as the stream copy reads it.
  bool readable() const { return readable_; }
  std::vector<PacketStamp> take_stamps() { return std::move(stamps_); }
  KeyStream keys() const { return key_stream_of(stream_); }

 private:
  void key_unit_behind_lengths(std::string_view unit) {
    if (unit.empty()) return;
    const int type = h264::nal_type(unit);
    if (type == SPS) {
      sps_seen_ = new_idr_ = true;
    } else if (type == PPS) {
      pps_seen_ = new_idr_ = true;
      if (!sps_seen_ && !sets_.sequence.empty()) {
        append_sets(sets_.sequence);
        sps_seen_ = true;
      }
    }
    // A slice from the first macroblock on begins another IDR picture.
    if (!new_idr_ && type == IDR_SLICE && unit.size() > 1 && (static_cast<unsigned char>(unit[1]) & 0x80))
      new_idr_ = true;
    if (new_idr_ && type == IDR_SLICE && !sps_seen_ && !pps_seen_) {
      append_sets(sets_.sequence);
      append_sets(sets_.picture);
      new_idr_ = false;
    } else if (new_idr_ && type == IDR_SLICE && sps_seen_ && !pps_seen_) {
      append_sets(sets_.picture);
    }
    append_key_unit(stream_, unit);
    if (!new_idr_ && type == NON_IDR_SLICE) {
      new_idr_ = true;
      sps_seen_ = pps_seen_ = false;
    }
  }

  void append_sets(const std::map<unsigned, std::string>& sets) {
    for (const auto& [id, set] : sets) append_key_unit(stream_, set);
  }

  Framing framing_ = Framing::mpeg4;
  bool readable_ = false;
  ParameterSets sets_;
  std::vector<PacketStamp> stamps_;
  std::string stream_;
  bool new_idr_ = true, sps_seen_ = false, pps_seen_ = false;
};

}  // namespace

Result<RecordingWalk> walk_recording(const std::string& path) {
  using Walk = Result<RecordingWalk>;
  KeyPackets packets;
  auto video = coded_video(path, packets);
  if (!video) return Walk::fail(video.error);
  // An AVI tells no times, and MPEG-4 has no such key frames.
  if (!packets.readable())
    return Walk::fail("Die Bilder von " + path + " sind kein H.264 in Matroska oder MP4.");
  return Walk::ok({path, std::move(video->pictures), packets.take_stamps(), packets.keys()});
}

Result<RecordingWalk> walk_recording_beside(const std::string& path, const std::function<void()>& meanwhile) {
  std::optional<Result<RecordingWalk>> walked;
  std::thread walker([&walked, &path] { walked = walk_recording(path); });
  // Joined however `meanwhile` ends: a thread left joinable ends the program.
  struct Joiner {
    std::thread& thread;
    ~Joiner() { thread.join(); }
  } joiner{walker};
  meanwhile();
  return std::move(*walked);
}

KeyframeLayout keyframes_of_walk(const RecordingWalk& walk) {
  return keyframes_from_stamps(walk.packets, walk.keys.pictures);
}

bool key_pictures_pair_with_packets(const RecordingWalk& walk) {
  const auto key_packets = std::count_if(walk.packets.begin(), walk.packets.end(),
                                         [](const PacketStamp& stamp) { return stamp.key; });
  return static_cast<std::size_t>(key_packets) == walk.keys.pictures.size();
}

bool begins_inside_a_gop(const RecordingWalk& walk) {
  if (walk.packets.empty()) return false;
  if (!walk.packets.front().key) return true;
  const std::int64_t first_shown = walk.packets.front().shown;
  for (std::size_t i = 1; i < walk.packets.size() && !walk.packets[i].key; ++i)
    if (walk.packets[i].shown < first_shown) return true;
  return false;
}

bool stream_copy_keeps_every_packet(const RecordingWalk& walk) {
  return !walk.packets.empty() && walk.packets.front().key;
}

bool sets_at_every_key_frame(const RecordingWalk& walk) {
  std::size_t key_packets = 0;
  for (const PacketStamp& stamp : walk.packets) key_packets += stamp.key ? 1 : 0;
  std::size_t with_sets = 0;
  for (const CodedPicture& picture : walk.pictures) {
    if (picture.packet >= walk.packets.size() || !walk.packets[picture.packet].key) continue;
    ParameterSets own;
    for (const std::string& set : picture.sets) add_parameter_set(own, set);
    if (own.sequence.empty() || own.picture.empty()) return false;
    ++with_sets;
  }
  // A key packet without a picture of its own brings none.
  return key_packets > 0 && with_sets == key_packets;
}

}  // namespace bw
