#include "workflows/ini.h"

#include <optional>

#include "frame/files.h"
#include "frame/number_text.h"
#include "frame/text.h"

namespace bw {

namespace {

const char* const DEFAULT_SECTION = "DEFAULT";
// Deepest nesting of "%(name)s" references; deeper ones are taken as a loop.
constexpr int MAX_EXPANSION_DEPTH = 10;
// Far beyond any real cutlist, which uses no references at all.
constexpr std::size_t MAX_REFERENCES = 10000;
// Bytes a value may gain over its raw length, 1,048,576. The size is tested at each reference, not
// at each append.
constexpr std::size_t MAX_EXPANSION_GROWTH = 1 << 20;

// Carriage return counts as blank, so trimming also removes what a Windows line ending leaves at
// the end of a line.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_front(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trim(std::string_view text) { return trimmed(text); }

// Changes A to Z only; bytes of other letters, such as UTF-8 umlauts, pass unchanged and so keep
// their case in option names.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A text in single quotes with control bytes escaped, so a broken line
// cannot garble the terminal it is reported on.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // As a plain char, a byte from 0x80 up may be negative and would pass for a control byte below
    // 0x20; unsigned, UTF-8 text is left as it is.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      char hex[8];
      // An escape byte becomes \x1b: four characters and the closing zero, which fit the buffer.
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Blank lines count as comments, and testing for them first makes line.front() valid here and in
// read_text. The marks count only at the first character. "rem" must be a whole word up to a
// blank: "REM old" is a comment, while "rem=5" is an option.
bool is_comment(std::string_view line) {
  if (trim(line).empty() || line.front() == '#' || line.front() == ';') return true;
  if (line.front() != 'r' && line.front() != 'R') return false;
  std::size_t end = 0;
  while (end < line.size() && !is_blank(line[end])) ++end;
  return lower(line.substr(0, end)) == "rem";
}

// The section name of a header line, or nothing for any other line.
std::optional<std::string_view> header_name(std::string_view line) {
  if (line.empty() || line.front() != '[') return std::nullopt;
  // The first closing bracket ends the name and anything after it is ignored: "[Cut0] x" names the
  // section Cut0.
  const std::size_t close = line.find(']', 1);
  if (close == std::string_view::npos) return std::nullopt;
  return line.substr(1, close - 1);
}

const std::string* lookup(const std::map<std::string, std::string>& options, const std::string& key) {
  auto found = options.find(key);
  return found == options.end() ? nullptr : &found->second;
}

struct KeyLine {
  std::string key;
  std::string value;
};

// The first "=" or ":" separates, so "a:b=c" gives the key "a" and the value "b=c". A line that
// starts with a blank or a separator has no key and is refused, which is also why trimming the key
// never empties it.
std::optional<KeyLine> key_line(std::string_view line) {
  if (line.empty() || is_blank(line.front()) || line.front() == '=' || line.front() == ':') return std::nullopt;
  const std::size_t separator = line.find_first_of("=:");
  if (separator == std::string_view::npos) return std::nullopt;
  std::string_view key = line.substr(0, separator);
  while (!key.empty() && is_blank(key.back())) key.remove_suffix(1);
  std::string_view value = trim_front(line.substr(separator + 1));
  // ";" starts a comment only after white space, so "a;b" stays whole.
  const std::size_t semicolon = value.find(';');
  // "5 ;note" is cut to "5". A value that begins with ";" is kept, and the test for a position
  // above 0 keeps the index from running below the start.
  if (semicolon != std::string_view::npos && semicolon > 0 && is_blank(value[semicolon - 1]))
    value = value.substr(0, semicolon);
  value = trim(value);
  // A value of just two double quotes stands for an empty one; other quotes stay part of the
  // value.
  if (value == "\"\"") value = {};
  return KeyLine{lower(key), std::string(value)};
}

}  // namespace

Status IniReader::read(const std::string& path) {
  // A file that cannot be opened or read (a folder included) reads as empty.
  return read_text(read_text_file(path).value.value_or(""), path);
}

// Adds to what is already stored: a repeated section is continued, and a repeated option takes the
// later value. Lines that cannot be read are gathered into one message at the end, and the good
// lines around them remain stored even though the status is a failure.
Status IniReader::read_text(std::string_view text, const std::string& name) {
  text = without_byte_order_mark(text);
  // Points at the options now being filled. sections_ gains entries only at a header line, where
  // this pointer is set anew.
  Options* section = nullptr;
  std::string last_key;  // key line of the current section that an indented line continues
  std::string malformed;
  std::size_t line_number = 0;

  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;

    if (is_comment(line)) continue;
    // Must come before the header and key tests: an indented "[x]" or "b = 2" after an option
    // belongs to that option's value. "a = 1" followed by "  2" stores "1", a line feed and "2".
    if (is_blank(line.front()) && section != nullptr && !last_key.empty()) {
      const std::string_view more = trim(line);
      if (!more.empty()) {
        std::string& value = (*section)[last_key];
        value += '\n';
        value += more;
      }
      continue;
    }
    if (auto header = header_name(line)) {
      section = *header == DEFAULT_SECTION ? &defaults_ : &sections_[std::string(*header)];
      // Without this, an indented line right after the header would go to an option name of the
      // section before.
      last_key.clear();
      continue;
    }
    // Ends the reading at once, since there is no section to put the line in.
    if (section == nullptr) {
      return Status::fail("File contains no section headers.\nfile: " + name + ", line: " +
                          std::to_string(line_number) + "\n" + quoted(line));
    }
    if (auto key = key_line(line)) {
      (*section)[key->key] = std::move(key->value);
      last_key = std::move(key->key);
      continue;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%2zu", line_number);
    malformed += "\n\t[line " + std::string(number) + "]: " + quoted(line);
  }
  if (!malformed.empty()) return Status::fail("File contains parsing errors: " + name + malformed);
  return Status::ok();
}

// "DEFAULT" can be read like a section here, but has_section does not report it, because its
// options are kept apart from sections_.
const IniReader::Options* IniReader::find_section_(const std::string& section) const {
  if (section == DEFAULT_SECTION) return &defaults_;
  auto found = sections_.find(section);
  return found == sections_.end() ? nullptr : &found->second;
}

bool IniReader::has_section(const std::string& section) const {
  return sections_.count(section) != 0;
}

// Tells only that the option is there; get can still fail on a broken reference in its value.
bool IniReader::has_option(const std::string& section, const std::string& option) const {
  const Options* options = find_section_(section);
  if (options == nullptr) return false;
  const std::string key = lower(option);
  return options->count(key) != 0 || defaults_.count(key) != 0;
}

Result<std::string> IniReader::get(const std::string& section, const std::string& option) const {
  const Options* options = find_section_(section);
  // A section that does not exist is an error even when the defaults hold the option.
  if (options == nullptr) return Result<std::string>::fail("No section: " + quoted(section));
  const std::string key = lower(option);
  const std::string* raw = lookup(*options, key);
  if (raw == nullptr) raw = lookup(defaults_, key);
  if (raw == nullptr)
    return Result<std::string>::fail("No option " + quoted(key) + " in section: " + quoted(section));
  std::string value;
  // The limit starts from the raw length, so a long value without references is not refused for
  // its own size. One budget serves the whole fetch, through all levels.
  Budget budget{MAX_REFERENCES, raw->size() + MAX_EXPANSION_GROWTH};
  Status expanded = expand_(section, key, *options, *raw, 1, budget, value);
  if (!expanded) return Result<std::string>::fail(expanded.error);
  return Result<std::string>::ok(std::move(value));
}

namespace {

// A failure of the fetch is passed on unchanged; a text that `parse` refuses is shown as it stands
// after its references were replaced.
template <class T, class Parse>
Result<T> get_number(const Result<std::string>& text, const std::string& section, const std::string& option,
                     Parse parse) {
  if (!text) return Result<T>::fail(text.error);
  auto number = parse(*text.value);
  if (!number)
    return Result<T>::fail("Not a number: section " + quoted(section) + ", option " + quoted(lower(option)) +
                           ", value " + quoted(*text.value));
  return Result<T>::ok(*number);
}

}  // namespace

Result<std::int64_t> IniReader::get_int(const std::string& section, const std::string& option) const {
  return get_number<std::int64_t>(get(section, option), section, option, parse_whole);
}

Result<double> IniReader::get_float(const std::string& section, const std::string& option) const {
  return get_number<double>(get(section, option), section, option, parse_decimal);
}

// Appends `rest` to `out` with its references replaced. With b = "1%%", the value "x%(b)s!" gives
// "x", then "1%" from one level down, then "!". Every level looks names up in the section first
// asked for, and messages name the option first asked for. On failure `out` holds a partial text,
// which get throws away.
Status IniReader::expand_(const std::string& section, const std::string& option, const Options& options,
                          std::string_view rest, int depth, Budget& budget, std::string& out) const {
  // Counting starts at 1, so level 11 fails; a value that refers to itself ends here.
  if (depth > MAX_EXPANSION_DEPTH)
    return Status::fail("Value interpolation too deeply recursive: section " + quoted(section) + ", option " +
                        quoted(option));
  while (!rest.empty()) {
    const std::size_t percent = rest.find('%');
    out += rest.substr(0, percent);
    if (percent == std::string_view::npos) return Status::ok();
    rest.remove_prefix(percent);
    if (rest.substr(0, 2) == "%%") {
      out += '%';
      rest.remove_prefix(2);
      continue;
    }
    if (rest.substr(0, 2) != "%(") {
      return Status::fail("'%' must be followed by '%' or '(', found: " + quoted(rest) + " (section " +
                          quoted(section) + ", option " + quoted(option) + ")");
    }
    const std::size_t close = rest.find(')', 2);
    // A closing bracket at position 2 means an empty name, as in "%()s".
    if (close == std::string_view::npos || close == 2 || rest.substr(close, 2) != ")s") {
      return Status::fail("bad interpolation variable reference " + quoted(rest) + " (section " +
                          quoted(section) + ", option " + quoted(option) + ")");
    }
    const std::string name = lower(rest.substr(2, close - 2));
    rest.remove_prefix(close + 2);
    // References that each name others several times grow exponentially;
    // a bound on the work keeps a hostile cutlist from exhausting the machine.
    if (budget.references_left-- == 0 || out.size() > budget.size_limit)
      return Status::fail("Value interpolation too large: section " + quoted(section) + ", option " + quoted(option));
    const std::string* value = lookup(options, name);
    if (value == nullptr) value = lookup(defaults_, name);
    if (value == nullptr) {
      return Status::fail("Bad value substitution: section " + quoted(section) + ", option " + quoted(option) +
                          ", key " + quoted(name));
    }
    // A value without a percent sign needs no further level and does not count towards the depth.
    if (value->find('%') == std::string::npos) {
      out += *value;
    } else {
      Status inner = expand_(section, option, options, *value, depth + 1, budget, out);
      if (!inner) return inner;
    }
  }
  return Status::ok();
}

}  // namespace bw
