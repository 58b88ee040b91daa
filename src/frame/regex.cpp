// Wraps the 8-bit PCRE2 library: the constructor compiles the pattern and sets the work limits,
// and both public searches go through one match method that copies the groups out as strings.
// Matching only reads the compiled pattern and its context. The define has to come before pcre2.h,
// which chooses its function names by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "frame/regex.h"

#include <pcre2.h>

#include <stdexcept>

namespace bw {

namespace {

// Enough for any sane line; a pathological one stops here as "no match".
constexpr uint32_t MATCH_LIMIT = 10'000'000;
// PCRE2 counts this limit in KiB, so the value means 20 MiB.
constexpr uint32_t HEAP_LIMIT_KIB = 20 * 1024;

}  // namespace

struct Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  // Both free functions accept null, so a constructor that throws before the context exists still
  // cleans up.
  ~Impl() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

Regex::Regex(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
  pcre2_compile_context* compile = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(compile, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Without the UTF option a dot matches one byte, so a two-byte "ü" needs two.
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error, &offset,
                              compile);
  pcre2_compile_context_free(compile);
  if (!impl_->code) {
    PCRE2_UCHAR text[256];
    pcre2_get_error_message(error, text, sizeof text);
    throw std::invalid_argument("regex at " + std::to_string(offset) + ": " + reinterpret_cast<char*>(text));
  }
  impl_->context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(impl_->context, MATCH_LIMIT);
  pcre2_set_heap_limit(impl_->context, HEAP_LIMIT_KIB);
}

// Defaulted here, where Impl is complete, because unique_ptr needs that to delete it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<RegexMatch> Regex::search(std::string_view subject) const { return match(subject, 0); }

std::optional<RegexMatch> Regex::fullmatch(std::string_view subject) const {
  // The end anchor belongs to the match itself: "a|ab" on "ab" backtracks to "ab", where search
  // stops at "a".
  return match(subject, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

std::optional<RegexMatch> Regex::match(std::string_view subject, unsigned options) const {
  // Match data per call keeps one Regex usable from several threads.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  if (!data) return std::nullopt;
  const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, options,
                             data, impl_->context);
  std::optional<RegexMatch> result;
  if (rc > 0) {
    uint32_t count = 0;
    pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &count);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    RegexMatch found;
    for (uint32_t i = 0; i <= count; ++i) {
      const PCRE2_SIZE start = ovector[2 * i];
      const PCRE2_SIZE end = ovector[2 * i + 1];
      // rc is the highest group that took part plus one. For "(a)|(b)|(c)" on "b" it is 3: group 1
      // is unset and group 3 lies beyond rc, yet both get an entry.
      if (static_cast<int>(i) >= rc || start == PCRE2_UNSET)
        found.groups.emplace_back(std::nullopt);
      else
        found.groups.emplace_back(std::string(subject.substr(start, end - start)));
    }
    result = std::move(found);
  }
  pcre2_match_data_free(data);
  return result;
}

}  // namespace bw
