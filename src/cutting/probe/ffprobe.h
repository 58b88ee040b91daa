#pragma once
// How ffprobe is run: the program as configured, errors only, bounded by its work.
#include <string>
#include <vector>

#include "frame/process.h"
#include "frame/result.h"

namespace bw {

class Config;

// What most probes do meanwhile, for the message of one that outlives its bound.
inline constexpr const char* EXAMINING_THE_RECORDING = "beim Untersuchen der Aufnahme";

enum class ProbeErrors {
  dropped,      // no input, error output thrown away
  on_terminal,  // input and error output stay with the terminal
};

struct ProbeRun {
  ChildWork work = {};  // by which its time is bounded
  std::string doing = EXAMINING_THE_RECORDING;
  ProbeErrors errors = ProbeErrors::dropped;
};

// {ffprobe, "-v", "error", arguments...}
std::vector<std::string> ffprobe_argv(const Config& config, const std::vector<std::string>& arguments);
// Runs ffprobe with its report piped; fails only when it cannot be started (or outlived its bound).
Result<Captured> run_ffprobe(const Config& config, const std::vector<std::string>& arguments,
                             const ProbeRun& run = {});
// The report of a probe that ended well; nothing otherwise.
std::optional<std::string> ffprobe_report(const Config& config, const std::vector<std::string>& arguments,
                                          const ProbeRun& run = {});
// The same probe started as a child, for one that runs beside other work; its report is piped.
Result<ChildProcess> start_ffprobe(const Config& config, const std::vector<std::string>& arguments,
                                   const ProbeRun& run = {});

}  // namespace bw
