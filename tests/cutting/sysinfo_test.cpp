/*
 * Checks processor counts and memory figures taken from Linux system texts. The parsers get
 * prepared texts, where a missing entry gives no value and a malformed one throws, and the last
 * step of the memory test and the whole machine test read the running system, where only bounds
 * can be expected.
 */
#include "cutting/sysinfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "cutting/cut.h"
#include "frame/settings.h"

namespace bw {
namespace {

// Each set bit is one allowed processor and commas only separate groups: A5 is 1010 0101, so 4. A
// mask of zero gives no value instead of 0, since no process can run on zero processors.
TEST(CpusInAllowedMask, CountsTheMaskBits) {
  struct Case {
    const char* status;
    std::optional<int> expected;
  };
  // Two groups of 64 digits with four bits each make 512 bits, far more than any built-in integer
  // holds.
  const std::string long_mask = "Cpus_allowed:\t" + std::string(64, 'f') + "," + std::string(64, 'f') + "\n";
  const std::vector<Case> cases = {
      {"Name:\tx\nCpus_allowed:\tf\nCpus_allowed_list:\t0-3\n", 4},
      {"Cpus_allowed:\t00000000,0000000f\n", 4},
      {"Cpus_allowed:\t3\n", 2},
      {"Cpus_allowed:\tA5\n", 4},
      {"Cpus_allowed:\t0\n", std::nullopt},
      {"Name:\tx\nCpus_allowed_list:\t0-3\n", std::nullopt},
      {"Name:\tx Cpus_allowed:\tf\n", std::nullopt},  // not at a line start
  };
  for (const auto& c : cases) EXPECT_EQ(cpus_in_allowed_mask(c.status), c.expected) << c.status;
  // A 512-processor mask does not overflow.
  EXPECT_EQ(cpus_in_allowed_mask(long_mask), 512);
  EXPECT_THROW(cpus_in_allowed_mask("Cpus_allowed:\tffxx\n"), std::runtime_error);
}

// The entry name is matched by case, so the capitalised line does not count as a processor.
TEST(CpusInCpuinfo, CountsLowerCaseEntries) {
  EXPECT_EQ(cpus_in_cpuinfo("processor\t: 0\nprocessor\t: 1\nprocessor\t: 2\nprocessor\t: 3\n"), 4);
  EXPECT_EQ(cpus_in_cpuinfo("Processor\t: ARMv7\n"), std::nullopt);
}

// Counting starts at cpu0 and stops at the first gap, so cpu0 and cpu2 give 1. An entry must
// follow a line feed, which is why cpu0 at the very start of the text is not found.
TEST(CpusInBootMessages, CountsConsecutiveEntriesAfterLineFeeds) {
  EXPECT_EQ(cpus_in_boot_messages("boot\ncpu0: ARM\ncpu1: ARM\n"), 2);
  EXPECT_EQ(cpus_in_boot_messages("boot\ncpu0: ARM\ncpu2: ARM\n"), 1);
  EXPECT_EQ(cpus_in_boot_messages("cpu0: ARM\n"), std::nullopt);
}

TEST(AvailableCpuCount, ThisMachine) {
  const int count = available_cpu_count();
  EXPECT_GE(count, 1);
  // The configured processors are only an upper bound, because the process may be allowed to use
  // fewer of them.
  EXPECT_LE(count, sysconf(_SC_NPROCESSORS_CONF));
  const Config config;
  EXPECT_EQ(Cut(config).available_cpu_count(), count);
}

// Numbers are kept as printed, with or without a unit behind them. A name without a number throws,
// while an empty text is just an empty result.
TEST(Meminfo, ParsesTheKernelReport) {
  const auto figures = parse_meminfo("MemTotal:        3884108 kB\nMemFree:  12 kB\nHugePages_Total:       0\n");
  EXPECT_EQ(figures, (std::map<std::string, std::int64_t>{{"MemTotal", 3884108}, {"MemFree", 12}, {"HugePages_Total", 0}}));
  EXPECT_TRUE(parse_meminfo("").empty());
  EXPECT_THROW(parse_meminfo("MemTotal:\n"), std::runtime_error);

  const auto real = meminfo();
  // Asserted first because at() throws on a missing name.
  ASSERT_TRUE(real.count("MemFree"));
  EXPECT_GT(real.at("MemTotal"), real.at("MemFree"));
}

}  // namespace
}  // namespace bw
