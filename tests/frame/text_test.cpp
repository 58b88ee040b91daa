/*
 * Checks three ways to make text fit its destination: html_escape for page content, percent_encode
 * for parts of a URL and file_url for local paths, which leaves far more characters as they are.
 */
#include "frame/text.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(Text, HtmlEscapeLeavesOnlyText) {
  EXPECT_EQ(html_escape("Tom & Jerry <b>\"Pilot\"</b> it's"),
            "Tom &amp; Jerry &lt;b&gt;&quot;Pilot&quot;&lt;/b&gt; it&#39;s");
  EXPECT_EQ(html_escape("Übermorgen_24.12.26_20-15"), "Übermorgen_24.12.26_20-15");
  // Text that is already escaped is escaped again, because entities are not recognised as such.
  EXPECT_EQ(html_escape("&amp;"), "&amp;amp;");
}

TEST(Text, PercentEncodeKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(percent_encode("Abend_film-2.0~x"), "Abend_film-2.0~x");
  EXPECT_EQ(percent_encode("a b&c=d?e#f/g\"<'%"), "a%20b%26c%3Dd%3Fe%23f%2Fg%22%3C%27%25");
  // Ü is two bytes in UTF-8, and each is encoded by itself.
  EXPECT_EQ(percent_encode("Übel"), "%C3%9Cbel");
}

TEST(Text, FileUrlEncodesOnlyWhatABrowserWouldReadOtherwise) {
  EXPECT_EQ(file_url("/home/pi/otr"), "file:///home/pi/otr");
  EXPECT_EQ(file_url("/home/pi/Über mich & [1]/a=b;c"), "file:///home/pi/Über mich & [1]/a=b;c");
  EXPECT_EQ(file_url("/srv/otr#1?50%/web"), "file:///srv/otr%231%3F50%25/web");
  EXPECT_EQ(file_url("/a\\b\tc\nd\x7f"), "file:///a%5Cb%09c%0Ad%7F");
}

}  // namespace
}  // namespace bw
