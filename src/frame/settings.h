#pragma once
// The settings store: one nested map section -> key -> value, kept in
// ~/.bramwelder.conf in a small literal notation.
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace bw {

struct Value;
using List = std::vector<Value>;
// Insertion-ordered map; a later set of the same key replaces the value in place.
using Map = std::vector<std::pair<std::string, Value>>;

struct Value {
  std::variant<std::string, std::int64_t, bool, List, Map> data;

  Value() : data(std::string{}) {}
  Value(std::string s) : data(std::move(s)) {}
  Value(const char* s) : data(std::string(s)) {}
  Value(std::int64_t n) : data(n) {}
  Value(int n) : data(static_cast<std::int64_t>(n)) {}
  Value(bool b) : data(b) {}
  Value(List l) : data(std::move(l)) {}
  Value(Map m) : data(std::move(m)) {}
  static Value text_list(const std::vector<std::string>& items);

  bool is_text() const { return std::holds_alternative<std::string>(data); }
  bool is_int() const { return std::holds_alternative<std::int64_t>(data); }
  bool is_bool() const { return std::holds_alternative<bool>(data); }
  bool is_list() const { return std::holds_alternative<List>(data); }
  bool is_map() const { return std::holds_alternative<Map>(data); }

  bool operator==(const Value& other) const;
};

const Value* map_find(const Map& map, const std::string& key);
void map_set(Map& map, const std::string& key, Value value);

// The notation: writer and strict reader. The reader never executes anything.
std::string write_notation(const Value& value);
std::string write_notation_text(const std::string& text);
// Returns false on any deviation from the notation.
bool parse_notation(const std::string& text, Value& out);

// A lookup of a missing section or key, or a value of another shape than the
// caller needs. Nothing handles it: it ends the run with status 1.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Config {
 public:
  Config();  // a fresh copy of the defaults
  Config(const Config& other);
  Config& operator=(const Config& other);

  Value get(const std::string& category, const std::string& option) const;
  void setvalue(const std::string& category, const std::string& option, Value value);
  std::string get_program(const std::string& program) const;

  // Typed reads for the defaults' shapes; a value of another shape is a SettingsError.
  std::string get_text(const std::string& category, const std::string& option) const;
  std::int64_t get_int(const std::string& category, const std::string& option) const;
  bool get_bool(const std::string& category, const std::string& option) const;
  std::vector<std::string> get_list(const std::string& category, const std::string& option) const;

  void load(const std::string& filepath);        // prints its one message itself
  void save(const std::string& filepath) const;  // throws std::runtime_error on failure

  Map snapshot() const;  // the whole store, for tests and the writer

 private:
  // Before the first save over a settings file that failed to load, a copy of
  // it is kept beside it under a free name.
  void keep_damaged_file_(const std::string& filepath) const;

  mutable std::mutex lock_;
  Map fields_;
  mutable std::string damaged_file_;  // the path of a load that failed, until kept aside
  mutable std::string damaged_text_;  // and what it held then
};

// The built-in defaults: 64 keys in sections programs, rezovedazuriz, general.
Map default_settings();

// Address of the default cutlist server; one constant for every place that needs it.
extern const char* const DEFAULT_CUTLIST_SERVER;
std::string default_cutlist_server_host();
// A `server` value without its trailing "/"s: the address that paths are appended to.
std::string cutlist_server_address(const std::string& server);
// Whether `server` names the default server rather than the user's FRED; an
// exact comparison, so letter case, scheme and any path count.
bool is_default_cutlist_server(const std::string& server);
// The same address without its closing "/", as the cutlist step stores it.
std::string default_cutlist_server_address();

// "$HOME/.bramwelder.conf"
std::string settings_path(const std::string& homedir);

}  // namespace bw
