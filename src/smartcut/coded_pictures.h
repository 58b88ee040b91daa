#pragma once
// The coded pictures of a file's first video track in stored order, each as a
// hash of its own coded bytes, without decoding: the same picture hashes the
// same in Matroska, MP4 and AVI, with NAL length prefixes or start codes, with
// or without parameter sets in-band, and with MPEG-4 B-frames packed or not.
// So a cut file's copied pieces can be compared packet for packet with the
// recording they were copied from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/result.h"

namespace bw {

struct CodedPicture {
  // The video packet it stands in, counted from 0 in stored order as mkvmerge counts frames: empty ones not.
  std::size_t packet = 0;
  std::uint64_t hash = 0;
  bool operator==(const CodedPicture&) const = default;
};

// H.264: one per packet with slices, hashing those slice NAL units alone.
// MPEG-4 Part 2: one per coded VOP; placeholders (VOPs not coded) give none.
// Fails with a German message when the file cannot be read, is cut short, or
// its video is neither of these in Matroska, MP4/MOV or AVI.
Result<std::vector<CodedPicture>> coded_pictures(const std::string& path);

// The 64-bit hash used for the pictures' bytes: fast, not cryptographic; one
// changed byte always changes it.
std::uint64_t hash_bytes(std::string_view bytes);

}  // namespace bw
