/*
 * Finds the processor count by asking one source after another, from the most specific to this
 * process down to the kernel's boot log, and stops at the first that answers. The parsers work on
 * text alone, while the reading of files and the running of dmesg stay in the callers. Memory
 * figures take the same two steps, first the read and then the parse. The Cut members at the end
 * only forward to the free functions.
 */
#include "cutting/sysinfo.h"

#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "cutting/cut.h"
#include "frame/files.h"
#include "frame/number_text.h"
#include "frame/process.h"

namespace bw {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Number of set bits in one digit, or -1 for a character that is no hex digit: 'a' is 10, binary
// 1010, so 2.
int hex_digit_bits(char c) {
  int value = 0;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  else
    return -1;
  return __builtin_popcount(static_cast<unsigned>(value));
}

std::optional<int> online_processors() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  if (count < 1) return std::nullopt;
  return static_cast<int>(count);
}

std::optional<std::string> boot_messages() {
  if (auto text = read_text_file("/var/run/dmesg.boot").value) return text;
  SpawnOptions options;
  options.out = Io::pipe;
  const auto captured = run_capture({"dmesg"}, options);
  if (!captured) return std::nullopt;
  return captured->out;
}

}  // namespace

std::optional<int> cpus_in_allowed_mask(const std::string& status_text) {
  // First line that begins "Cpus_allowed:"; white space after the colon may run over line ends.
  std::size_t line_start = 0;
  // The colon keeps out the "Cpus_allowed_list:" line, which holds ranges instead of a mask.
  const std::string key = "Cpus_allowed:";
  // line_start is at most size(), where compare just finds no match; past that it would throw
  // std::out_of_range.
  while (status_text.compare(line_start, key.size(), key) != 0) {
    line_start = status_text.find('\n', line_start);
    if (line_start == std::string::npos) return std::nullopt;
    ++line_start;
  }
  std::size_t pos = line_start + key.size();
  while (pos < status_text.size() && is_space(status_text[pos])) ++pos;
  const std::size_t end = status_text.find('\n', pos);
  std::string mask;
  for (char c : status_text.substr(pos, end == std::string::npos ? std::string::npos : end - pos))
    if (c != ',') mask += c;
  while (!mask.empty() && is_space(mask.back())) mask.pop_back();

  // Bits counted digit by digit: the masks of large machines outgrow any integer.
  int count = 0;
  // "0000000f,ffffffff" has lost its comma by now: one 'f' and eight more give 9 * 4 = 36
  // processors.
  for (char c : mask) {
    const int bits = hex_digit_bits(c);
    if (bits < 0) throw std::runtime_error("Cpus_allowed is no hexadecimal number: " + mask);
    count += bits;
  }
  // Tested apart from the count, because an empty mask would otherwise pass for a mask of zeros
  // and quietly move on to the next source.
  if (mask.empty()) throw std::runtime_error("Cpus_allowed is no hexadecimal number: " + mask);
  if (count == 0) return std::nullopt;
  return count;
}

std::optional<int> cpus_in_cpuinfo(const std::string& cpuinfo_text) {
  int count = 0;
  const std::string entry = "processor\t:";
  for (std::size_t pos = cpuinfo_text.find(entry); pos != std::string::npos;
       pos = cpuinfo_text.find(entry, pos + entry.size()))
    ++count;
  if (count == 0) return std::nullopt;
  return count;
}

// Counts up until a number is absent, so cpu0, cpu1 and cpu3 give 2. The colon stops "cpu1" from
// matching "cpu10:".
std::optional<int> cpus_in_boot_messages(const std::string& dmesg_text) {
  int count = 0;
  while (dmesg_text.find("\ncpu" + std::to_string(count) + ":") != std::string::npos) ++count;
  if (count == 0) return std::nullopt;
  return count;
}

int available_cpu_count() {
  // The mask comes first because it respects a processor affinity set for this process, which the
  // later sources do not. A malformed mask throws out of here instead of falling through.
  if (const auto status = read_text_file("/proc/self/status"))
    if (const auto count = cpus_in_allowed_mask(*status)) return *count;
  if (const auto count = online_processors()) return *count;
  if (const auto cpuinfo = read_text_file("/proc/cpuinfo"))
    if (const auto count = cpus_in_cpuinfo(*cpuinfo)) return *count;
  if (const auto messages = boot_messages())
    if (const auto count = cpus_in_boot_messages(*messages)) return *count;
  throw std::runtime_error("Can not determine number of CPUs on this system");
}

std::map<std::string, std::int64_t> parse_meminfo(const std::string& text) {
  std::map<std::string, std::int64_t> figures;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, number;
    fields >> name >> number;
    const auto value = parse_whole(number);
    // An empty line fails here too, which also keeps name.size() - 1 below from wrapping around.
    if (name.empty() || !value) throw std::runtime_error("unreadable memory report line: " + line);
    // Drops the last character of the name, the colon: "MemFree:  1234 kB" becomes MemFree = 1234.
    // The unit is not read, and a repeated name keeps its last figure.
    figures[name.substr(0, name.size() - 1)] = *value;
  }
  return figures;
}

std::map<std::string, std::int64_t> meminfo() {
  const auto text = read_text_file("/proc/meminfo");
  if (!text) return {};
  return parse_meminfo(*text);
}

// The bw:: is needed: inside the member the bare name would find the member itself and recurse
// without end.
int Cut::available_cpu_count() const { return bw::available_cpu_count(); }

std::map<std::string, std::int64_t> Cut::meminfo() const { return bw::meminfo(); }

}  // namespace bw
