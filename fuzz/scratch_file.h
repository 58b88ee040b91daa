#pragma once
// For the readers that take a path: the input as a file of this process's own,
// overwritten by each run.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace bw::fuzz {

// The file goes with the process: a run over the seeds leaves nothing behind in /tmp.
struct ScratchPath {
  std::string path;
  ~ScratchPath() { std::remove(path.c_str()); }
};

inline const std::string& scratch_path(const char* suffix) {
  static const ScratchPath scratch{"/tmp/bramwelder_fuzz." + std::to_string(getpid()) + suffix};
  return scratch.path;
}

inline const std::string& scratch_file(const std::uint8_t* data, std::size_t size, const char* suffix) {
  const std::string& path = scratch_path(suffix);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace bw::fuzz
