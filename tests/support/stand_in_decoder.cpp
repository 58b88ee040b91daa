/*
 * Writes a shell script that plays the decoder and steers it by marker files in its folder: the
 * methods create files named after a key, and the script looks for them at each run. Behaviour can
 * therefore change between runs, and runs() reads the log the script appends to.
 */
#include "support/stand_in_decoder.h"

#include <sys/stat.h>
#include <unistd.h>


#include "support/support.h"

namespace bw::test {

namespace {

// One argument a line; a marker line ends each run.
const char* const END_OF_RUN = "--end-of-run--";

// The seventh argument is the output folder and the eighth the key: show.avi.otrkey is decoded to
// show.avi there.
const char* const SCRIPT = R"sh(#!/bin/sh
dir=$(dirname "$0")
{ printf '%s\n' "$0" "$@"; echo --end-of-run--; } >> "$dir/runs"
key=$(basename "$8")
decoded="$7/$(printf '%s' "$key" | sed 's/\.otrkey//g')"
[ -e "$dir/nothing.$key" ] && exit 0
if [ -e "$dir/hold.$key" ]; then
  echo "half of $key" > "$decoded"
  echo $$ > "$dir/started"
  read go < "$dir/gate"
fi
if [ -e "$dir/payload" ]; then cp "$dir/payload" "$decoded"; else echo "decoded from $key" > "$decoded"; fi
[ -e "$dir/fail.$key" ] || exit 0
status=$(cat "$dir/fail.$key")
[ "$status" = killed ] && kill -KILL $$
exit "$status"
)sh";

}  // namespace

StandInDecoder::StandInDecoder(std::string folder) : folder_(std::move(folder)) {
  write_program(program(), SCRIPT);
}

void StandInDecoder::decode_to_copy_of(const std::string& path) const {
  ::symlink(path.c_str(), (folder_ + "/payload").c_str());
}

void StandInDecoder::fail_on(const std::string& key, int status) const {
  write_file(folder_ + "/fail." + key, status == KILLED ? "killed" : std::to_string(status));
}

void StandInDecoder::hold_on(const std::string& key) const {
  write_file(folder_ + "/hold." + key, "");
  // All held keys share the two FIFOs. Opening one blocks until the other end is opened too, which
  // is what makes script and test wait for each other.
  for (const char* fifo : {"/started", "/gate"}) {
    const std::string path = folder_ + fifo;
    if (!exists(path)) ::mkfifo(path.c_str(), 0600);
  }
}

void StandInDecoder::write_nothing_on(const std::string& key) const { write_file(folder_ + "/nothing." + key, ""); }

std::vector<std::vector<std::string>> StandInDecoder::runs() const {
  return logged_argument_lists(folder_ + "/runs", END_OF_RUN);
}

}  // namespace bw::test
