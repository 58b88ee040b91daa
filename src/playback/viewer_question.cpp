/*
 * Asks for the verdict on a playback and repeats the playback until there is one.
 * view_until_decided calls the viewer's play callback, then ask_viewer, which turns a typed line
 * into an answer and uses window_length_answer for the numbers.
 */
#include "playback/viewer_question.h"

#include <array>
#include <string>
#include <utility>
#include <iostream>

#include "frame/input.h"
#include "frame/process.h"

namespace bw {

std::optional<int> window_length_answer(std::string_view answer) {
  constexpr std::array<std::pair<std::string_view, int>, 7> lengths{
      {{"8", 8}, {"10", 10}, {"12", 12}, {"15", 15}, {"20", 20}, {"25", 25}, {"30", 30}}};
  // "10" gives 10, while "9", "010" or "10 " match nothing and make ask_viewer ask again.
  for (const auto& [text, seconds] : lengths)
    if (answer == text) return seconds;
  return std::nullopt;
}

ViewerAnswer ask_viewer(std::string_view accept_line, std::string_view replay_line, std::string_view new_window_line) {
  while (true) {
    std::cout << accept_line << "\n" << replay_line << "\n" << new_window_line << "\n\n";
    const std::optional<std::string> sel = input_line("Eingabe: ");
    if (!sel) return {ViewerAnswer::Kind::end_of_input, std::nullopt};
    if (*sel == "j") return {ViewerAnswer::Kind::accept, std::nullopt};
    if (*sel == "n") return {ViewerAnswer::Kind::reject, std::nullopt};
    if (*sel == "w") return {ViewerAnswer::Kind::replay, std::nullopt};
    if (const auto seconds = window_length_answer(*sel)) return {ViewerAnswer::Kind::replay, seconds};
  }
}

ViewerAnswer::Kind view_until_decided(std::int64_t delay, const std::function<void(std::int64_t)>& play,
                                      std::string_view accept_line, std::string_view replay_line,
                                      std::string_view new_window_line) {
  // Starting as a replay makes the first playback happen before any question.
  ViewerAnswer answer{ViewerAnswer::Kind::replay, std::nullopt};
  while (answer.kind == ViewerAnswer::Kind::replay) {
    // "w" carries no length, so delay keeps its last value: 10, then the answer "20", then "w"
    // plays 10, 20, 20.
    if (answer.window_length) delay = *answer.window_length;
    play(delay);
    // A stop decides nothing; the viewer ends.
    if (stop_signal()) return ViewerAnswer::Kind::end_of_input;
    answer = ask_viewer(accept_line, replay_line, new_window_line);
  }
  return answer.kind;
}

}  // namespace bw
