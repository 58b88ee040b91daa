// What a run of the real binary tells before it cuts.
#include <gtest/gtest.h>

#include <string>

#include "support/cutlists.h"
#include "support/recordings.h"
#include "support/support.h"

namespace bw {
namespace {

using test::TestHome;

// The notices stand in the run's output before the cut's success.
void expect_notices_before_success(const std::string& out, const std::string& notices) {
  const auto at = out.find(notices);
  ASSERT_NE(at, std::string::npos) << out;
  const auto success = out.find("Erfolgreich");
  ASSERT_NE(success, std::string::npos) << out;
  EXPECT_LT(at, success);
}

// Key frames every 2 s: the first part begins on one and is copied; the second
// lies between two, the third begins on one and ends before the next: both are
// re-encoded whole, for their own reasons, which the user learns before the cut.
TEST(CutNotice, PartsReencodedWholeAreNamedBeforeTheCut) {
  TestHome home;
  const std::string recording = "Film_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4";
  test::make_tv_recording(home.uncut(recording), "aac", "mp4");
  test::write_file(home.uncut(recording + ".cutlist"),
                   test::cutlist_text(recording, {{2.0, 3.0}, {6.4, 1.2}, {8.0, 1.0}}));

  const auto result = home.run({"cut", recording});
  const std::string notices =
      "Hinweis: Teil 2 wird ganz neu kodiert; das dauert länger (er enthält keinen Keyframe, ab dem sich das Video "
      "unverändert kopieren lässt).\n"
      "Hinweis: Teil 3 wird ganz neu kodiert; das dauert länger (er endet vor dem nächsten Keyframe, und unverändert "
      "kopieren lässt sich das Video nur bis zu einem Keyframe).\n";
  expect_notices_before_success(result.out, notices);
  EXPECT_EQ(result.out.find("Teil 1 wird"), std::string::npos) << result.out;
}

// Periodic intra refresh: recovery points every 4 s, the first picture the only
// IDR one. No part is copied; those that hold a recovery point say why, and
// that the cut takes longer; the cut is right all the same.
TEST(CutNotice, PartsOfAnIntraRefreshRecordingSayWhyTheyAreReencoded) {
  TestHome home;
  const std::string recording = "Welle_24.01.01_20-15_ard_90_TVOON_DE.mpg.mp4";
  test::make_intra_refresh_recording(home.uncut(recording));
  test::write_file(home.uncut(recording + ".cutlist"),
                   test::cutlist_text(recording, {{2.4, 6.8}, {11.2, 6.0}, {20.4, 2.8}}));

  const auto result = home.run({"cut", recording});
  const std::string refreshed =
      " wird ganz neu kodiert; das dauert länger (die Aufnahme frischt ihre Bilder fortlaufend auf, Intra-Refresh: an "
      "ihren Keyframes sind die Bilder erst einige Bilder später vollständig, dort lässt sich das Video nicht "
      "unverändert kopieren; jedes Stück wird ab dem letzten vollständigen Keyframe davor dekodiert).\n";
  const std::string notices =
      "Hinweis: Teil 1" + refreshed + "Hinweis: Teil 2" + refreshed +
      "Hinweis: Teil 3 wird ganz neu kodiert; das dauert länger (er enthält keinen Keyframe, ab dem sich das Video "
      "unverändert kopieren lässt).\n";
  expect_notices_before_success(result.out, notices);
}

}  // namespace
}  // namespace bw
