/*
 * Feeds INI text to a reader and compares what it gives back, both the values and the wording of
 * its errors. The bulk is a table: for each entry the text is read under the name NAME, the read's
 * error is compared, and then the listed keys are fetched from that same reader. Three further
 * tests cover the questions about sections and options, the conversion to numbers, and reading
 * from disk. Reading comes before fetching throughout, and no reader is shared between cases.
 */
#include "workflows/ini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace bw {
namespace {

// One fetch and what it must give: the value, or a failure whose text holds `error`.
struct Fetch {
  std::string section;
  std::string key;
  // Compared exactly, but only when `error` is empty. With both empty, the fetch must succeed and
  // give an empty value, as for a="" in the quotes case.
  std::string value;
  // A part of the message is enough here, unlike `read_error`, which must match in full.
  std::string error;
};

// A read error does not end a case. After malformed lines the good key k=1 must still be found,
// while a line before the first header must leave even the later section [S] unknown.
struct IniCase {
  const char* name;
  std::string text;
  std::string read_error;  // exact; empty when the text reads cleanly
  std::vector<Fetch> fetches;
};

// Ten keys that each name the next one twenty times: 20^9 references.
std::string exploding_references() {
  std::string text = "[S]\n";
  // Writes k0 to k8, each pointing one key further; k9 is the plain "x" that ends the chain. So k8
  // gives 20 characters, k7 would give 400 and k0 20^9. The chain k0 to k9 is ten keys long, the
  // depth that the k1 to k10 case shows to be allowed, so k0 has to fail on size and not on depth.
  for (int k = 0; k < 9; ++k) {
    text += "k" + std::to_string(k) + "=";
    for (int i = 0; i < 20; ++i) text += "%(k" + std::to_string(k + 1) + ")s";
    text += "\n";
  }
  return text + "k9=x\n";
}

// Entries are filled by position: name, text, read error, then fetches of section, key, value and
// error. A new field in the middle of either struct would shift them.
const std::vector<IniCase>& ini_cases() {
  // Inline comments show how close the rules lie: "12.5 ;note" gives 12.5 because a blank stands
  // before the semicolon, "12.5;note" stays whole, and "a;b ;c" stays whole too, although its
  // second semicolon follows a blank.
  static const std::vector<IniCase> cases = {
      {"line feeds", "[General]\nNoOfCuts=2\nApplyToFile=a b.avi\n", "",
       {{"General", "NoOfCuts", "2", ""}, {"General", "ApplyToFile", "a b.avi", ""}}},
      {"carriage returns", "[General]\r\nNoOfCuts=2\r\nApplyToFile=a b.avi\r\n", "",
       {{"General", "NoOfCuts", "2", ""}, {"General", "ApplyToFile", "a b.avi", ""}}},
      {"no line feed at the end", "[S]\nk=v", "", {{"S", "k", "v", ""}}},
      // As Windows editors write them: a UTF-8 byte-order mark in front of the first line.
      {"byte-order mark", "\xEF\xBB\xBF[General]\r\nNoOfCuts=2\r\n", "", {{"General", "NoOfCuts", "2", ""}}},
      {"byte-order mark before a comment", "\xEF\xBB\xBF; made by hand\n[S]\nk=v\n", "", {{"S", "k", "v", ""}}},
      {"key case and colon", "[Cut0]\nstart=1\nDURATION : 2\nStartFrame:3\n", "",
       {{"Cut0", "Start", "1", ""}, {"Cut0", "duration", "2", ""}, {"Cut0", "STARTFRAME", "3", ""}}},
      {"section case is exact", "[cut0]\nStart=1\n", "",
       {{"Cut0", "Start", "", "No section: 'Cut0'"}, {"cut0", "Start", "1", ""}}},
      {"first separator splits", "[S]\na=b:c\nd:e=f\ng = h = i\n", "",
       {{"S", "a", "b:c", ""}, {"S", "d", "e=f", ""}, {"S", "g", "h = i", ""}}},
      {"inline comments", "[S]\na=12.5 ;note\nb=12.5;note\nc=x\t; y ; z\nd=;x\ne= ;x\nf=a;b ;c\n", "",
       {{"S", "a", "12.5", ""},
        {"S", "b", "12.5;note", ""},
        {"S", "c", "x", ""},
        {"S", "d", ";x", ""},
        {"S", "e", ";x", ""},
        {"S", "f", "a;b ;c", ""}}},
      {"comment lines", "# a\n; b\n\n   \nREM c\n[S]\nrem\nRem d\nREMARK=1\nrem:x=1\n#k=2\n", "",
       {{"S", "remark", "1", ""}, {"S", "rem", "x=1", ""},
        {"S", "k", "", "No option 'k'"}}},
      {"quotes", "[S]\na=\"\"\nb=\" \"\nc=\"x\"\nd=  \"\"  \n", "",
       {{"S", "a", "", ""}, {"S", "b", "\" \"", ""}, {"S", "c", "\"x\"", ""}, {"S", "d", "", ""}}},
      {"continuation lines", "[S]\nk=a\n  b\n\n   \n# note\n\tc ;x\nl=\n  d\n", "",
       {{"S", "k", "a\nb\nc ;x", ""}, {"S", "l", "\nd", ""}}},
      {"later key and repeated section win", "[S]\nk=1\n[T]\nk=2\n[S]\nk=3\nj=4\n", "",
       {{"S", "k", "3", ""}, {"S", "j", "4", ""}, {"T", "k", "2", ""}}},
      {"header with trailing text", "[S] trailing ] text\nk=1\n", "", {{"S", "k", "1", ""}}},
      {"DEFAULT inheritance", "[DEFAULT]\nx=1\ny=2\n[S]\ny=3\n[T]\n", "",
       {{"S", "x", "1", ""}, {"S", "y", "3", ""}, {"T", "y", "2", ""}, {"DEFAULT", "y", "2", ""},
        {"U", "x", "", "No section: 'U'"}}},
      {"percent expansion",
       "[DEFAULT]\nbase=/v\n[S]\nfull=%(BASE)s/%(name)s\nname=film %%1\npct=100%%\nbad=100%\nd=%(name)d\n"
       "e=%(name)\nf=%()s\nmissing=%(nothing)s\nloop=%(loop)s\n",
       "",
       {{"S", "full", "/v/film %1", ""},
        {"S", "pct", "100%", ""},
        {"S", "bad", "", "'%' must be followed by '%' or '(', found: '%'"},
        {"S", "d", "", "bad interpolation variable reference"},
        {"S", "e", "", "bad interpolation variable reference"},
        {"S", "f", "", "bad interpolation variable reference"},
        {"S", "missing", "", "Bad value substitution"},
        {"S", "loop", "", "too deeply recursive"}}},
      {"ten levels of references and no more",
       "[S]\nk1=%(k2)s\nk2=%(k3)s\nk3=%(k4)s\nk4=%(k5)s\nk5=%(k6)s\nk6=%(k7)s\nk7=%(k8)s\nk8=%(k9)s\n"
       "k9=%(k10)s\nk10=end%%\nj=%(k1)s\n",
       "",
       {{"S", "k1", "end%", ""}, {"S", "j", "", "too deeply recursive"}}},
      {"references that explode", exploding_references(), "",
       {{"S", "k0", "", "Value interpolation too large"}, {"S", "k8", std::string(20, 'x'), ""}}},
      {"malformed lines", "[S]\nnovalue\n=x\n  y\nk=1\n\x01\xe4\r\n", 
       "File contains parsing errors: NAME\n\t[line  2]: 'novalue'\n\t[line  3]: '=x'\n\t[line  4]: '  y'"
       "\n\t[line  6]: '\\x01\xe4\\r'",
       {{"S", "k", "1", ""}}},
      {"line before the first header", "\n# note\nk=1\n[S]\nx=2\n",
       "File contains no section headers.\nfile: NAME, line: 3\n'k=1'",
       {{"S", "x", "", "No section: 'S'"}}},
      {"indented line before the first header", "  k=1\n[S]\n", "File contains no section headers.\nfile: NAME, line: 1\n'  k=1'",
       {{"S", "k", "", "No section: 'S'"}}},
  };
  return cases;
}

TEST(IniReader, ReadsByTheCutlistRules) {
  for (const IniCase& c : ini_cases()) {
    SCOPED_TRACE(c.name);
    // A new reader for each case, so sections and defaults of an earlier text cannot answer a
    // later fetch.
    IniReader ini;
    Status read = ini.read_text(c.text, "NAME");
    EXPECT_EQ(read.error, c.read_error);
    for (const Fetch& fetch : c.fetches) {
      SCOPED_TRACE(fetch.section + "/" + fetch.key);
      Result<std::string> value = ini.get(fetch.section, fetch.key);
      if (fetch.error.empty()) {
        EXPECT_EQ(value.error, "");
        // The fallback turns a missing value into an ordinary mismatch, where dereferencing an
        // empty optional would be undefined.
        EXPECT_EQ(value.value.value_or("<none>"), fetch.value);
      } else {
        EXPECT_FALSE(value.has_value());
        EXPECT_NE(value.error.find(fetch.error), std::string::npos) << value.error;
      }
    }
  }
}

TEST(IniReader, SeesKeysOfDefaultOnlyInExistingSections) {
  IniReader ini;
  ASSERT_TRUE(ini.read_text("[DEFAULT]\nStartFrame=1\n[Cut0]\nDurationFrames=2\n", "x"));
  EXPECT_TRUE(ini.has_option("Cut0", "startframe"));
  EXPECT_TRUE(ini.has_option("Cut0", "DurationFrames"));
  // StartFrame stands in [DEFAULT], yet Cut1 has no header of its own, so the default does not
  // count for it.
  EXPECT_FALSE(ini.has_option("Cut1", "StartFrame"));
  // "Start" is only the beginning of StartFrame; names must match whole, apart from case.
  EXPECT_FALSE(ini.has_option("Cut0", "Start"));
  EXPECT_TRUE(ini.has_section("Cut0"));
  // The table fetches y from DEFAULT successfully, but asked as a section it does not exist.
  EXPECT_FALSE(ini.has_section("DEFAULT"));
}

TEST(IniReader, ReadsNumbers) {
  IniReader ini;
  ASSERT_TRUE(ini.read_text("[S]\nwhole=-3\nfrac=4.0\nsecs=1.5e1\nword=abc\n", "x"));
  EXPECT_EQ(ini.get_int("S", "whole").value, -3);
  // 1.5e1 is 15, which a double holds exactly, so plain equality will do.
  EXPECT_EQ(ini.get_float("S", "secs").value, 15.0);
  EXPECT_EQ(ini.get_float("S", "frac").value, 4.0);
  // The same text 4.0 passes as a float just above; an integer must not be taken from it by
  // dropping the fraction.
  EXPECT_EQ(ini.get_int("S", "frac").error, "Not a number: section 'S', option 'frac', value '4.0'");
  EXPECT_EQ(ini.get_float("S", "word").error, "Not a number: section 'S', option 'word', value 'abc'");
  // A missing key keeps the lookup's own message and is not reported as a bad number.
  EXPECT_EQ(ini.get_int("S", "none").error, "No option 'none' in section: 'S'");
}

TEST(IniReader, ReadsFilesAndTakesAMissingFileAsEmpty) {
  test::ScratchDir dir;
  const std::string path = dir / "a.cutlist";
  // One line of over 100000 characters, to catch a reader that cuts lines at a fixed length. The
  // size checked below also shows that the carriage return is not part of the value.
  test::write_file(path, "[General]\r\nNoOfCuts=1\r\nvery_long=" + std::string(100000, 'x') + "\r\n");
  IniReader ini;
  EXPECT_TRUE(ini.read(path));
  EXPECT_EQ(ini.get("General", "NoOfCuts").value, "1");
  EXPECT_EQ(ini.get("General", "very_long").value->size(), 100000u);

  IniReader missing;
  // Success here means only that nothing went wrong, so a caller must ask for a section to learn
  // whether there was any content.
  EXPECT_TRUE(missing.read(dir / "none.cutlist"));
  EXPECT_FALSE(missing.has_section("General"));
  IniReader folder;
  // A path that names a folder is also read without an error.
  EXPECT_TRUE(folder.read(dir.path()));
}

}  // namespace
}  // namespace bw
