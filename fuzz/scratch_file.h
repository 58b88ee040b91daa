#pragma once
// For the readers that take a path: the input as a file of this process's own,
// overwritten by each run.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace bw::fuzz {

inline const std::string& scratch_file(const std::uint8_t* data, std::size_t size, const char* suffix) {
  static const std::string path = "/tmp/bramwelder_fuzz." + std::to_string(getpid()) + suffix;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace bw::fuzz
