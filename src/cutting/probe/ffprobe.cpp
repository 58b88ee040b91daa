#include "cutting/probe/ffprobe.h"

#include "frame/settings.h"

namespace bw {

namespace {

SpawnOptions probe_options(const ProbeRun& run) {
  SpawnOptions options;
  if (run.errors == ProbeErrors::dropped) {
    options.in = Io::null;
    options.err = Io::null;
  }
  options.out = Io::pipe;
  options.limit = limit_for(run.work, run.doing);
  return options;
}

}  // namespace

std::vector<std::string> ffprobe_argv(const Config& config, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{config.get_program("ffprobe"), "-v", "error"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

Result<Captured> run_ffprobe(const Config& config, const std::vector<std::string>& arguments, const ProbeRun& run) {
  return run_capture(ffprobe_argv(config, arguments), probe_options(run));
}

std::optional<std::string> ffprobe_report(const Config& config, const std::vector<std::string>& arguments,
                                          const ProbeRun& run) {
  const auto report = run_ffprobe(config, arguments, run);
  if (!report || report->status != 0) return std::nullopt;
  return report->out;
}

Result<ChildProcess> start_ffprobe(const Config& config, const std::vector<std::string>& arguments,
                                   const ProbeRun& run) {
  return ChildProcess::spawn(ffprobe_argv(config, arguments), probe_options(run));
}

}  // namespace bw
