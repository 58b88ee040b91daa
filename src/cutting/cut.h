#pragma once
// The cut actions: BaseAction -> Cut -> the smart cutter. Cut is a cutter's
// toolkit over the settings store; its operations forward to the free
// functions of the cutting folder, so workflows can use those without a cutter.
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cutting/ac3mux.h"
#include "cutting/encoder_options.h"
#include "cutting/format.h"
#include "cutting/probe/keyframes.h"
#include "cutting/probe/loudness.h"
#include "cutting/probe/media_analysis.h"
#include "cutting/sysinfo.h"
#include "frame/process.h"
#include "frame/result.h"

namespace bw {

class Config;
struct Cutlist;

// Cutting programs; only SMART_MKVMERGE is ever chosen.
struct Program {
  Program() = delete;
  static constexpr int AVIDEMUX = 0;
  static constexpr int VIRTUALDUB = 1;
  static constexpr int CUT_INTERFACE = 2;
  static constexpr int SMART_MKVMERGE = 3;
};

struct Cut_action {
  Cut_action() = delete;
  static constexpr int ASK = 0;
  static constexpr int BEST_CUTLIST = 1;
  static constexpr int CHOOSE_CUTLIST = 2;
  static constexpr int MANUALLY = 3;
  static constexpr int LOCAL_CUTLIST = 4;
};

// Raised by an operation that a subclass was meant to supply.
class OverrideError : public std::logic_error {
 public:
  OverrideError() : std::logic_error("Override this method!") {}
};

// Result of get_program: program 3 with the setting's value and the companion
// AC3 file, or -1 / -2 with a German message (and no companion).
struct ProgramChoice {
  int program = -1;
  std::string text;
  std::optional<std::string> ac3_file;

  bool operator==(const ProgramChoice&) const = default;
};

// Base class for actions.
class BaseAction {
 public:
  BaseAction() = default;
  virtual ~BaseAction() = default;
  // `do` in the action tree; nothing supplies or calls it.
  virtual void do_();

  bool update_list = true;
};

class Cut : public BaseAction {
 public:
  explicit Cut(const Config& config) : config(config) {}

  // Supplied by the smart cutter: cut file path or a German message.
  virtual Result<std::string> cut_file_by_cutlist(const std::string& filename, Cutlist& cutlist);
  virtual void create_cutlist();

  RecordingFormat get_format(const std::string& filename) const;
  ProgramChoice get_program(const std::string& filename, bool manually = false) const;
  std::string generate_filename(const std::string& filename, int forceavi = 0) const;
  std::string get_timecode(double time) const;
  Result<MediaAnalysis> analyse_mediafile(const std::string& filename) const;
  Result<std::vector<long>> get_keyframes_from_file(const std::string& filename,
                                                    const std::string& index_target = {}) const;
  std::optional<long> get_keyframe_in_front_of_frame(const std::vector<long>& keyframes, long frame) const;
  std::optional<long> get_keyframe_after_frame(const std::vector<long>& keyframes, long frame) const;
  void show_progress(ChildProcess& blocking_process) const;

  // Operations of encoder options, loudness, system information and AC3 muxing
  Result<Ac3Mux> mux_ac3(const std::string& filename, const std::string& cut_video, const std::string& ac3_file,
                         const Cutlist& cutlist) const;
  Result<X264Options> complete_x264_opts(std::vector<std::string> x264_opts, const std::string& filename) const;
  Result<X264Options> complete_x264_hdopts(const std::string& filename) const;
  NormVolume get_norm_volume(const std::string& filename, const std::string& stream) const;
  int available_cpu_count() const;
  std::map<std::string, std::int64_t> meminfo() const;
  // (end of encoder options, loudness, system information and AC3 muxing)

  const Config& config;
};

// Reads a child's merged output to its end and drops it, so it never stalls on
// a full pipe. After output it pauses until the child writes more or closes its
// output, at most `pause`: it never spins, and it returns as soon as the child
// has closed its output, whether the child still runs or not.
inline constexpr std::chrono::milliseconds PROGRESS_PAUSE{500};
void show_progress(ChildProcess& blocking_process, std::chrono::milliseconds pause = PROGRESS_PAUSE);

}  // namespace bw
