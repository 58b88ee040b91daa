#include "frame/process/run_and_wait.h"

#include <chrono>
#include <optional>
#include <tuple>

#include "frame/number_text.h"

namespace bw {

Result<Captured> run_capture(const std::vector<std::string>& argv, SpawnOptions options) {
  if (options.out == Io::inherit) options.out = Io::pipe;
  auto child = ChildProcess::spawn(argv, options);
  if (!child) return Result<Captured>::fail(child.error);
  child->close_stdin();
  Captured captured;
  std::tie(captured.out, captured.err) = child->read_all();
  captured.status = child->wait();
  if (child->ended_for_limit()) return Result<Captured>::fail(overrun_message(*child->overrun()));
  return Result<Captured>::ok(std::move(captured));
}

Result<Captured> run_capture_within(const std::vector<std::string>& argv, double seconds, SpawnOptions options) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  if (options.out == Io::inherit) options.out = Io::pipe;
  auto child = ChildProcess::spawn(argv, options);
  if (!child) return Result<Captured>::fail(child.error);
  child->close_stdin();
  const auto outputs = child->read_all_within(seconds);
  const double left = seconds - std::chrono::duration<double>(Clock::now() - start).count();
  const std::optional<int> status = outputs ? child->wait_within(left) : std::nullopt;
  if (!status) {
    child->terminate(1.0);
    return Result<Captured>::fail(argv.front() + " hat nach " + german_number_text(seconds) +
                                  " Sekunden nicht geantwortet");
  }
  return Result<Captured>::ok(Captured{*status, outputs->first, outputs->second});
}

Result<int> run_inherit(const std::vector<std::string>& argv, const SpawnOptions& options) {
  auto child = ChildProcess::spawn(argv, options);
  if (!child) return Result<int>::fail(child.error);
  const int status = child->wait();
  if (child->ended_for_limit()) return Result<int>::fail(overrun_message(*child->overrun()));
  return Result<int>::ok(status);
}

}  // namespace bw
