// The question helpers, fed from a string in place of the terminal.
#include "frame/input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <sstream>

#include "support/support.h"

namespace bw {
namespace {

struct Asked {
  std::optional<std::string> answer;
  std::string printed;
};

// Runs one question with `input` as standard input and catches what it prints.
Asked ask(const std::function<std::optional<std::string>()>& question, const std::string& input) {
  const test::FedInput fed(input);
  std::ostringstream out;
  std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
  Asked asked{question(), ""};
  std::cout.rdbuf(old_out);
  asked.printed = out.str();
  return asked;
}

TEST(Questions, AnswersTakenAsTypedAndEndOfInputEnds) {
  test::ScratchDir dir;
  test::write_file(dir / "file", "");
  const std::string missing = dir / "missing";
  const std::string refused = "Pfad?: Ungültig\n\n";
  // Run from a terminal, the password question switches it and ends its line.
  const std::string password_printed = isatty(STDIN_FILENO) ? "Passwort: \n" : "Passwort: ";

  const auto open = [] { return input_line("Name: "); };
  const auto closed = [] { return ask_closed("Wahl: ", {"j", "n"}); };
  const auto password = [] { return input_password("Passwort: "); };
  const auto path_keeps = [] { return ask_existing_path("Pfad?: ", "Ungültig", true); };
  const auto path_needed = [] { return ask_existing_path("Pfad?: ", "Ungültig", false); };

  const struct {
    const char* what;
    std::function<std::optional<std::string>()> question;
    std::string input;
    std::optional<std::string> answer;
    std::string printed;
  } cases[] = {
      {"open: blanks kept", open, "  a b \nnext\n", "  a b ", "Name: "},
      {"open: empty line", open, "\n", "", "Name: "},
      {"open: last line without line end", open, "x", "x", "Name: "},
      {"open: end of input", open, "", std::nullopt, "Name: "},
      {"closed: only the prompt again", closed, "J\n j\n\nn\n", "n", "Wahl: Wahl: Wahl: Wahl: "},
      {"closed: end of input stops the repeat", closed, "x\n", std::nullopt, "Wahl: Wahl: "},
      // Input that is no terminal is read as it is; the terminal case has its own test with the binary.
      {"password: no terminal", password, "geheim \n", "geheim ", password_printed},
      {"password: end of input", password, "", std::nullopt, password_printed},
      {"path: empty keeps", path_keeps, "\n", "", "Pfad?: "},
      {"path: a file counts", path_keeps, dir / "file" + "\n", dir / "file", "Pfad?: "},
      {"path: empty refused after a refusal", path_keeps, missing + "\n\n" + dir.path() + "\n", dir.path(),
       refused + refused + "Pfad?: "},
      {"path: empty refused without a current one", path_needed, "\n" + dir.path() + "/\n", dir.path() + "/",
       refused + "Pfad?: "},
      {"path: end of input", path_needed, missing + "\n", std::nullopt, refused + "Pfad?: "},
  };
  for (const auto& c : cases) {
    const Asked asked = ask(c.question, c.input);
    EXPECT_EQ(asked.answer, c.answer) << c.what;
    EXPECT_EQ(asked.printed, c.printed) << c.what;
  }
}

}  // namespace
}  // namespace bw
