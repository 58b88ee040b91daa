#pragma once
// One read of an H.264 recording in Matroska or MP4 that serves every step that
// needs its video packets: the hashes of its pictures for the check of the
// copied pieces, the packets' key flags and times for their display order, and
// the headers of its key frames for where a copy may begin. It runs beside the
// key frame index.
#include <functional>
#include <string>
#include <vector>

#include "frame/result.h"
#include "cutting/media/coded_pictures.h"
#include "cutting/probe/key_stream.h"
#include "cutting/probe/keyframe_layout.h"

namespace bw {

struct RecordingWalk {
  std::string path;
  std::vector<CodedPicture> pictures;  // as coded_pictures reads them
  std::vector<PacketStamp> packets;    // every video packet in stored order, empty ones not
  // The key packets as ffmpeg's stream copy of them to Annex B gives them, the
  // codec data's sets put in front of IDR pictures that bring none.
  KeyStream keys;
};

// Fails with a German message where the file is no H.264 in Matroska or MP4, or
// cannot be read whole.
Result<RecordingWalk> walk_recording(const std::string& path);
// The same on a thread of its own while `meanwhile` runs.
Result<RecordingWalk> walk_recording_beside(const std::string& path, const std::function<void()>& meanwhile);

// Where copies of the walked recording may begin, in shown order; the same for
// a stream copy of it (which holds the same packets in the same order).
KeyframeLayout keyframes_of_walk(const RecordingWalk& walk);
// Whether the key packets and the key pictures read from them pair one to one,
// in order, as the layout pairs them: a key packet without a slice, or with two
// pictures, would shift every pairing behind it.
bool key_pictures_pair_with_packets(const RecordingWalk& walk);
// Whether the recording begins inside a GOP: packets in front of its first key
// frame, or pictures stored behind it and shown before it. They refer to pictures
// the file does not hold, so decoders show none of them, while the index counts
// them: the pictures' numbers would no longer be the ones a player shows.
bool begins_inside_a_gop(const RecordingWalk& walk);
// Whether ffmpeg's stream copy of the walked recording holds all of its packets:
// the copy leaves out the packets in front of the first key frame.
bool stream_copy_keeps_every_packet(const RecordingWalk& walk);

// Whether every key packet of the walked recording brings an SPS and a PPS of
// its own in front of its slices, as broadcasts carry them: a piece split off
// it at any key frame then brings them along.
bool sets_at_every_key_frame(const RecordingWalk& walk);

}  // namespace bw
