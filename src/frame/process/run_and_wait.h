#pragma once
// A child started, read and waited for in one call.
#include <string>
#include <vector>

#include "frame/process/child_process.h"
#include "frame/result.h"

namespace bw {

// Start, read everything that is piped, wait. Standard output is piped unless
// options send it to /dev/null (an inherited standard output counts as not set).
// A child ended for its limit fails the run with overrun_message.
Result<Captured> run_capture(const std::vector<std::string>& argv, SpawnOptions options = {});
// run_capture for a program that must answer within `seconds`: one that
// has not ended by then is terminated, and the run fails.
Result<Captured> run_capture_within(const std::vector<std::string>& argv, double seconds, SpawnOptions options = {});
// Start with the terminal inherited and wait.
Result<int> run_inherit(const std::vector<std::string>& argv, const SpawnOptions& options = {});

}  // namespace bw
