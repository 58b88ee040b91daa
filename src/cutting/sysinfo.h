#pragma once
// What the machine offers a cut: usable processors and the kernel's memory figures.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace bw {

// Usable processors, at least 1. Throws std::runtime_error
// "Can not determine number of CPUs on this system" when no source tells.
int available_cpu_count();

// Kernel memory figures by name ("MemFree" -> kB). An unreadable report gives an empty map.
std::map<std::string, std::int64_t> meminfo();

// The sources of available_cpu_count, each on the text it reads; nothing
// means "try the next source".
// Set bits of the Cpus_allowed mask of /proc/self/status; throws
// std::runtime_error when the mask is no hexadecimal number.
std::optional<int> cpus_in_allowed_mask(const std::string& status_text);
// "processor\t:" entries of /proc/cpuinfo.
std::optional<int> cpus_in_cpuinfo(const std::string& cpuinfo_text);
// "cpu0:", "cpu1:", ... entries at line starts of the boot messages.
std::optional<int> cpus_in_boot_messages(const std::string& dmesg_text);

// The memory map from the text of /proc/meminfo; throws std::runtime_error
// on a line without a whole number as its second field.
std::map<std::string, std::int64_t> parse_meminfo(const std::string& text);

}  // namespace bw
