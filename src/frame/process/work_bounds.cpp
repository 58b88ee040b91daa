#include "frame/process/work_bounds.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "frame/number_text.h"
#include "frame/process/child_process.h"

namespace bw {

namespace {

std::mutex overrun_mutex;
std::optional<Overrun> noted_overrun;

void note_overrun(Overrun overrun) {
  const std::lock_guard lock(overrun_mutex);
  if (!noted_overrun) noted_overrun = std::move(overrun);
}

}  // namespace

double bound_seconds(const ChildWork& work) {
  const double seconds = static_cast<double>(work.bytes) / SLOW_BYTES_PER_SECOND +
                         static_cast<double>(work.decoded) / SLOW_DECODED_PER_SECOND +
                         static_cast<double>(work.encoded) / SLOW_ENCODED_PER_SECOND;
  return std::max(CHILD_FLOOR_SECONDS, std::ceil(seconds));
}

ChildLimit limit_for(const ChildWork& work, std::string doing) { return {bound_seconds(work), std::move(doing)}; }

std::uintmax_t file_bytes(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

std::string overrun_message(const Overrun& overrun) {
  return overrun.program + " hat sich " + (overrun.doing.empty() ? "" : overrun.doing + " ") + "nach " +
         general_number_text(overrun.seconds) + " s nicht beendet und wurde abgebrochen.";
}

std::optional<Overrun> first_overrun() {
  const std::lock_guard lock(overrun_mutex);
  return noted_overrun;
}

void forget_overruns() {
  const std::lock_guard lock(overrun_mutex);
  noted_overrun.reset();
}

void ChildProcess::limit(const ChildLimit& limit) {
  limit_ = limit;
  deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit.seconds));
}

int ChildProcess::ms_left() const {
  if (!deadline_) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

bool ChildProcess::end_if_overdue() {
  if (!overran_ && overdue_()) end_for_limit_();
  return overran_;
}

void ChildProcess::end_for_limit_() {
  // One that ended just now ended by itself.
  if (try_wait()) {
    deadline_.reset();
    return;
  }
  overran_ = true;
  terminate(END_GRACE_SECONDS);
  close_fds();
  out_eof_ = true;
  note_overrun(*overrun());
}

std::optional<Overrun> ChildProcess::overrun() const {
  if (!overran_) return std::nullopt;
  return Overrun{std::filesystem::path(program_).filename().string(), limit_.seconds, limit_.doing};
}

}  // namespace bw
