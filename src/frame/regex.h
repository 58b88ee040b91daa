#pragma once
// Regular expressions with Perl-compatible backtracking. Matching runs on the
// heap with a bounded amount of work, so a very long line gives "no match"
// instead of a stack overflow or an endless search.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct RegexMatch {
  // groups[0] is the whole match; a group that took no part is nothing.
  std::vector<std::optional<std::string>> groups;

  const std::optional<std::string>& group(std::size_t i) const { return groups.at(i); }
  // True when group i took part and equals `text`.
  bool group_is(std::size_t i, std::string_view text) const { return groups.at(i) && *groups.at(i) == text; }
};

class Regex {
 public:
  // A faulty pattern is a programming error: std::invalid_argument.
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Leftmost match anywhere in `subject`; nothing when there is none or the work limit was reached.
  std::optional<RegexMatch> search(std::string_view subject) const;
  // A match of the whole subject.
  std::optional<RegexMatch> fullmatch(std::string_view subject) const;

 private:
  std::optional<RegexMatch> match(std::string_view subject, unsigned options) const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bw
