#pragma once
// The INI reader for cutlists: sections with exact names, keys in any case,
// a DEFAULT section every section inherits from, and "%" expansion on fetch.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "frame/result.h"

namespace bw {

class IniReader {
 public:
  // Reads the file at `path` into the reader. A file that cannot be opened
  // reads as empty. On malformed lines the well-formed ones stay read and the
  // error describes the file and each malformed line.
  Status read(const std::string& path);
  // The same for a text already in memory; `name` stands for the file in messages.
  Status read_text(std::string_view text, const std::string& name);

  bool has_section(const std::string& section) const;
  // True when the section exists and has the key itself or in DEFAULT.
  bool has_option(const std::string& section, const std::string& option) const;
  // The value with "%" expanded, or a description of what is missing or wrong.
  Result<std::string> get(const std::string& section, const std::string& option) const;
  // The value read as a decimal whole number / floating-point number.
  Result<std::int64_t> get_int(const std::string& section, const std::string& option) const;
  Result<double> get_float(const std::string& section, const std::string& option) const;

 private:
  using Options = std::map<std::string, std::string>;  // lower-case key -> raw value
  const Options* find_section_(const std::string& section) const;
  struct Budget {
    std::size_t references_left;
    std::size_t size_limit;
  };
  Status expand_(const std::string& section, const std::string& option, const Options& options,
                 std::string_view rest, int depth, Budget& budget, std::string& out) const;

  std::map<std::string, Options> sections_;
  Options defaults_;
};

}  // namespace bw
