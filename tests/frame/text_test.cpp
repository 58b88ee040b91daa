#include "frame/text.h"

#include <gtest/gtest.h>

#include <cerrno>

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

// bramwelder's own messages give the reason in German; the rest stays the system's text.
TEST(Text, SystemReasonIsGermanForTheCommonErrors) {
  const std::pair<int, const char*> german[] = {
      {ENOENT, "Datei oder Ordner nicht vorhanden"},
      {EACCES, "Keine Berechtigung"},
      {EPERM, "Vorgang nicht erlaubt"},
      {EROFS, "Das Dateisystem ist schreibgeschützt"},
      {ENOSPC, "Kein Platz mehr auf dem Datenträger"},
      {EDQUOT, "Speicherkontingent überschritten"},
      {EEXIST, "Datei oder Ordner besteht bereits"},
      {ENOTDIR, "Ist kein Ordner"},
      {EISDIR, "Ist ein Ordner"},
      {EXDEV, "Liegt auf einem anderen Dateisystem"},
      {ENOTEMPTY, "Ordner ist nicht leer"},
      {EBUSY, "Wird gerade benutzt"},
      {EIO, "Ein-/Ausgabefehler des Datenträgers"},
      {EMFILE, "Zu viele offene Dateien"},
      {ENFILE, "Zu viele offene Dateien im System"},
      {ENAMETOOLONG, "Dateiname zu lang"},
      {ELOOP, "Zu viele Ebenen symbolischer Links"},
      {ETXTBSY, "Datei wird gerade als Programm ausgeführt"},
      {ENOMEM, "Nicht genug Arbeitsspeicher"},
  };
  for (const auto& [number, text] : german) EXPECT_EQ(system_reason(number), text) << number;
  EXPECT_EQ(system_reason(EPIPE), error_text(EPIPE));
  EXPECT_EQ(system_reason(EPIPE), "Broken pipe");
  // The form some Parts' messages keep stays the system's.
  EXPECT_EQ(errno_description(EROFS), "[Errno 30] Read-only file system");
}

}  // namespace
}  // namespace bw
