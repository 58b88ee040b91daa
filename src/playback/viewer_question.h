#pragma once
// The question both viewers ask after a playback: accept, reject, or play
// again (with the same or a new window length).
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace bw {

struct ViewerAnswer {
  enum class Kind { accept, reject, replay, end_of_input };
  Kind kind = Kind::end_of_input;
  std::optional<int> window_length;  // a replay with a new window length, in whole seconds
};

// Whole seconds of an answer that names a window length ("8", "10", "12",
// "15", "20", "25", "30"), compared exactly; nothing for any other text.
std::optional<int> window_length_answer(std::string_view answer);

// Prints the three question lines and an empty line, then reads an answer
// after "Eingabe: ", again and again until it is "j", "n", "w" or a window
// length (exactly, no trimming, no case folding) or the input has ended.
ViewerAnswer ask_viewer(std::string_view accept_line, std::string_view replay_line, std::string_view new_window_line);

// The viewers' rounds: `play` with the window length `delay`, then ask_viewer;
// "w" plays again, a window length plays again with it (and holds for the
// later rounds). Returns the deciding answer: accept, reject or the end of
// input, which a stop (stop_signal()) counts as.
ViewerAnswer::Kind view_until_decided(std::int64_t delay, const std::function<void(std::int64_t)>& play,
                                      std::string_view accept_line, std::string_view replay_line,
                                      std::string_view new_window_line);

}  // namespace bw
