/*
 * Guards the wording of the built-in text templates and the way their placeholders are filled. One
 * test counts lines and placeholders, others compare the short templates word for word and
 * spot-check the long menu source by line, and the last two run fill_template and replace_every.
 * The helpers lines and split_lines are near opposites: one builds an expected text from its
 * lines, the other cuts a template into them. Adding or removing a template line means changing
 * the counts here as well.
 */
#include "frame/templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using Counts = std::vector<std::pair<std::string, int>>;

// Joins the pieces with line feeds; the flag decides about the one after the last piece. With
// false, a and b give a, line feed, b; with true, one more line feed follows.
std::string lines(const std::vector<std::string>& each, bool final_line_feed = true) {
  std::string text;
  for (std::size_t i = 0; i < each.size(); ++i) text += each[i] + (i + 1 < each.size() || final_line_feed ? "\n" : "");
  return text;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  for (auto at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', start)) {
    result.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  // Text after the last line feed counts as a line of its own, but an empty rest does not, so a
  // final line feed makes no difference to the count.
  if (start < text.size()) result.emplace_back(text.substr(start));
  return result;
}

// Placeholders in the order of their first occurrence, with how often each stands.
Counts placeholders(std::string_view text) {
  Counts counts;
  const std::string copy(text);
  // A match takes both its dollar signs, so $openin$$otrpath$ counts as two placeholders although
  // no character stands between them.
  const std::regex name(R"(\$[A-Za-z]+\$)");
  for (auto it = std::sregex_iterator(copy.begin(), copy.end(), name); it != std::sregex_iterator(); ++it) {
    // A linear search over the vector keeps the order of first occurrence, which a sorted map
    // would lose; the comparison with the expected lists depends on that order.
    auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == it->str(); });
    if (found == counts.end())
      counts.emplace_back(it->str(), 1);
    else
      ++found->second;
  }
  return counts;
}

struct Shape {
  const char* name;
  std::string_view text;
  std::size_t line_count;  // lines, the last one counted even without its line feed
  bool ends_with_line_feed;
  Counts expected;
};

TEST(Template, ShapesAndPlaceholders) {
  using bw::Template;
  const std::vector<Shape> shapes = {
      {"cutlist", Template::cutlist, 28, true,
       {{"$fps$", 1}, {"$dar$", 1}, {"$cutnumber$", 1}, {"$filename$", 1}, {"$size$", 1}, {"$cuts$", 1},
        {"$author$", 1}, {"$rating$", 1}, {"$comment$", 1}}},
      {"search_page", Template::search_page, 15, true, {{"$style$", 1}, {"$FRED$", 1}, {"$links$", 1}}},
      {"indextxt", Template::indextxt, 68, true,
       {{"$mode$", 1}, {"$otrpath$", 13}, {"$color$", 1}, {"$zoom$", 1}, {"$otrcmd$", 6}, {"$fred$", 4},
        {"$openin$", 5}, {"$css$", 1}, {"$player$", 1}, {"$preset$", 1}, {"$format$", 1}, {"$startpage$", 1}}},
      {"helphtml", Template::helphtml, 30, true, {{"$css$", 1}, {"$otrpath$", 2}}},
      {"searchclhtml", Template::searchclhtml, 16, true, {{"$otrpath$", 1}, {"$css$", 1}}},
      {"livetvhtml", Template::livetvhtml, 100, true, {{"$css$", 1}}},
      {"ytdlmthtml", Template::ytdlmthtml, 31, true,
       {{"$css$", 1}, {"$otrpath$", 1}, {"$ytdloptions$", 1}, {"$optionlist$", 1}}},
      {"ytdlmtsh", Template::ytdlmtsh, 5, true, {{"$otrpath$", 1}}},
      {"webguidesktop", Template::webguidesktop, 10, false, {{"$otrpath$", 1}}},
  };
  for (const auto& shape : shapes) {
    EXPECT_EQ(split_lines(shape.text).size(), shape.line_count) << shape.name;
    EXPECT_EQ(shape.text.back() == '\n', shape.ends_with_line_feed) << shape.name;
    EXPECT_EQ(shape.text.find_first_of("\r\t"), std::string_view::npos) << shape.name;
    EXPECT_EQ(placeholders(shape.text), shape.expected) << shape.name;
  }
  EXPECT_EQ(Template::cutlist.size(), 613u);
}

TEST(Template, ShortTextsWordForWord) {
  using bw::Template;
  EXPECT_EQ(Template::cutlist,
            lines({"[General]", "Application=bramwelder", "Version=1.2.1", "FramesPerSecond=$fps$",
                   "DisplayAspectRatio=$dar$", "IntendedCutApplicationName=VirtualDub",
                   "IntendedCutApplication=VirtualDub.exe", "VDUseSmartRendering=1",
                   "comment1=The following parts of the movie will be kept, the rest will be cut out.",
                   "comment2=All values are given in seconds.", "NoOfCuts=$cutnumber$", "ApplyToFile=$filename$",
                   "OriginalFileSizeBytes=$size$", "", "$cuts$", "[Info]", "Author=$author$",
                   "RatingByAuthor=$rating$", "EPGError=0", "ActualContent=", "MissingBeginning=0",
                   "MissingEnding=0", "MissingVideo=0", "MissingAudio=0", "OtherError=0", "OtherErrorDescription=",
                   "SuggestedMovieName=", "UserComment=$comment$"}));
  // The two raw strings at the start have no comma between them and join into one element, so the
  // list has 15 lines, as in the shape table above.
  EXPECT_EQ(Template::search_page,
            lines({R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN" )"
                   R"("http://www.w3.org/TR/html4/loose.dtd">)",
                   R"(<html><head><meta content="text/html; charset=UTF-8" http-equiv="content-type">)",
                   R"(<meta http-equiv="cache-control" content="max-age=0" />)",
                   R"(<meta http-equiv="cache-control" content="no-cache" />)",
                   R"(<meta http-equiv="expires" content="0" />)",
                   R"(<meta http-equiv="expires" content="Tue, 01 Jan 1980 1:00:00 GMT" />)",
                   R"(<meta http-equiv="pragma" content="no-cache" />)", "<title>Cutlist-Suche</title>", "$style$",
                   "</head>", "<body>", "<h4>Suche Cutlists$FRED$</h4>", "$links$", "<br>", "</body></html>"}));
  EXPECT_EQ(Template::ytdlmtsh, lines({"#!/bin/sh", "cd $otrpath$/mediathek || exit 1", R"(youtube-dl "$@")",
                                       R"(echo "Mit Return-Taste beenden ")", "read text"}));
  EXPECT_EQ(Template::webguidesktop,
            lines({"[Desktop Entry]", "Name=Bram-Welder-Kit-WebGui", "Comment=Decode and Cut OTR-TV-Videos",
                   "GenericName=", "Exec=brovik -_CZJLEFHQI5 file://$otrpath$/web/index.html", "Terminal=false",
                   "X-MultipleArgs=false", "Type=Application", "Icon=vellumpane.png", "Categories=AudioVideo;"},
                  false));
}

TEST(Template, MenuSourceMarkers) {
  const auto menu = split_lines(bw::Template::indextxt);
  // Stops here when the count is off, since the fixed indexes below could otherwise read past the
  // end.
  ASSERT_EQ(menu.size(), 68u);
  EXPECT_EQ(menu[0], "#!mode=$mode$");
  EXPECT_EQ(menu[15], "Dekodieren=$otrpath$/scripts/bramweldercmd.sh decode");
  EXPECT_EQ(menu[37], "Ungeschnittene=$openin$$otrpath$/decoded");
  EXPECT_EQ(menu[45], "Mülleimer=$openin$$otrpath$/trash");
  EXPECT_EQ(menu[58], "Server starten=bgstart_ytdl_server.sh -s=$css$$player$$preset$$format$");
  EXPECT_EQ(menu[67], "=file://$startpage$");
  // "@" marks exactly lines 29 to 36, "))" exactly the three outside pages.
  for (std::size_t i = 0; i < menu.size(); ++i) {
    EXPECT_EQ(menu[i].find('@') != std::string::npos, i >= 28 && i <= 35) << i + 1;
    EXPECT_EQ(menu[i].find("))") != std::string::npos, i == 11 || i == 13 || i == 50) << i + 1;
    if (i >= 28 && i <= 35) {
      EXPECT_EQ(menu[i][0], '@');
    }
  }
}

TEST(FillTemplate, ReplacesInTheGivenOrderWithoutRescanningItsOwnValue) {
  struct Case {
    std::string text;
    bw::Filling filling;
    std::string expected;
  };
  // Pairs are applied one after the other, each over the whole text. In the first case $a$ $b$
  // turns into $b$ $b$ and then x x; in the second $b$ is done first, so the $b$ that $a$ brings
  // in later stays.
  const std::vector<Case> cases = {
      {"$a$ $b$", {{"$a$", "$b$"}, {"$b$", "x"}}, "x x"},      // a later placeholder in a value is filled
      {"$a$ $b$", {{"$b$", "x"}, {"$a$", "$b$"}}, "$b$ x"},    // an earlier one stays
      {"$a$$a$", {{"$a$", "$a$$a$"}}, "$a$$a$$a$$a$"},           // no rescan of what was just put in
      {"$a$ $A$ $c$ $", {{"$a$", "ä"}}, "ä $A$ $c$ $"},         // case counts, others stay
      {"$a$", {{"$a$", "<&\"'>"}}, "<&\"'>"},                   // no escaping
  };
  for (const auto& c : cases) EXPECT_EQ(bw::fill_template(c.text, c.filling), c.expected) << c.text;
  // The search goes on behind the inserted text, so three letters become six. Starting again at
  // the insertion would not end.
  EXPECT_EQ(bw::replace_every("aaa", "a", "aa"), "aaaaaa");
}

TEST(FillTemplate, AdjacentPlaceholdersAndAllPlacesAtOnce) {
  // Values bring their own spacing because adjacent placeholders have none: the file manager ends
  // in a space, the three options begin with one, and $css$ follows -s= directly. $fred$ gets no
  // value and stays in the text, which the check of the upload line relies on.
  const std::string menu = bw::fill_template(
      bw::Template::indextxt, {{"$otrpath$", "/b"}, {"$css$", "player2.css"}, {"$player$", " -a=vlc"},
                               {"$preset$", " -t=best"}, {"$format$", " -f=mp4"}, {"$openin$", "pcmanfm "}});
  EXPECT_EQ(menu.find("$otrpath$"), std::string::npos);
  EXPECT_NE(menu.find("\nUngeschnittene=pcmanfm /b/decoded\n"), std::string::npos);
  EXPECT_NE(menu.find("\nServer starten=bgstart_ytdl_server.sh -s=player2.css -a=vlc -t=best -f=mp4\n"),
            std::string::npos);
  EXPECT_NE(menu.find("\n@Cutlists hochladen=$fred$#!/profile\n"), std::string::npos);

  EXPECT_NE(bw::fill_template(bw::Template::ytdlmtsh, {{"$otrpath$", "/b"}}).find("\nyoutube-dl \"$@\"\n"),
            std::string::npos);
  const std::string desktop = bw::fill_template(bw::Template::webguidesktop, {{"$otrpath$", "/b"}});
  EXPECT_TRUE(desktop.ends_with("\nCategories=AudioVideo;"));
  EXPECT_NE(desktop.find("Exec=brovik -_CZJLEFHQI5 file:///b/web/index.html\n"), std::string::npos);
}

}  // namespace
