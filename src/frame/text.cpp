#include "frame/text.h"

#include <cerrno>
#include <cstring>

namespace bw {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view BLANKS = " \t\n\r\v\f";
  const std::size_t first = text.find_first_not_of(BLANKS);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

NameParts split_extension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t component = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // A dot in a folder name does not count: in "a.b/c" the dot is at 1, the last component starts
  // at 4.
  if (dot == std::string::npos || dot < component) return {path, {}};
  // For "x/..rc" the last dot is at 3 and the first other character at 4, so there is no
  // extension; ".." yields npos and ends here too.
  if (path.find_first_not_of('.', component) >= dot) return {path, {}};
  return {path.substr(0, dot), path.substr(dot)};
}

std::string_view without_byte_order_mark(std::string_view text) {
  constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  return text;
}

std::string replace_every(std::string text, std::string_view marker, std::string_view value) {
  // An empty marker matches everywhere, so the loop below would never end.
  if (marker.empty()) return text;
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
    text.replace(at, marker.size(), value);
  return text;
}

std::string html_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

namespace {

// `text` with every byte for which `keep` is false written as "%XX".
template <typename Keep>
std::string percent_encode_unless(std::string_view text, Keep&& keep) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    // Plain char may be negative, which would make the table index below negative; 0xFC must give
    // 15 and 12, "%FC".
    const auto byte = static_cast<unsigned char>(c);
    if (keep(c)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += hex[byte >> 4];
      encoded += hex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace

std::string percent_encode(std::string_view text) {
  return percent_encode_unless(text, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
  });
}

std::string file_url(std::string_view path) {
  return "file://" + percent_encode_unless(path, [](char c) {
           // Unsigned, so that UTF-8 bytes from 0x80 up pass the test and stay unencoded.
           const auto byte = static_cast<unsigned char>(c);
           return byte >= 0x20 && byte != 0x7F && c != '%' && c != '#' && c != '?' && c != '\\';
         });
}

std::string error_text(int errnum) {
  // Returns null for an unknown number, hence the fallback.
  const char* text = strerrordesc_np(errnum);
  return text ? text : "Unknown error " + std::to_string(errnum);
}

std::string errno_description(int errnum) { return "[Errno " + std::to_string(errnum) + "] " + error_text(errnum); }

std::string system_reason(int errnum) {
  switch (errnum) {
    case ENOENT: return "Datei oder Ordner nicht vorhanden";
    case EACCES: return "Keine Berechtigung";
    case EPERM: return "Vorgang nicht erlaubt";
    case EROFS: return "Das Dateisystem ist schreibgeschützt";
    case ENOSPC: return "Kein Platz mehr auf dem Datenträger";
    case EDQUOT: return "Speicherkontingent überschritten";
    case EEXIST: return "Datei oder Ordner besteht bereits";
    case ENOTDIR: return "Ist kein Ordner";
    case EISDIR: return "Ist ein Ordner";
    case EXDEV: return "Liegt auf einem anderen Dateisystem";
    case ENOTEMPTY: return "Ordner ist nicht leer";
    case EBUSY: return "Wird gerade benutzt";
    case EIO: return "Ein-/Ausgabefehler des Datenträgers";
    case EMFILE: return "Zu viele offene Dateien";
    case ENFILE: return "Zu viele offene Dateien im System";
    case ENAMETOOLONG: return "Dateiname zu lang";
    case ELOOP: return "Zu viele Ebenen symbolischer Links";
    case ETXTBSY: return "Datei wird gerade als Programm ausgeführt";
    case ENOMEM: return "Nicht genug Arbeitsspeicher";
    case EFBIG: return "Datei zu groß";
    case EINVAL: return "Ungültiges Argument";
    default: return error_text(errnum);
  }
}

}  // namespace bw
