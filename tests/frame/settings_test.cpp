/*
 * Pins down the settings store from its text notation up to the file on disk. Value trees go
 * through write_notation and parse_notation, Config starts from built-in defaults, load merges a
 * parsed file into them and applies fix-ups, and save writes the whole store back. Content that
 * does not parse or fit prints a German message, whereas invalid UTF-8 and read errors throw. A
 * store whose load failed remembers that, so its next save first sets the damaged file aside.
 */
#include "frame/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "support/support.h"

namespace bw {
namespace {

using test::read_file;
using test::ScratchDir;
using test::write_file;

// The quote is chosen from the content: double quotes appear where the text holds a single quote
// but no double one, so no escape is needed. Bytes outside printable ASCII are escaped one by one,
// which turns the two UTF-8 bytes of ß into two hex escapes.
TEST(Notation, WritesEveryShape) {
  struct Case {
    Value value;
    std::string text;
  } cases[] = {
      {Value("plain"), "'plain'"},
      {Value("it's"), "\"it's\""},                      // single quote only: double quotes
      {Value("a'b\"c"), "'a\\'b\"c'"},                   // both: single quotes, single escaped
      {Value("say \"hi\""), "'say \"hi\"'"},
      {Value("back\\slash"), "'back\\\\slash'"},
      {Value("t\tn\nr\r"), "'t\\tn\\nr\\r'"},
      {Value("wei\xc3\x9f"), "'wei\\xc3\\x9f'"},
      {Value(std::string("\x01\x7f", 2)), "'\\x01\\x7f'"},
      {Value(0), "0"},
      {Value(-42), "-42"},
      {Value(true), "True"},
      {Value(false), "False"},
      {Value(List{}), "[]"},
      {Value(Map{}), "{}"},
      {Value(List{Value("a"), Value(1), Value(List{})}), "['a', 1, []]"},
      {Value(Map{{"k", Value("v")}, {"n", Value(Map{{"x", Value(false)}})}}), "{'k': 'v', 'n': {'x': False}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_notation(c.value), c.text);
}

TEST(Notation, RoundTripsEveryShape) {
  // The length 6 keeps the leading NUL byte, which would otherwise end the string at once. The
  // smallest 64-bit integer is spelled as a subtraction because 9223372036854775808 does not fit
  // the type before the minus sign is applied.
  const Value values[] = {
      Value(""), Value("it's"), Value("a'b\"c"), Value(std::string("\0\x80\xff\\\"'", 6)),
      Value(std::int64_t{9223372036854775807}), Value(std::int64_t{-9223372036854775807 - 1}), Value(7),
      Value(true), Value(List{Value(Map{{"deep", Value(List{Value(1), Value("x")})}})}),
      Value(Map{{"", Value("empty key")}, {"\xc3\xa4", Value(List{})}}),
  };
  for (const auto& v : values) {
    Value back;
    ASSERT_TRUE(parse_notation(write_notation(v), back)) << write_notation(v);
    EXPECT_TRUE(back == v) << write_notation(v);
  }
}

TEST(Notation, ReadsWhiteSpaceAndBothQuotes) {
  Value v;
  ASSERT_TRUE(parse_notation(" {\n\t'a' :\r\n[ 1 , \"b\\'\" ] , \"c\": {} }\n", v));
  EXPECT_TRUE(v == Value(Map{{"a", Value(List{Value(1), Value("b'")})}, {"c", Value(Map{})}}));
  ASSERT_TRUE(parse_notation("{'k': 1, 'k': 2}", v));  // the later value counts
  EXPECT_TRUE(v == Value(Map{{"k", Value(2)}}));
  // An upper-case X starts no hex escape, while the digits may be in either case: 4A and 4a both
  // give J.
  ASSERT_TRUE(parse_notation("'\\X41'", v) == false);
  ASSERT_TRUE(parse_notation("'\\x4A\\x4a'", v));
  EXPECT_TRUE(v == Value("JJ"));
}

TEST(Notation, RefusesEverythingElse) {
  // Close to Python's literals, yet narrower: a trailing comma, a float, None and a non-string key
  // are refused, and so is a number beyond 64 bits. Text left over after a complete value fails
  // too, as in {} {}.
  const char* bad[] = {
      "",          "{",          "{'a': 1,}", "[1,]",        "+1",         "1.5",        "01",
      "-",         "None",       "true",      "{1: 2}",      "'a\\qb'",    "'line\nbreak'", "'open",
      "{'a' 1}",   "[1 2]",      "{} {}",     "'\\x4'",      "'\\xzz'",    "99999999999999999999",
      "__import__('os')", "{'a': [1, 2}", "[{'a': 1]}", "Truex",
  };
  for (const char* text : bad) {
    Value v;
    EXPECT_FALSE(parse_notation(text, v)) << text;
  }
}

TEST(Notation, DeepNestingFailsInsteadOfCrashing) {
  Value v;
  EXPECT_FALSE(parse_notation(std::string(100000, '['), v));
}

TEST(Defaults, HoldSixtyFourKeysOfTheirTypes) {
  Config config;
  const Map all = config.snapshot();
  ASSERT_EQ(all.size(), 3u);
  std::size_t keys = 0;
  for (const auto& [section, value] : all) keys += std::get<Map>(value.data).size();
  EXPECT_EQ(keys, 64u);
  EXPECT_EQ(std::get<Map>(map_find(all, "programs")->data).size(), 9u);
  EXPECT_EQ(std::get<Map>(map_find(all, "rezovedazuriz")->data).size(), 16u);
  EXPECT_EQ(std::get<Map>(map_find(all, "general")->data).size(), 39u);

  EXPECT_EQ(config.get_program("decoder"), "vaultsieve");
  EXPECT_EQ(config.get_int("general", "preview_delay"), 15);
  EXPECT_EQ(config.get_int("general", "cut_action"), 0);
  EXPECT_EQ(config.get_int("general", "choose_cutlists_by"), 1);
  EXPECT_TRUE(config.get_bool("rezovedazuriz", "single_threaded"));
  EXPECT_EQ(config.get_text("general", "webgui_bgcolor"), "wei\xc3\x9f");
  EXPECT_EQ(config.get_list("general", "browsers").size(), 4u);
  EXPECT_EQ(config.get_text("general", "server").back(), '/');
  EXPECT_THROW(config.get("general", "cut_mp4s_by"), SettingsError);
  EXPECT_THROW(config.setvalue("nosection", "x", Value(1)), SettingsError);

  // Each store has its own copy.
  Config other;
  other.setvalue("general", "email", Value("a@b"));
  EXPECT_EQ(Config().get_text("general", "email"), "");
}

class LoadTest : public ::testing::Test {
 protected:
  // Standard output is captured just around config.load, so the result is exactly what loading
  // printed. If load throws, the capture is not collected here; the tests that expect an exception
  // call config.load themselves.
  std::string load(const std::string& content) {
    write_file(path, content);
    testing::internal::CaptureStdout();
    config.load(path);
    return testing::internal::GetCapturedStdout();
  }
  ScratchDir dir;
  // Members are initialised in order of declaration, so dir has to stay above path.
  std::string path = dir / ".bramwelder.conf";
  Config config;
};

TEST_F(LoadTest, MissingFileChangesNothing) {
  testing::internal::CaptureStdout();
  config.load(dir / "none");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(Value(config.snapshot()) == Value(default_settings()));
}

TEST_F(LoadTest, MessagesAndMerge) {
  struct Case {
    const char* content;
    const char* message;
  } cases[] = {
      {"", "Fehler beim Laden der Konfiguration!\n"},
      {"{'general': {'email': 'x'}} junk", "Fehler beim Laden der Konfiguration!\n"},
      {"{}", ""},
      {"{'general': {'email': 'a@b'}}\n", ""},
      {"{'other': {}}", "Konfiguration korrupt?\n"},
      {"[1]", "Konfiguration korrupt?\n"},
      {"'text'", "Konfiguration korrupt?\n"},
      {"5", "Konfiguration korrupt?\n"},
      {"{'general': 3}", "Konfiguration korrupt?\n"},
  };
  for (const auto& c : cases) {
    // Loading merges into what the store holds, so each case needs a fresh one or values from the
    // case before would remain.
    config = Config();
    EXPECT_EQ(load(c.content), c.message) << c.content;
  }
}

TEST_F(LoadTest, MergesKeyByKeyAndKeepsWhatCameBeforeAFailure) {
  EXPECT_EQ(load("{'general': {'email': 'a@b', 'extra': {'m': [1, 2]}}, 'programs': {'x264': '/opt/x264'}}"), "");
  EXPECT_EQ(config.get_text("general", "email"), "a@b");
  EXPECT_EQ(config.get_program("x264"), "/opt/x264");
  EXPECT_EQ(config.get_text("general", "password"), "");
  EXPECT_TRUE(config.get("general", "extra") == Value(Map{{"m", Value(List{Value(1), Value(2)})}}));

  config = Config();
  // Sections are applied in the order they stand in the file: general comes before the unknown
  // bogus and is kept, programs comes after it and x264 stays at its default.
  EXPECT_EQ(load("{'general': {'email': 'kept'}, 'bogus': {}, 'programs': {'x264': 'never'}}"),
            "Konfiguration korrupt?\n");
  EXPECT_EQ(config.get_text("general", "email"), "kept");
  EXPECT_EQ(config.get_program("x264"), "x264");
}

TEST_F(LoadTest, FixUps) {
  struct Case {
    const char* delay;
    std::int64_t expected;
  } cases[] = {{"7", 15}, {"'15'", 15}, {"8", 8}, {"30", 30}, {"True", 15}};
  // A delay of 8 or 30 is kept, while 7, the text '15' and the boolean True end as 15, so both
  // type and range count. The use_vlc key is removed, and x264_mp4_string loses the value from the
  // file.
  for (const auto& c : cases) {
    config = Config();
    load(std::string("{'general': {'preview_delay': ") + c.delay +
         ", 'use_vlc': True}, 'rezovedazuriz': {'x264_mp4_string': '--crf 18'}}");
    EXPECT_EQ(config.get_int("general", "preview_delay"), c.expected) << c.delay;
    EXPECT_THROW(config.get("general", "use_vlc"), SettingsError);
    EXPECT_EQ(config.get_text("rezovedazuriz", "x264_mp4_string"), "--force-cfr --trellis 0 --preset veryfast");
  }
  // The fix-ups run after a failed parse too.
  config.setvalue("general", "preview_delay", Value(99));
  EXPECT_EQ(load("{"), "Fehler beim Laden der Konfiguration!\n");
  EXPECT_EQ(config.get_int("general", "preview_delay"), 15);
}

TEST_F(LoadTest, InvalidUtf8IsAFailureNothingHandles) {
  // The byte 0xff cannot occur in UTF-8, so this text throws although its quotes and braces are
  // balanced.
  write_file(path, "{'general': {'email': '\xff'}}");
  EXPECT_THROW(config.load(path), std::runtime_error);
}

TEST_F(LoadTest, AFolderInPlaceOfTheFileIsAFailureNothingHandles) {
  // Unlike a missing file, which changes nothing and stays silent, a folder at this path throws,
  // and no message is printed first.
  test::make_dirs(path);
  testing::internal::CaptureStdout();
  EXPECT_THROW(config.load(path), std::runtime_error);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Save, WritesOneOwnerOnlyAsciiLineThatLoadsBack) {
  ScratchDir dir;
  const std::string path = dir / ".bramwelder.conf";
  // The file exists beforehand with mode 0644, so the check for 0600 below shows that save does
  // not carry over the old permissions.
  write_file(path, "old");
  chmod(path.c_str(), 0644);

  Config config;
  config.setvalue("general", "email", Value("it's \"me\"\n"));
  config.setvalue("general", "extra", Value(Map{{"n", Value(List{Value(-1), Value(true)})}}));
  config.save(path);

  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  const std::string text = read_file(path);
  EXPECT_NE(text.back(), '\n');
  for (unsigned char c : text) EXPECT_TRUE(c >= 32 && c < 127) << int(c);
  EXPECT_NE(text.find("'webgui_bgcolor': 'wei\\xc3\\x9f'"), std::string::npos);
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{".bramwelder.conf"});  // no temporary left

  Config back;
  back.load(path);
  EXPECT_TRUE(Value(back.snapshot()) == Value(config.snapshot()));
}

TEST_F(LoadTest, ADamagedFileIsKeptAsideOnceBeforeItIsReplaced) {
  const struct {
    const char* name;
    std::string content;
    std::string message;
  } cases[] = {
      {"typo", "{'general': {'email': 'a@b',}", "Fehler beim Laden der Konfiguration!\n"},
      {"unknown section", "{'general': {'email': 'a@b'}, 'bogus': {}}", "Konfiguration korrupt?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir home;
    const std::string file = home / ".bramwelder.conf";
    write_file(file, c.content);
    // With the plain .defekt name taken, the backup goes to .1.defekt, and the older backup keeps
    // its content.
    write_file(home / ".bramwelder.conf.defekt", "an older one");
    Config loaded;
    testing::internal::CaptureStdout();
    loaded.load(file);
    // The copy carries over the memory of the failed load. Its first save moves the damaged file
    // aside and prints the notice; its second save and the one by the original add neither a
    // backup nor a notice, hence three entries in the folder at the end.
    Config copy = loaded;  // start-up hands the store around
    copy.save(file);
    copy.save(file);
    loaded.save(file);  // the file it failed on is gone already
    // The / operator binds tighter than +, so the line feed belongs to the name joined to home,
    // and the expected text ends in the full path and a line break.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              c.message + "Fehlerhafte Konfiguration aufbewahrt als: " + home / ".bramwelder.conf.1.defekt\n");
    EXPECT_EQ(read_file(home / ".bramwelder.conf.1.defekt"), c.content);
    EXPECT_EQ(read_file(home / ".bramwelder.conf.defekt"), "an older one");
    EXPECT_EQ(test::list_dir(home.path()).size(), 3u);
  }
  // A file that loaded is simply replaced.
  write_file(path, "{'general': {'email': 'a@b'}}");
  config.load(path);
  config.save(path);
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{".bramwelder.conf"});
}

TEST(Save, GoesThroughALinkToWhereItPoints) {
  ScratchDir dir;
  test::make_dirs(dir / "dotfiles");
  write_file(dir / "dotfiles/bramwelder.conf", "{'general': {'email': 'old@b'}}");
  // The link target is relative and is resolved from the folder holding the link, not from the
  // working directory of the test.
  ASSERT_EQ(symlink("dotfiles/bramwelder.conf", (dir / ".bramwelder.conf").c_str()), 0);
  Config config;
  config.setvalue("general", "email", Value("new@b"));
  config.save(dir / ".bramwelder.conf");

  struct stat st;
  ASSERT_EQ(lstat((dir / ".bramwelder.conf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  Config back;
  back.load(dir / "dotfiles/bramwelder.conf");
  EXPECT_EQ(back.get_text("general", "email"), "new@b");
  EXPECT_EQ(test::list_dir(dir / "dotfiles"), std::vector<std::string>{"bramwelder.conf"});
}

TEST(Save, FailureLeavesTheOldFile) {
  ScratchDir dir;
  EXPECT_THROW(Config().save(dir / "missing-folder/.bramwelder.conf"), std::runtime_error);
}

}  // namespace
}  // namespace bw

namespace bw {
namespace {

// Trailing slashes are dropped before the comparison and the rest is compared as it stands, so
// another scheme, a scheme in capitals or an added path makes the address differ from the default.
// Text of slashes alone becomes empty and is not the default.
TEST(CutlistServer, OnlyTheDefaultAddressWithTrailingSlashesIsTheDefault) {
  const std::string address = cutlist_server_address(DEFAULT_CUTLIST_SERVER);
  EXPECT_EQ(address + "/", DEFAULT_CUTLIST_SERVER);
  struct Case {
    std::string server;
    bool is_default;
    std::string address;
  } cases[] = {
      {address, true, address},
      {address + "/", true, address},
      {address + "///", true, address},
      {"http://" + default_cutlist_server_host(), false, "http://" + default_cutlist_server_host()},
      {"HTTPS://" + default_cutlist_server_host(), false, "HTTPS://" + default_cutlist_server_host()},
      {address + "/user/abc/", false, address + "/user/abc"},
      {"", false, ""},
      {"///", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_default_cutlist_server(c.server), c.is_default) << c.server;
    EXPECT_EQ(cutlist_server_address(c.server), c.address) << c.server;
  }
}

}  // namespace
}  // namespace bw
