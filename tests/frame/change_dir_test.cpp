/*
 * Checks that a guard object switches the working folder for its scope and puts the old one back
 * on normal exit and on an exception, and that a failed switch changes nothing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "frame/files.h"
#include "support/support.h"

namespace bw {
namespace {

TEST(ChangeDir, RestoresTheWorkingFolderAlsoAfterAFailure) {
  test::ScratchDir dir;
  const auto before = std::filesystem::current_path();
  {
    ChangeDir guard(dir.path());
    // The scratch path may contain symbolic links, while the current path comes back resolved, so
    // the expected side is resolved too.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path()));
  }
  EXPECT_EQ(std::filesystem::current_path(), before);

  EXPECT_THROW(
      {
        ChangeDir guard(dir.path());
        throw std::logic_error("inside");
      },
      std::logic_error);
  EXPECT_EQ(std::filesystem::current_path(), before);

  EXPECT_THROW(ChangeDir(dir / "missing"), std::system_error);
  EXPECT_EQ(std::filesystem::current_path(), before);
}

}  // namespace
}  // namespace bw
