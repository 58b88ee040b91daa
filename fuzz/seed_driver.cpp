// Runs a fuzz target's entry function once over each file given, or each file in
// a folder given, without a fuzzing engine: the test suite runs the targets over
// their seeds so, with any compiler and on every build.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run_over(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::fprintf(stderr, "%s: %zu bytes\n", file.c_str(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path given(argv[i]);
    if (std::filesystem::is_directory(given)) {
      for (const auto& entry : std::filesystem::directory_iterator(given))
        if (entry.is_regular_file()) run_over(entry.path()), ++files;
    } else {
      run_over(given), ++files;
    }
  }
  // No seed at all would pass without testing anything.
  if (files == 0) std::fprintf(stderr, "no seeds\n");
  return files == 0 ? 1 : 0;
}
