// The decode run, with a stand-in decoder in place of the service's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/text.h"
#include "support/stand_in_decoder.h"
#include "support/support.h"

namespace bw {
namespace {

using test::list_dir;
using test::read_file;
using test::ScratchDir;
using test::StandInDecoder;
using test::TestHome;
using test::write_file;

using Names = std::vector<std::string>;

const std::string ASK = "OTR-Keys löschen? (y,j) : ";
const std::string FAILED = "Fehler beim Dekodieren von ";
constexpr int KILLED = test::StandInDecoder::KILLED;
const std::string NOTHING = "Fehler: Konnte nichts dekodieren.\n\n";

// A home whose settings name the stand-in decoder and an account.
struct DecodeHome {
  DecodeHome() : decoder(tools.path()) {
    home.set("programs", "decoder", decoder.program());
    home.set("general", "email", "me@example.org");
    home.set("general", "password", "geheim");
  }
  ScratchDir tools;
  StandInDecoder decoder;
  TestHome home;
};

TEST(DecodeCommand, Outcomes) {
  const struct {
    std::string what;
    Names keys;                      // in the download folder
    Names decoded_before;            // in the uncut folder before the run
    bool delete_at_once = true;      // general/delete_otrkeys
    std::string email = "me@example.org", password = "geheim";
    std::vector<std::pair<std::string, int>> failing = {};
    std::string input = "";
    std::string out;                 // "$keys/" stands for the download folder
    Names decoded;                   // the keys handed to the decoder, in order
    Names keys_after, uncut_after;
  } cases[] = {
      {"deleted at once, in byte order", {"B.otrkey", "A.otrkey"}, {}, true, "me@example.org", "geheim", {}, "",
       "A.otrkey\nB.otrkey\n\n", {"A.otrkey", "B.otrkey"}, {}, {"A", "B"}},
      {"kept, J deletes", {"B.otrkey", "A.otrkey"}, {}, false, "me@example.org", "geheim", {}, "J\n",
       "A.otrkey\nB.otrkey\n" + ASK + "\n", {"A.otrkey", "B.otrkey"}, {}, {"A", "B"}},
      {"kept, y deletes", {"A.otrkey"}, {}, false, "me@example.org", "geheim", {}, "y\n",
       "A.otrkey\n" + ASK + "\n", {"A.otrkey"}, {}, {"A"}},
      {"kept, ja keeps", {"B.otrkey", "A.otrkey"}, {}, false, "me@example.org", "geheim", {}, "ja\n",
       "A.otrkey\nB.otrkey\n" + ASK + "\n", {"A.otrkey", "B.otrkey"}, {"A.otrkey", "B.otrkey"}, {"A", "B"}},
      {"kept, empty line keeps", {"A.otrkey"}, {}, false, "me@example.org", "geheim", {}, "\n",
       "A.otrkey\n" + ASK + "\n", {"A.otrkey"}, {"A.otrkey"}, {"A"}},
      {"kept, end of input keeps", {"A.otrkey"}, {}, false, "me@example.org", "geheim", {}, "",
       "A.otrkey\n" + ASK + "\n", {"A.otrkey"}, {"A.otrkey"}, {"A"}},
      {"failed key stays, its output goes, only the other is offered", {"B.otrkey", "A.otrkey"}, {}, false,
       "me@example.org", "geheim", {{"A.otrkey", 3}}, "j\n",
       "A.otrkey\n" + FAILED + "$keys/A.otrkey\nB.otrkey\n" + ASK + "\n", {"A.otrkey", "B.otrkey"}, {"A.otrkey"},
       {"B"}},
      {"ended by a signal", {"A.otrkey"}, {}, true, "me@example.org", "geheim", {{"A.otrkey", KILLED}}, "",
       "A.otrkey\n" + FAILED + "$keys/A.otrkey\n\n", {"A.otrkey"}, {"A.otrkey"}, {}},
      {"already decoded: skipped silently, earlier recording untouched", {"A.otrkey"}, {"A"}, true,
       "me@example.org", "geheim", {}, "", "Keine OTR-Keys gefunden\n\n", {}, {"A.otrkey"}, {"A"}},
      {"key names", {"a.otrkey.otrkey", "X.OTRKEY", "c.otrkey.part"}, {}, true, "me@example.org", "geheim", {}, "",
       "a.otrkey.otrkey\n\n", {"a.otrkey.otrkey"}, {"X.OTRKEY", "c.otrkey.part"}, {"a"}},
      {"two keys, one decoded name: the second never touches the first one's recording",
       {"a.otrkey", "a.otrkey.otrkey"}, {}, true, "me@example.org", "geheim", {{"a.otrkey.otrkey", 1}}, "",
       "a.otrkey\n\n", {"a.otrkey"}, {"a.otrkey.otrkey"}, {"a"}},
      {"account asked for", {"A.otrkey"}, {}, true, "", "", {}, "typed@example.org\ntyped secret\n",
       "OTR Emailadresse : OTR Passwort : A.otrkey\n\n", {"A.otrkey"}, {}, {"A"}},
      {"empty answer: both questions, nothing decoded", {"A.otrkey"}, {}, true, "", "", {}, "\nsecret\n",
       "OTR Emailadresse : OTR Passwort : " + NOTHING, {}, {"A.otrkey"}, {}},
      {"end of input at the address", {"A.otrkey"}, {}, true, "", "", {}, "", "OTR Emailadresse : " + NOTHING, {},
       {"A.otrkey"}, {}},
      {"end of input at the password", {"A.otrkey"}, {}, true, "me@example.org", "", {}, "",
       "OTR Passwort : " + NOTHING, {}, {"A.otrkey"}, {}},
      {"no key", {"notes.txt"}, {}, true, "me@example.org", "geheim", {}, "", "Keine OTR-Keys gefunden\n\n", {},
       {"notes.txt"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DecodeHome t;
    t.home.set("general", "delete_otrkeys", c.delete_at_once);
    t.home.set("general", "email", c.email);
    t.home.set("general", "password", c.password);
    for (const auto& key : c.keys) write_file(t.home.downloads(key), "encrypted");
    for (const auto& name : c.decoded_before) write_file(t.home.uncut(name), "decoded earlier");
    for (const auto& [key, status] : c.failing) t.decoder.fail_on(key, status);

    const auto result = t.home.run({"decode"}, c.input);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string downloads = t.home.downloads();
    downloads.pop_back();
    EXPECT_EQ(result.out, replace_every(c.out, "$keys", downloads));
    Names decoded;
    for (const auto& run : t.decoder.runs()) decoded.push_back(std::filesystem::path(run.back()).filename().string());
    EXPECT_EQ(decoded, c.decoded);
    EXPECT_EQ(list_dir(t.home.downloads()), c.keys_after);
    EXPECT_EQ(list_dir(t.home.uncut()), c.uncut_after);
    for (const auto& name : c.decoded_before) EXPECT_EQ(read_file(t.home.uncut(name)), "decoded earlier");
  }
}

TEST(DecodeCommand, HandsTheAccountAndFoldersToTheDecoderFoundOnThePath) {
  ScratchDir tools;
  StandInDecoder decoder(tools.path());
  TestHome home;
  home.set("general", "email", "me@example.org");
  home.set("general", "password", "-p with blanks");
  write_file(home.downloads("A.otrkey"), "encrypted");
  const auto result = home.run({"decode"}, "", {"PATH=" + tools.path() + ":" + std::getenv("PATH")});
  EXPECT_EQ(result.out, "A.otrkey\n\n");
  EXPECT_EQ(result.out.find("-p with blanks"), std::string::npos);
  auto runs = decoder.runs();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].size(), 9u);
  // The decoder writes into a folder of the run's own inside the uncut folder, gone afterwards.
  const std::string output_folder = runs[0][7];
  EXPECT_TRUE(output_folder.starts_with(home.uncut(".bramwelder-decode-"))) << output_folder;
  runs[0][7] = "$folder";
  EXPECT_EQ(Names(runs[0].begin() + 1, runs[0].end()),
            (Names{"-d", "-e", "me@example.org", "-p", "-p with blanks", "-D", "$folder", home.downloads("A.otrkey")}));
  EXPECT_EQ(list_dir(home.uncut()), Names{"A"});
}

TEST(DecodeCommand, FailuresThatLeaveNoRecordingKeepTheKey) {
  const struct {
    std::string what;
    std::string decoder;  // "" for the stand-in, which then writes nothing
    std::string extra_line;
  } cases[] = {
      {"decoder cannot be started", "/nonexistent/vaultsieve",
       "Konnte den Dekoder /nonexistent/vaultsieve nicht starten: No such file or directory\n"},
      {"decoder ends well without writing the recording", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DecodeHome t;
    if (!c.decoder.empty()) t.home.set("programs", "decoder", c.decoder);
    t.decoder.write_nothing_on("A.otrkey");
    t.decoder.write_nothing_on("B.otrkey");
    write_file(t.home.downloads("A.otrkey"), "encrypted");
    write_file(t.home.downloads("B.otrkey"), "encrypted");
    const auto result = t.home.run({"decode"});
    EXPECT_EQ(result.out, "A.otrkey\n" + FAILED + t.home.downloads("A.otrkey") + "\n" + c.extra_line + "B.otrkey\n" +
                              FAILED + t.home.downloads("B.otrkey") + "\n" + c.extra_line + "\n");
    EXPECT_EQ(list_dir(t.home.downloads()), (Names{"A.otrkey", "B.otrkey"}));
    EXPECT_EQ(list_dir(t.home.uncut()), Names{});
  }
}

// Whatever ends a run while the decoder writes (Ctrl-C to the whole job, a
// plain kill, a closed terminal, SIGKILL), no half recording ever stands under
// the recording's name: the key stays, and the next run decodes it whole.
TEST(DecodeCommand, InterruptedDecodeLeavesNoHalfRecording) {
  const struct {
    const char* name;
    int signal;
    bool whole_group;  // as the terminal sends Ctrl-C: to bramwelder and the decoder
  } rows[] = {
      {"Ctrl-C", SIGINT, true},
      {"SIGTERM to bramwelder alone", SIGTERM, false},
      {"SIGHUP to the job", SIGHUP, true},
      {"SIGKILL to bramwelder alone", SIGKILL, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DecodeHome t;
    t.decoder.hold_on("A.otrkey");
    write_file(t.home.downloads("A.otrkey"), "encrypted");
    ChildProcess run = test::start_bramwelder(t.home.path(), {"decode"}, {}, true);
    const std::string decoder_pid = read_file(t.decoder.started());  // it has written half
    ASSERT_FALSE(decoder_pid.empty());
    ASSERT_EQ(::kill(row.whole_group ? -run.pid() : run.pid(), row.signal), 0);
    EXPECT_EQ(run.wait(), 128 + row.signal);
    // bramwelder stops its decoder and waits for it; only SIGKILL leaves it running.
    const bool decoder_runs_on = ::kill(std::stoi(decoder_pid), SIGKILL) == 0;
    EXPECT_EQ(decoder_runs_on, row.signal == SIGKILL);
    const std::string out = run.read_all().first;

    EXPECT_FALSE(test::exists(t.home.uncut("A"))) << out;
    EXPECT_EQ(list_dir(t.home.downloads()), Names{"A.otrkey"});

    std::filesystem::remove(t.tools.path() + "/hold.A.otrkey");
    const auto again = t.home.run({"decode"});
    EXPECT_EQ(again.out, "A.otrkey\n\n");
    EXPECT_EQ(list_dir(t.home.uncut()), Names{"A"});  // leftovers of the killed run removed
    EXPECT_EQ(read_file(t.home.uncut("A")), "decoded from A.otrkey\n");
  }
}

// Whether process `pid` waits for a flock on the file with inode `inode`:
// /proc/locks marks a waiter with "->" before its lock's kind.
bool waits_for_flock(pid_t pid, ino_t inode) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, arrow, kind, advisory, mode, waiter, file;
    words >> number >> arrow >> kind >> advisory >> mode >> waiter >> file;
    if (arrow == "->" && kind == "FLOCK" && waiter == std::to_string(pid) &&
        file.substr(file.rfind(':') + 1) == std::to_string(inode))
      return true;
  }
  return false;
}

// Two runs starting together: one run's clean-up of leftovers must never find
// the other's folder before that run has locked it, or it removes the folder
// under the decoder. Here a clean-up is under way (it holds the uncut folder);
// the run must make no folder until it ends, and then decode as usual.
TEST(DecodeCommand, NoRunFolderIsMadeWhileACleanUpLooks) {
  DecodeHome t;
  t.home.set("general", "delete_otrkeys", true);
  write_file(t.home.downloads("A.otrkey"), "encrypted");
  const int held = ::open(t.home.uncut().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  struct stat uncut;
  ASSERT_EQ(::fstat(held, &uncut), 0);

  ChildProcess run = test::start_bramwelder(t.home.path(), {"decode"});
  // Until the run waits for the clean-up, or went on without waiting.
  bool waits = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    waits = waits_for_flock(run.pid(), uncut.st_ino);
    if (waits || !t.decoder.runs().empty() || !list_dir(t.home.uncut()).empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(waits);
  EXPECT_EQ(list_dir(t.home.uncut()), Names{});
  EXPECT_TRUE(t.decoder.runs().empty());

  ::close(held);
  const std::string out = run.read_all().first;
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(out, "A.otrkey\n\n");
  EXPECT_EQ(list_dir(t.home.uncut()), Names{"A"});
  EXPECT_EQ(list_dir(t.home.downloads()), Names{});
}

// On a real terminal the password is typed blind, and the terminal echoes
// again however the question ends.
TEST(DecodeInTerminal, PasswordIsNeverShownAndEchoComesBack) {
  const struct {
    std::string what;
    std::string keys;
    int status;
    std::string after_prompt;
  } cases[] = {
      {"answered", "geheim\n", 0, "\nA.otrkey\n\n"},
      {"end of input", "\x04", 0, "\n" + NOTHING},
      {"Ctrl-C", "\x03", 128 + 2, ""},
      {"Ctrl-\\", "\x1c", 128 + 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir tools;
    StandInDecoder decoder(tools.path());
    TestHome home;
    write_file(home.downloads("A.otrkey"), "encrypted");
    const auto result = test::run_bramwelder_in_terminal(
        home.path(), {"decode"}, {{"OTR Emailadresse : ", "me@example.org\n"}, {"OTR Passwort : ", c.keys}},
        {"PATH=" + tools.path() + ":" + std::getenv("PATH")});
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.echo_after);
    // The terminal shows every line end as carriage return and line feed.
    EXPECT_EQ(result.screen, replace_every("OTR Emailadresse : me@example.org\nOTR Passwort : " + c.after_prompt,
                                           "\n", "\r\n"));
    const auto runs = decoder.runs();
    EXPECT_EQ(runs.size(), c.keys == "geheim\n" ? 1u : 0u);
    if (!runs.empty()) EXPECT_EQ(runs[0][5], "geheim");
  }
}

}  // namespace
}  // namespace bw
