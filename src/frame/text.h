#pragma once
// Small text helpers on names and paths that several subsystems share.
#include <string>
#include <string_view>

namespace bw {

// `text` without the white space (blanks, tabs, line ends) around it.
std::string_view trimmed(std::string_view text);

// "a/b.tar.gz" splits into "a/b.tar" and ".gz". The extension starts at the
// last dot of the last path component, unless only dots stand before it
// there (".hidden" has none); it keeps its dot and may be empty.
struct NameParts {
  std::string root;
  std::string extension;
};
NameParts split_extension(const std::string& path);

inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// `text` without the UTF-8 byte-order mark that Windows editors put at the start of a file.
std::string_view without_byte_order_mark(std::string_view text);

// Puts `value` in place of every occurrence of `marker`; the inserted value
// is not searched again by this same replacement.
std::string replace_every(std::string text, std::string_view marker, std::string_view value);

// Text for HTML: "&", "<", ">", '"' and "'" become character references,
// so the result is plain text both between tags and inside a quoted attribute.
std::string html_escape(std::string_view text);
// Text for a POSIX shell as one word: between single quotes, each single
// quote inside written as '\'' ("it's" becomes 'it'\''s').
std::string shell_quote(std::string_view text);
// Text for a URL: every byte but letters, digits and "-._~" becomes "%XX"
// (upper-case hex digits), a blank "%20".
std::string percent_encode(std::string_view text);
// The file:// address of an absolute path. Only what a browser would read
// otherwise is encoded: "%", "#" (fragment), "?" (query), a backslash (read
// as "/") and control characters; every other byte stands as it is.
std::string file_url(std::string_view path);

// The system's text for an error number ("No such file or directory"),
// always in English, and the "[Errno N] <text>" form shown to the user.
std::string error_text(int errnum);
std::string errno_description(int errnum);
// The reason for bramwelder's own messages: German for the errors a user
// meets with files and folders, error_text for the rest.
std::string system_reason(int errnum);

}  // namespace bw
