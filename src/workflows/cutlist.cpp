#include "workflows/cutlist.h"

#include <cmath>
#include <iostream>

#include "frame/files.h"
#include "frame/number_text.h"
#include "workflows/cutlist_file.h"
#include "workflows/ini.h"

namespace bw {

namespace {

const char* const MALFORMED = "Malformed cutlist: ";

// Length of the UTF-8 sequence at `pos`, or 0 when it is not well-formed
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8_sequence(const std::string& text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  if (byte(pos + 1) < low || byte(pos + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF) return 0;
  return length;
}

bool is_utf8(const std::string& text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = utf8_sequence(text, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string latin1_to_utf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

std::string out_of_range(const std::string& section, const char* option, const std::string& value) {
  return std::string(CUTLIST_ERROR) + "Wert außerhalb dessen, was eine Aufnahme fassen kann: Abschnitt '" + section +
         "', " + option + "=" + value;
}

// A start lies within the recording; a length may be zero or less (the part
// is then dropped), but not beyond what a recording can hold either way.
std::optional<std::string> check_seconds(const std::string& section, double start, double duration) {
  if (!std::isfinite(start) || start < 0 || start > MAX_RECORDING_SECONDS)
    return out_of_range(section, "Start", general_number_text(start));
  if (!std::isfinite(duration) || std::fabs(duration) > MAX_RECORDING_SECONDS)
    return out_of_range(section, "Duration", general_number_text(duration));
  return std::nullopt;
}

std::optional<std::string> check_frames(const std::string& section, std::int64_t start, std::int64_t count) {
  if (start < 0 || start > MAX_RECORDING_FRAMES) return out_of_range(section, "StartFrame", std::to_string(start));
  if (count < -MAX_RECORDING_FRAMES || count > MAX_RECORDING_FRAMES)
    return out_of_range(section, "DurationFrames", std::to_string(count));
  return std::nullopt;
}

// Appends the kept parts of the sections Cut0 .. Cut<NoOfCuts-1>; notes in
// `every_part_has_frames` whether each kept part gave its frames.
std::optional<std::string> read_parts(const IniReader& ini, std::vector<std::pair<double, double>>& seconds,
                                      std::vector<std::pair<std::int64_t, std::int64_t>>& frames,
                                      bool& every_part_has_frames) {
  Result<std::int64_t> count = ini.get_int("General", "NoOfCuts");
  if (!count) return CUTLIST_ERROR + count.error;

  for (std::int64_t k = 0; k < *count; ++k) {
    const std::string section = "Cut" + std::to_string(k);
    std::optional<std::pair<std::int64_t, std::int64_t>> part_frames;
    if (ini.has_option(section, "StartFrame") && ini.has_option(section, "DurationFrames")) {
      Result<std::int64_t> start_frame = ini.get_int(section, "StartFrame");
      if (!start_frame) return CUTLIST_ERROR + start_frame.error;
      Result<std::int64_t> frame_count = ini.get_int(section, "DurationFrames");
      if (!frame_count) return CUTLIST_ERROR + frame_count.error;
      if (auto wrong = check_frames(section, *start_frame, *frame_count)) return wrong;
      part_frames.emplace(*start_frame, *frame_count);
    }
    Result<double> start = ini.get_float(section, "Start");
    if (!start) return CUTLIST_ERROR + start.error;
    Result<double> duration = ini.get_float(section, "Duration");
    if (!duration) return CUTLIST_ERROR + duration.error;
    if (auto wrong = check_seconds(section, *start, *duration)) return wrong;

    // A part dropped from one list is dropped from the other, or picture
    // and sound would be cut from different stretches after it.
    if (*duration <= 0 || (part_frames && part_frames->second <= 0)) continue;
    seconds.emplace_back(*start, *duration);
    if (part_frames)
      frames.push_back(*part_frames);
    else
      every_part_has_frames = false;
  }
  return std::nullopt;
}

}  // namespace

std::string cutlist_text_as_utf8(const std::string& string) {
  // Our own cutlists are UTF-8 already; recoding them again would garble
  // every umlaut, so only what is no valid UTF-8 is taken as Latin-1.
  return is_utf8(string) ? string : latin1_to_utf8(string);
}

void read_cutlist_info(Cutlist& cutlist) {
  IniReader ini;
  const Result<std::string> text = read_text_file(cutlist.local_filename);
  if (!text || !ini.read_text(*text, cutlist.local_filename)) {
    std::cout << MALFORMED << " " << cutlist.local_filename << std::endl;
    return;
  }
  // Each value on its own: cutlists as servers and cut editors write them lack
  // one informational key or another, or hold a lone "%" in a comment; such a
  // value keeps its initial one, and ApplyToFile is read all the same.
  const auto read_text = [&](const char* section, const char* key, std::string& target) {
    if (Result<std::string> value = ini.get(section, key)) target = cutlist_text_as_utf8(*value);
  };
  const auto read_whole = [&](const char* section, const char* key, std::int64_t& target) {
    if (Result<std::int64_t> value = ini.get_int(section, key)) target = *value;
  };
  read_text("Info", "SuggestedMovieName", cutlist.filename);
  read_text("Info", "Author", cutlist.author);
  read_whole("Info", "RatingByAuthor", cutlist.ratingbyauthor);
  cutlist.rating = 0;
  cutlist.ratingcount = 0;
  read_text("Info", "UserComment", cutlist.usercomment);
  read_whole("General", "NoOfCuts", cutlist.countcuts);
  read_text("Info", "ActualContent", cutlist.actualcontent);
  read_text("General", "ApplyToFile", cutlist.filename_original);
}

std::optional<std::string> read_cutlist_parts(Cutlist& cutlist) {
  IniReader ini;
  if (Status read = ini.read(cutlist.local_filename); !read) std::cout << MALFORMED << " " << read.error << std::endl;

  const std::size_t frames_before = cutlist.cuts_frames.size();
  bool every_part_has_frames = true;
  std::optional<std::string> result = read_parts(ini, cutlist.cuts_seconds, cutlist.cuts_frames, every_part_has_frames);
  // Frames for only some parts: drop them all, the cutter derives every
  // part's frames from its seconds.
  if (!every_part_has_frames) cutlist.cuts_frames.resize(frames_before);
  return result;
}

}  // namespace bw
