#pragma once
// The interactive settings dialogue.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/settings.h"

namespace bw {

// What the dialogue says when standard input ends at one of its questions.
extern const char* const INPUT_ENDED;

struct AccountQuestion;
struct YesNoQuestion;
struct ChoiceQuestion;

class Init {
 public:
  explicit Init(Config& config) : config(config) {}
  // Runs every step (no setting or an empty one) or the named step; returns
  // the message a step set, or nothing.
  std::optional<std::string> main(const std::optional<std::string>& setting = std::nullopt);

  Config& config;
  // Set by the folder step when a folder cannot be made, and by any step
  // whose input ended; the settings are then not saved.
  std::string msg;

 private:
  void setpaths();
  void setotr();
  void setthreads();
  void setoptions();
  void setcutlist();
  void setwebgui();

  // The step's questions. Each returns nothing at the end of input, after
  // ending the prompt's line and setting `msg`, so the step stops there.
  std::optional<std::string> ask_open(std::string_view prompt);
  std::optional<std::string> ask_one_of(std::string_view prompt, const std::vector<std::string_view>& accepted);
  std::optional<std::string> ask_password(std::string_view prompt);
  std::optional<std::string> ask_folder(std::string_view prompt, bool empty_keeps);
  std::optional<std::string> answered(std::optional<std::string> answer, bool line_ended = false);

  bool ask_account(const AccountQuestion& question);
  bool ask_yes_no(const YesNoQuestion& question);
  bool ask_preview_delay();
  bool ask_cut_player();
  bool ask_choice(const ChoiceQuestion& question);
  bool ask_preset();
};

}  // namespace bw
