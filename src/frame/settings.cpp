/*
 * Keeps the settings in memory as sections of named values, loads a file over the built-in
 * defaults and writes everything back. A file that does not parse or fit is remembered with its
 * text, and the next save to the same path sets a copy aside before overwriting it. One lock
 * guards the settings and this record. The typed getters build on get and throw when an option is
 * missing or has another type.
 */
#include "frame/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <utility>

#include "frame/files.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

// The file a chain of symbolic links ends in (the path itself when it is no
// link); a relative link counts from the folder it lies in.
std::string link_target(const std::string& path) {
  fs::path current = path;
  // The bound ends a circle of links, which would otherwise be followed forever.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target does not exist yet still
    // resolves to that target.
    if (!fs::is_symlink(fs::symlink_status(current, ec))) break;
    const fs::path next = fs::read_symlink(current, ec);
    if (ec) break;
    // A link /home/a/.bramwelder.conf to "dots/conf" gives /home/a/dots/conf.
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current.string();
}

[[noreturn]] void missing(const std::string& category, const std::string& option) {
  throw SettingsError("Einstellung fehlt: " + category + "/" + option);
}

[[noreturn]] void wrong_shape(const std::string& category, const std::string& option, const char* shape) {
  throw SettingsError("Einstellung " + category + "/" + option + " ist kein " + shape);
}

// Takes the length from the lead byte, collects the payload bits and then checks the resulting
// code point, because correct bit patterns alone still allow forbidden values.
bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = s[i];
    std::size_t extra;
    unsigned int cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so that index must lie inside the text; a
    // sequence cut off at the end fails here.
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      // For C3 A9 cp starts as 3 and becomes 3 * 64 + 0x29 = 0xE9, the letter é.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms, values past the Unicode range and surrogates. C0 AF, for instance,
    // decodes to 0x2F, a slash that must be written as one byte.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// A file that exists but cannot be read (a folder, no rights) is no damaged
// settings file: it ends the run instead of silently leaving the defaults.
std::string read_whole_file(const std::string& filepath) {
  Result<std::string> text = read_text_file(filepath);
  if (!text) throw std::runtime_error(text.error);
  return std::move(*text);
}

// Forces a few options to values the program accepts, whatever the file said. The section pointers
// stay valid because only the maps inside the sections change, not fields itself.
void apply_fixups(Map& fields) {
  Value* general = nullptr;
  Value* cutter = nullptr;
  for (auto& [name, section] : fields) {
    if (name == "general") general = &section;
    if (name == "rezovedazuriz") cutter = &section;
  }
  if (general && general->is_map()) {
    Map& g = std::get<Map>(general->data);
    const Value* delay = map_find(g, "preview_delay");
    bool delay_ok = false;
    if (delay && delay->is_int()) {
      switch (std::get<std::int64_t>(delay->data)) {
        case 8: case 10: case 12: case 15: case 20: case 25: case 30: delay_ok = true; break;
        default: break;
      }
    }
    // A missing delay, one of another type and a number outside the list, such as 9, all become
    // 15.
    if (!delay_ok) map_set(g, "preview_delay", Value(15));
    // Dropped even when a file brings it in, so the next save no longer writes it.
    std::erase_if(g, [](const auto& entry) { return entry.first == "use_vlc"; });
  }
  if (cutter && cutter->is_map()) {
    const char* fixed = "--force-cfr --trellis 0 --preset veryfast";
    Map& r = std::get<Map>(cutter->data);
    const Value* mp4 = map_find(r, "x264_mp4_string");
    if (!mp4 || !mp4->is_text() || std::get<std::string>(mp4->data) != fixed) map_set(r, "x264_mp4_string", Value(fixed));
  }
}

// Merges a parsed file over the store; false at the first entry of the wrong shape.
bool merge_into(Map& fields, const Value& parsed) {
  if (!parsed.is_map()) return false;
  for (const auto& [section_name, section_value] : std::get<Map>(parsed.data)) {
    Value* section = nullptr;
    for (auto& [name, value] : fields)
      if (name == section_name) section = &value;
    if (!section || !section_value.is_map()) return false;
    Map& target = std::get<Map>(section->data);
    for (const auto& [key, value] : std::get<Map>(section_value.data)) map_set(target, key, value);
  }
  return true;
}

}  // namespace

std::string settings_path(const std::string& home) { return home + "/.bramwelder.conf"; }

Config::Config() : fields_(default_settings()) {}

// The members are filled in the body, not in an initializer list, because the other store must be
// locked before they are read.
Config::Config(const Config& other) {
  std::lock_guard guard(other.lock_);
  fields_ = other.fields_;
  damaged_file_ = other.damaged_file_;
  damaged_text_ = other.damaged_text_;
}

Config& Config::operator=(const Config& other) {
  if (this == &other) return *this;
  // Copies everything out under the other store's lock and releases it before taking our own. As
  // the two are not held together, a = b and b = a in two threads cannot deadlock.
  Map copy = other.snapshot();
  std::string damaged, damaged_text;
  {
    std::lock_guard other_guard(other.lock_);
    damaged = other.damaged_file_;
    damaged_text = other.damaged_text_;
  }
  std::lock_guard guard(lock_);
  fields_ = std::move(copy);
  damaged_file_ = std::move(damaged);
  damaged_text_ = std::move(damaged_text);
  return *this;
}

// Returns a value, not a reference, so the caller holds nothing that a later setvalue could change
// once the lock is gone.
Value Config::get(const std::string& category, const std::string& option) const {
  std::lock_guard guard(lock_);
  const Value* section = map_find(fields_, category);
  if (!section || !section->is_map()) missing(category, option);
  const Value* value = map_find(std::get<Map>(section->data), option);
  if (!value) missing(category, option);
  return *value;
}

// A missing section throws; a missing option within an existing section does not.
void Config::setvalue(const std::string& category, const std::string& option, Value value) {
  std::lock_guard guard(lock_);
  for (auto& [name, section] : fields_) {
    if (name == category && section.is_map()) {
      map_set(std::get<Map>(section.data), option, std::move(value));
      return;
    }
  }
  missing(category, option);
}

std::string Config::get_program(const std::string& program) const { return get_text("programs", program); }

std::string Config::get_text(const std::string& category, const std::string& option) const {
  Value v = get(category, option);
  if (!v.is_text()) wrong_shape(category, option, "Text");
  return std::get<std::string>(v.data);
}

std::int64_t Config::get_int(const std::string& category, const std::string& option) const {
  Value v = get(category, option);
  if (!v.is_int()) wrong_shape(category, option, "Zahl");
  return std::get<std::int64_t>(v.data);
}

bool Config::get_bool(const std::string& category, const std::string& option) const {
  Value v = get(category, option);
  if (!v.is_bool()) wrong_shape(category, option, "Wahrheitswert");
  return std::get<bool>(v.data);
}

std::vector<std::string> Config::get_list(const std::string& category, const std::string& option) const {
  Value v = get(category, option);
  if (!v.is_list()) wrong_shape(category, option, "Liste");
  std::vector<std::string> out;
  for (const Value& item : std::get<List>(v.data)) {
    // One item that is no text rejects the whole list, so callers do not get a shortened one.
    if (!item.is_text()) wrong_shape(category, option, "Liste von Texten");
    out.push_back(std::get<std::string>(item.data));
  }
  return out;
}

Map Config::snapshot() const {
  std::lock_guard guard(lock_);
  return fields_;
}

// A missing file leaves the store untouched. One that cannot be read or is not UTF-8 throws before
// anything changes, and one with faulty content is reported while the program goes on.
void Config::load(const std::string& filepath) {
  std::string message;
  {
    std::lock_guard guard(lock_);
    struct stat st;
    // lstat does not follow links, so a link with a missing target is not taken for a missing file
    // and goes on to the read.
    if (lstat(filepath.c_str(), &st) != 0 && errno == ENOENT) return;
    const std::string text = read_whole_file(filepath);
    if (!valid_utf8(text)) throw std::runtime_error("Konfiguration " + filepath + " ist kein gültiges UTF-8");

    Value parsed;
    if (!parse_notation(text, parsed))
      message = "Fehler beim Laden der Konfiguration!";
    else if (!merge_into(fields_, parsed))
      message = "Konfiguration korrupt?";
    // Runs after a failed parse or merge too, as the defaults and a partly merged file need the
    // same corrections.
    apply_fixups(fields_);
    // The defaults now in memory must not silently replace the user's settings.
    if (!message.empty()) {
      damaged_file_ = filepath;
      damaged_text_ = text;
    }
  }
  // Printed after the lock is released, so slow output holds up no other thread.
  if (!message.empty()) std::cout << message << std::endl;
}

void Config::keep_damaged_file_(const std::string& filepath) const {
  std::string damaged, damaged_text;
  {
    std::lock_guard guard(lock_);
    // An empty record means nothing was damaged. Saving to another path does not touch the damaged
    // file, so the record stays for later.
    if (damaged_file_ != filepath) return;
    damaged = damaged_file_;
    damaged_text = damaged_text_;
  }
  std::error_code ec;
  // A copy of this store may have kept it aside and saved already.
  if (fs::exists(damaged, ec) && read_whole_file(damaged) == damaged_text) {
    // The copy gets a name of its own, so files kept aside earlier are not overwritten.
    const std::string kept = make_unique_filename(damaged + ".defekt");
    // Copied, not renamed, so a link stays a link; owner-only, as it may hold the password.
    if (const Status written = write_text_file(kept, damaged_text, FileRights::owner_only); !written)
      throw std::runtime_error("Fehlerhafte Konfiguration " + damaged + " kann nicht aufbewahrt werden: " +
                               written.error);
    std::cout << "Fehlerhafte Konfiguration aufbewahrt als: " << kept << std::endl;
  }
  // Reached only once the copy is written or no longer needed. A throw above leaves the record in
  // place, so the next save tries again instead of overwriting the user's text.
  std::lock_guard guard(lock_);
  damaged_file_.clear();
  damaged_text_.clear();
}

// Setting the damaged file aside has to come first: if that throws, nothing has been overwritten
// yet.
void Config::save(const std::string& filepath) const {
  keep_damaged_file_(filepath);
  // Whole or not at all, so a failed save leaves the old file intact; the
  // settings hold the account's password, so only the owner may read them.
  // A link to the settings stays a link: the new content goes to where it points.
  const Status saved =
      write_text_file(link_target(filepath), write_notation(Value(snapshot())), FileRights::owner_only);
  if (!saved) throw std::runtime_error(saved.error);
}

}  // namespace bw
