#pragma once
// Deleting, renaming and moving files without passing failures on: every
// failure becomes a German message for an optional callback or the terminal.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/result.h"

namespace bw {

using ErrorCallback = std::function<void(const std::string&)>;

void handle_error(const ErrorCallback& error_cb, const std::string& message);
// Deletes a file or a link itself, never a folder.
void remove_file(const std::string& filename, const ErrorCallback& error_cb = {});
// Removes `path` when it is a regular file (after following links; a link goes,
// not its target); folders and missing paths are skipped. False only when the
// system refused the removal.
bool remove_if_file(const std::string& path);
std::string make_unique_filename(const std::string& filename);
// Renames without ever replacing an existing file; returns the name used, or nothing after a reported failure.
std::optional<std::string> rename_file(const std::string& old_filename, const std::string& new_filename,
                                       const ErrorCallback& error_cb = {});

// Renames within one file system, failing with a German message instead of
// replacing anything at `target`.
Status rename_without_replacing(const std::string& source, const std::string& target);

// Moves a file to `target` (replacing a file there), also across file systems:
// copy to a temporary name beside the target, flush, rename into place, then
// delete the source. On failure the source stays and no partial target is left.
Status move_file(const std::string& source, const std::string& target);

// Copies a file to `target`, replacing a file there: the copy is written
// beside the target, flushed and renamed into place, so the target is whole
// or untouched. The source is never changed.
Status copy_file_to(const std::string& source, const std::string& target);

// Writes `text` as the whole content of `path` the same way: whole or not at
// all. The file gets the usual rights (0666 less the umask), for secrets read
// and write for its owner only, for a script rwxr-xr-x.
enum class FileRights { usual, owner_only, program };
Status write_text_file(const std::string& path, const std::string& text, FileRights rights = FileRights::usual);

// The whole content of a file, or a German message.
Result<std::string> read_text_file(const std::string& path);

// Reads up to `size` bytes at `offset` of an open file into `into`, fewer only
// at its end; nothing on a read error.
std::optional<std::size_t> read_at(int fd, std::uint64_t offset, char* into, std::size_t size);

// Whether anything stands at the path: a file, a folder, a link (a dangling one too).
bool anything_at(const std::string& path);

// Tests that follow links: a link to a file counts as a file, a link to a folder as a folder.
bool is_regular_file(const std::string& path);
bool is_folder(const std::string& path);
// Anything at all under that name: a folder, a file, any other kind; a link only when its target exists.
bool path_exists(const std::string& path);

// The names of a folder's entries (hidden ones included, "." and ".." not),
// in the order the file system gives them, or sorted by bytes. A folder that
// cannot be listed throws std::filesystem::filesystem_error.
std::vector<std::string> folder_names(const std::string& folder);
std::vector<std::string> sorted_folder_names(const std::string& folder);

// Makes one folder whose parent exists; an existing folder is fine.
Status make_folder(const std::string& folder);
// Makes a folder and every missing folder above it.
Status make_folders(const std::string& folder);

// Joins a folder and a name with exactly one separator.
std::string join_path(const std::string& folder, const std::string& name);

// Writes a message on its own line of the terminal.
void error_(const std::string& message_text);

// Changes the process's working folder for the life of the guard and changes
// back when it ends, also when the scope is left by an exception. A failed
// change of folder throws std::system_error.
class ChangeDir {
 public:
  explicit ChangeDir(std::string new_path);
  ~ChangeDir() noexcept(false);
  ChangeDir(const ChangeDir&) = delete;
  ChangeDir& operator=(const ChangeDir&) = delete;

  const std::string newPath;
  std::string savedPath;
};

}  // namespace bw
