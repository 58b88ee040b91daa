// The settings notation: maps, lists, quoted texts, whole numbers, True/False.
// The reader accepts exactly what the writer produces, plus white space.
#include <cstdio>
#include <limits>

#include "frame/settings.h"

namespace bw {

Value Value::text_list(const std::vector<std::string>& items) {
  List list;
  for (const auto& item : items) list.emplace_back(item);
  return Value(std::move(list));
}

// Values of different kinds are never equal, so True and 1 differ. List items are compared in
// order through this same operator, so a map inside a list is still matched without regard to
// order.
bool Value::operator==(const Value& other) const {
  if (data.index() != other.data.index()) return false;
  if (is_map()) {
    // Order carries no meaning in a map.
    const Map& a = std::get<Map>(data);
    const Map& b = std::get<Map>(other.data);
    // Equal sizes and keys that occur only once, as map_set keeps them, make one pass enough: if
    // each pair of `a` is in `b`, `b` has nothing left over.
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
      const Value* found = map_find(b, key);
      if (!found || !(*found == value)) return false;
    }
    return true;
  }
  return data == other.data;
}

// The pointer leads into the map itself, so don't keep it across a change such as map_set. Null
// means the key is absent.
const Value* map_find(const Map& map, const std::string& key) {
  for (const auto& entry : map)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

// Replaces the value where the key already stands, else appends, so no key appears twice. Read
// through here, {'a': 1, 'b': 2, 'a': 3} becomes {'a': 3, 'b': 2}.
void map_set(Map& map, const std::string& key, Value value) {
  for (auto& entry : map) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  map.emplace_back(key, std::move(value));
}

std::string write_notation_text(const std::string& text) {
  const bool has_single = text.find('\'') != std::string::npos;
  const bool has_double = text.find('"') != std::string::npos;
  // Double quotes are taken only where they save escaping: it's becomes "it's", while a text with
  // both kinds gets single quotes and \' inside.
  const char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out(1, quote);
  // Unsigned matters: as a negative char, byte 0xc3 would reach %02x widened to ffffffc3 and be
  // cut to \xff.
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += quote;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 32 || c >= 127) {
      // Room for four characters and the terminator. UTF-8 goes out byte by byte: ä becomes
      // \xc3\xa4, which read_text turns back into the same two bytes.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += quote;
  return out;
}

// Lists and maps call write_notation again for their items, giving a single line such as {'a': [1,
// True]} at any nesting.
std::string write_notation(const Value& value) {
  struct Writer {
    std::string operator()(const std::string& s) const { return write_notation_text(s); }
    std::string operator()(std::int64_t n) const { return std::to_string(n); }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(const List& list) const {
      std::string out = "[";
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        out += write_notation(list[i]);
      }
      return out + "]";
    }
    std::string operator()(const Map& map) const {
      std::string out = "{";
      for (std::size_t i = 0; i < map.size(); ++i) {
        if (i) out += ", ";
        out += write_notation_text(map[i].first) + ": " + write_notation(map[i].second);
      }
      return out + "}";
    }
  };
  return std::visit(Writer{}, value.data);
}

namespace {

// Recursive descent with `pos_` as the one cursor: a read method starts on the first character of
// its item and on success leaves the cursor just behind it. A false is passed straight up and ends
// the whole reading, so nothing is rewound.
class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  bool read_document(Value& out) {
    skip_space();
    if (!read_value(out, 0)) return false;
    skip_space();
    // Anything but white space after the one value fails, as in "1 2".
    return pos_ == s_.size();
  }

 private:
  // Deep nesting in a hand-edited file must not exhaust the stack.
  static constexpr int max_depth = 200;

  void skip_space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  bool peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  // Matches a prefix only. "Truex" gets past here and fails at the x, where the caller wants a
  // comma, a closing bracket or the end.
  bool consume_word(const char* word) {
    std::string_view w(word);
    if (s_.compare(pos_, w.size(), w) != 0) return false;
    pos_ += w.size();
    return true;
  }

  bool read_value(Value& out, int depth) {
    // The outermost value has depth 0, so one at depth 200 is still read and one at 201 fails the
    // document.
    if (depth > max_depth || pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    if (c == '{') return read_map(out, depth);
    if (c == '[') return read_list(out, depth);
    if (c == '\'' || c == '"') {
      std::string text;
      if (!read_text(text)) return false;
      out = Value(std::move(text));
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return read_number(out);
    if (consume_word("True")) {
      out = Value(true);
      return true;
    }
    if (consume_word("False")) {
      out = Value(false);
      return true;
    }
    return false;
  }

  bool read_map(Value& out, int depth) {
    ++pos_;  // '{'
    Map map;
    skip_space();
    if (peek('}')) {
      ++pos_;
      out = Value(std::move(map));
      return true;
    }
    for (;;) {
      skip_space();
      // Also reached after a comma, so a trailing one as in {'a': 1,} is refused.
      if (!peek('\'') && !peek('"')) return false;
      std::string key;
      if (!read_text(key)) return false;
      skip_space();
      if (!peek(':')) return false;
      ++pos_;
      skip_space();
      Value value;
      if (!read_value(value, depth + 1)) return false;
      map_set(map, key, std::move(value));
      skip_space();
      if (peek(',')) {
        ++pos_;
        continue;
      }
      if (peek('}')) {
        ++pos_;
        out = Value(std::move(map));
        return true;
      }
      return false;
    }
  }

  bool read_list(Value& out, int depth) {
    ++pos_;  // '['
    List list;
    skip_space();
    if (peek(']')) {
      ++pos_;
      out = Value(std::move(list));
      return true;
    }
    for (;;) {
      skip_space();
      Value value;
      if (!read_value(value, depth + 1)) return false;
      list.push_back(std::move(value));
      skip_space();
      if (peek(',')) {
        ++pos_;
        continue;
      }
      if (peek(']')) {
        ++pos_;
        out = Value(std::move(list));
        return true;
      }
      return false;
    }
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool read_text(std::string& out) {
    // The caller has already seen a quote at `pos_`. Only the same kind closes the text; the other
    // kind is an ordinary character.
    const char quote = s_[pos_++];
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == quote) return true;
      // A raw line break inside quotes is refused; it has to be spelled \n or \r.
      if (c == '\n' || c == '\r') return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return false;
      const char e = s_[pos_++];
      switch (e) {
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case '"': out += '"'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'x': {
          if (pos_ + 2 > s_.size()) return false;
          const int hi = hex_digit(s_[pos_]), lo = hex_digit(s_[pos_ + 1]);
          if (hi < 0 || lo < 0) return false;
          // Two digits give one byte: \xe4 is 14 * 16 + 4 = 228.
          out += static_cast<char>(hi * 16 + lo);
          pos_ += 2;
          break;
        }
        default: return false;
      }
    }
    return false;  // no closing quote
  }

  bool read_number(Value& out) {
    bool negative = false;
    if (peek('-')) {
      negative = true;
      ++pos_;
    }
    if (pos_ >= s_.size() || s_[pos_] < '0' || s_[pos_] > '9') return false;
    if (s_[pos_] == '0') {
      ++pos_;
      if (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') return false;  // leading zero
      out = Value(std::int64_t{0});
      return true;
    }
    // Accumulate as a negative number so the smallest value fits too.
    std::int64_t n = 0;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
      const int d = s_[pos_++] - '0';
      // Checks before multiplying, since signed overflow is undefined. Division rounds towards
      // zero: with n = -922337203685477580, digit 8 gives the limit -922337203685477580 and
      // passes, digit 9 gives -922337203685477579 and is refused.
      if (n < (min + d) / 10) return false;  // out of range
      n = n * 10 - d;
    }
    if (!negative) {
      // The smallest value has no positive counterpart, so 9223372036854775808 without a minus is
      // out of range.
      if (n == min) return false;
      n = -n;
    }
    out = Value(n);
    return true;
  }

  // Only a reference: the text must outlive the reader.
  const std::string& s_;
  std::size_t pos_ = 0;
};

}  // namespace

bool parse_notation(const std::string& text, Value& out) {
  Value parsed;
  // Reads into a local value, so `out` keeps its old content when the text is refused.
  if (!Reader(text).read_document(parsed)) return false;
  out = std::move(parsed);
  return true;
}

}  // namespace bw
