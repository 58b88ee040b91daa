#include "smartcut/cut_room.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>

#include "frame/number_text.h"

namespace bw {

namespace {

constexpr std::uintmax_t MEGABYTE = 1000 * 1000;
constexpr std::uintmax_t GIGABYTE = 1000 * MEGABYTE;

struct FileSystemNeed {
  std::vector<std::string> folders;
  FreeSpace space;
  std::uintmax_t needed = 0;
};

std::string folder_names(const std::vector<std::string>& folders) {
  if (folders.size() == 1) return "Im Ordner " + folders.front();
  std::string names;
  for (std::size_t i = 0; i < folders.size(); ++i)
    names += (i == 0 ? "" : i + 1 == folders.size() ? " und " : ", ") + folders[i];
  return "In den Ordnern " + names + " (auf einem Dateisystem)";
}

}  // namespace

std::uintmax_t bytes_for_cut(const CutSize& size) {
  if (size.pictures <= 0) return 0;
  const double per_picture = static_cast<double>(size.recording_bytes) / static_cast<double>(size.pictures);
  const long kept = std::clamp(size.kept_pictures, 0L, size.pictures);
  const double encoded = static_cast<double>(std::max(size.encoded_pictures, 0L)) * ENCODED_PICTURE_MARGIN;
  return static_cast<std::uintmax_t>(per_picture * (static_cast<double>(kept) + encoded));
}

std::optional<FreeSpace> free_space(const std::string& folder) {
  struct stat st {};
  struct statvfs vfs {};
  if (::stat(folder.c_str(), &st) != 0 || ::statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
  return FreeSpace{static_cast<std::uintmax_t>(st.st_dev),
                   static_cast<std::uintmax_t>(vfs.f_bavail) * static_cast<std::uintmax_t>(vfs.f_frsize)};
}

Status room_in_folders(const std::vector<std::string>& folders, std::uintmax_t needed,
                       const FreeSpaceReading& reading) {
  std::vector<FileSystemNeed> needs;
  for (const std::string& folder : folders) {
    const std::optional<FreeSpace> space = reading(folder);
    if (!space) continue;
    auto same = std::find_if(needs.begin(), needs.end(),
                             [&space](const FileSystemNeed& need) { return need.space.device == space->device; });
    if (same == needs.end()) same = needs.insert(needs.end(), FileSystemNeed{{}, *space, 0});
    // The same folder twice (the cut file in the working folder) is named once.
    if (std::find(same->folders.begin(), same->folders.end(), folder) == same->folders.end())
      same->folders.push_back(folder);
    same->needed += needed;
  }
  for (const FileSystemNeed& need : needs) {
    if (need.space.free_bytes >= need.needed) continue;
    return Status::fail(folder_names(need.folders) + " ist nicht genug Platz für den Schnitt: gebraucht etwa " +
                        size_text(need.needed, need.needed) + ", frei " + size_text(need.space.free_bytes, need.needed) +
                        ".");
  }
  return Status::ok();
}

std::string size_text(std::uintmax_t bytes, std::uintmax_t scale) {
  const bool in_gigabytes = scale >= GIGABYTE;
  const std::uintmax_t unit = in_gigabytes ? GIGABYTE : MEGABYTE;
  return german_number_text(static_cast<double>(bytes) / static_cast<double>(unit), 1) +
         (in_gigabytes ? " GB" : " MB");
}

}  // namespace bw
