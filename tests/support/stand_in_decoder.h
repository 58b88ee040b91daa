#pragma once
// A stand-in for the recording service's decoder, which cannot be installed:
// a script that takes the decoder's command line, notes its arguments in a
// file (never on the terminal), writes the decoded recording where the
// command line asks for it and exits with the status a test chooses.
#include <string>
#include <vector>

namespace bw::test {

class StandInDecoder {
 public:
  // Makes the script `folder`/vaultsieve; `folder` must exist.
  explicit StandInDecoder(std::string folder);

  std::string folder() const { return folder_; }
  std::string program() const { return folder_ + "/vaultsieve"; }

  // What it writes as the decoded recording: by default a line naming the
  // key; after this call a copy of the file at `path`.
  void decode_to_copy_of(const std::string& path) const;
  // The run on this key (a file name) writes its output, then ends with
  // `status`, or is killed by SIGKILL when `status` is KILLED.
  static constexpr int KILLED = -9;
  void fail_on(const std::string& key, int status) const;
  // The run on this key writes half of its output, writes its process number
  // to the FIFO started() and waits until a line comes through the FIFO gate().
  void hold_on(const std::string& key) const;
  std::string started() const { return folder_ + "/started"; }
  std::string gate() const { return folder_ + "/gate"; }
  // The run on this key ends with status 0 without writing anything.
  void write_nothing_on(const std::string& key) const;

  // The argument lists of all runs so far, program name first, in order.
  std::vector<std::vector<std::string>> runs() const;

 private:
  std::string folder_;
};

}  // namespace bw::test
