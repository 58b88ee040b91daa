#include "cutting/probe/loudness.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "frame/process.h"
#include "frame/settings.h"
#include "support/support.h"

namespace bw {
namespace {

const char* const NOT_MEASURED = "Volume konnte nicht bestimmt werden.";

TEST(NormVolumeFromOutput, LastValueDecides) {
  struct Case {
    const char* output;
    const char* norm_vol;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"-70.000000\n-25.300000\n-18.500000\n", "-4.5dB", ""},
      {"-30.2\n", "7.2dB", ""},
      {"-20.0\n", "-3.0dB", ""},
      {"-25.0\n\n   \n-21.072  \r\n\n", "-1.928dB", ""},
      {"-21.5\r-22.5", "-0.5dB", ""},
      {"-23.000000\n", "1.0", NOT_MEASURED},
      {"", "1.0", NOT_MEASURED},
      // ebur128 gives -70 when it measured nothing: no 47 dB boost.
      {"-70.000000\n-70.000000\n\n", "1.0", NOT_MEASURED},
      {"-20.0\n-70.000000\n", "1.0", NOT_MEASURED},
  };
  for (const auto& c : cases) {
    const auto result = norm_volume_from_output(c.output);
    EXPECT_EQ(result.norm_vol, c.norm_vol) << c.output;
    EXPECT_EQ(result.error, c.error) << c.output;
  }
}

TEST(FiltergraphFilename, QuotesTheOptionThenEscapesTheGraph) {
  EXPECT_EQ(filtergraph_filename("/a/b.ac3"), "\\'/a/b.ac3\\'");
  // A relative name is not taken for a protocol ("Tatort:").
  EXPECT_EQ(filtergraph_filename("Tatort: x,y.ac3"), "\\'./Tatort: x\\,y.ac3\\'");
  EXPECT_EQ(filtergraph_filename("/a'b"), "\\'/a\\'\\\\\\'\\'b\\'");
}

}  // namespace
}  // namespace bw
