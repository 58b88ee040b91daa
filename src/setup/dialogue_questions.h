#pragma once
// How the dialogue's steps print their questions, show stored values and
// describe a closed question.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "frame/settings.h"

namespace bw {

// A closed question of section "general": its lines up to the current value,
// its prompt, and the value stored for each accepted answer. The answers are
// "1", "2", ... unless given.
struct ChoiceQuestion {
  std::string key;
  std::vector<std::string> lines;
  std::string prompt;
  std::vector<Value> values;
  std::vector<std::string_view> answers = {};
};

namespace dialogue {

// Each line with its line end; no argument prints an empty line.
void say(std::string_view line = {});
void say(std::initializer_list<std::string_view> lines);
void say(const std::vector<std::string_view>& lines);
void say(const std::vector<std::string>& lines);

// A stored value for a current-value line; one of another type than text
// (only after a hand edit) is shown in the settings file's notation.
std::string shown(const Config& config, const std::string& section, const std::string& key);

// Whether the stored value is the truth value true; anything else counts as false.
bool stored_true(const Config& config, const std::string& section, const std::string& key);

}  // namespace dialogue
}  // namespace bw
