// The room a cut needs, judged against the folders' free space.
#include <gtest/gtest.h>

#include <map>

#include "smartcut/cut_room.h"

namespace bw {
namespace {

constexpr std::uintmax_t MB = 1000 * 1000;

// 1000 pictures of 1 MB: 300 kept, 20 of them re-encoded at three times their share.
TEST(CutRoom, KeptShareAndReencodedPiecesWithTheirMargin) {
  EXPECT_EQ(bytes_for_cut({1000 * MB, 1000, 300, 0}), 300 * MB);
  EXPECT_EQ(bytes_for_cut({1000 * MB, 1000, 300, 20}), 360 * MB);
  // A part past the end keeps no more than the recording holds; unknown pictures give no estimate.
  EXPECT_EQ(bytes_for_cut({1000 * MB, 1000, 5000, 0}), 1000 * MB);
  EXPECT_EQ(bytes_for_cut({1000 * MB, 0, 300, 0}), 0u);
}

FreeSpaceReading disks(std::map<std::string, FreeSpace> folders) {
  return [folders](const std::string& folder) -> std::optional<FreeSpace> {
    const auto found = folders.find(folder);
    if (found == folders.end()) return std::nullopt;
    return found->second;
  };
}

TEST(CutRoom, FoldersOnOneFileSystemShareItsSpace) {
  const std::vector<std::string> folders{"/x/tmp", "/x/cut"};
  // Apart, each folder needs the cut's room by itself.
  EXPECT_TRUE(room_in_folders(folders, 600 * MB, disks({{"/x/tmp", {1, 700 * MB}}, {"/x/cut", {2, 700 * MB}}})));
  EXPECT_EQ(room_in_folders(folders, 600 * MB, disks({{"/x/tmp", {1, 700 * MB}}, {"/x/cut", {2, 300 * MB}}})).error,
            "Im Ordner /x/cut ist nicht genug Platz für den Schnitt: gebraucht etwa 600,0 MB, frei 300,0 MB.");
  // On one file system the pieces and the joined file lie side by side.
  EXPECT_EQ(room_in_folders(folders, 600 * MB, disks({{"/x/tmp", {1, 1100 * MB}}, {"/x/cut", {1, 1100 * MB}}})).error,
            "In den Ordnern /x/tmp und /x/cut (auf einem Dateisystem) ist nicht genug Platz für den Schnitt: "
            "gebraucht etwa 1,2 GB, frei 1,1 GB.");
  // The cut file in the working folder itself: the one folder named once, with the room of both.
  EXPECT_EQ(room_in_folders({"/x/tmp", "/x/tmp"}, 600 * MB, disks({{"/x/tmp", {1, 1100 * MB}}})).error,
            "Im Ordner /x/tmp ist nicht genug Platz für den Schnitt: gebraucht etwa 1,2 GB, frei 1,1 GB.");
  // A folder whose space cannot be read is left to the tools.
  EXPECT_TRUE(room_in_folders(folders, 600 * MB, disks({{"/x/tmp", {1, 700 * MB}}})));
}

}  // namespace
}  // namespace bw
