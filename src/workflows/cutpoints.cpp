#include <sys/stat.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <string>

#include "cutting/probe/media_analysis.h"
#include "frame/filelist.h"
#include "frame/files.h"
#include "frame/input.h"
#include "frame/number_text.h"
#include "frame/templates.h"
#include "frame/text.h"
#include "workflows/cutlist_file.h"
#include "workflows/workflows.h"

namespace bw {

namespace {

const char* const FILE_MISSING = "Datei existiert nicht.";
const char* const LINE_BREAK_IN_NAME =
    "Der Dateiname enthält einen Zeilenumbruch und kann nicht in eine Cutlist geschrieben werden.";
const char* const NO_RATING = "Keine Bewertung eingegeben, die Cutlist wurde nicht geschrieben.";

// cutlist_settings fills these fields by position. All are strings, so a changed order here would
// still compile and silently swap the values.
struct CutlistSettings {
  std::string uncut;
  std::string trash;
  std::string uploads;
  // An empty name turns off both the question for a rating and the copy to the upload folder.
  std::string username;
  std::string rating;
  std::string comment;
};

CutlistSettings cutlist_settings(const Config& config) {
  return {config.get_text("general", "folder_uncut_avis"), config.get_text("general", "folder_trash_avis"),
          config.get_text("general", "folder_uploads"),    config.get_text("general", "cutlist_username"),
          config.get_text("general", "cutlist_rating"),    config.get_text("general", "cutlist_comment")};
}

// A line break in a value would add lines of its own to the cutlist.
bool has_line_break(const std::string& name) { return name.find_first_of("\n\r") != std::string::npos; }

Result<std::string> size_text(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return Result<std::string>::fail("Fehler beim Lesen der Größe von " + path + " (" + system_reason(errno) +
                                     ").");
  return Result<std::string>::ok(std::to_string(st.st_size));
}

// Exactly one character from 0 to 5; an empty answer, "05" and "6" are refused.
bool is_rating(const std::string& answer) {
  return answer.size() == 1 && answer[0] >= '0' && answer[0] <= '5';
}

// Asks until the answer is a rating; nothing at the end of input.
std::optional<std::string> ask_rating() {
  std::string answer;
  // The empty answer at the start is no rating, so the question is put at least once.
  while (!is_rating(answer)) {
    std::cout << "Bitte eine Bewertung für die Cutlist eingeben.\n" << std::endl;
    std::optional<std::string> line = input_line("Bewertung (0 .. 5): ");
    if (!line) {
      std::cout << std::endl;  // the prompt's line ends before the next message
      return std::nullopt;
    }
    answer = *line;
  }
  return answer;
}

// The author's rating, the one from the settings unless an author who set "0"
// rates each cutlist; nothing when the question went unanswered.
std::optional<std::string> rating_for(const CutlistSettings& settings) {
  if (!settings.username.empty() && settings.rating == "0") return ask_rating();
  return settings.rating;
}

// The rating may come straight from the settings, where nothing limits it to 0 to 5, so it is
// parsed here and a text that is no number means no upload. With a user name set, "3" is uploaded
// and "0" stays local.
bool goes_to_upload(const CutlistSettings& settings, const std::string& rating) {
  const std::optional<std::int64_t> number = parse_whole(rating);
  return !settings.username.empty() && number && *number > 0;
}

}  // namespace

Status cp2cl(const Config& config, const std::string& moviefile, const std::string& cutpointfile) {
  const CutlistSettings settings = cutlist_settings(config);
  const std::string movie_path = join_path(settings.uncut, moviefile);
  const std::string cutpoint_path = join_path(settings.uncut, cutpointfile);
  if (!anything_at(movie_path) || !anything_at(cutpoint_path)) return Status::fail(FILE_MISSING);
  // The movie's name is put into the cutlist text as it stands, so this must be settled before
  // anything is written.
  if (has_line_break(moviefile) || has_line_break(cutpointfile)) return Status::fail(LINE_BREAK_IN_NAME);

  const Result<MediaAnalysis> analysis = analyse_mediafile(config, movie_path);
  if (!analysis) return Status::fail(analysis.error);
  const Result<std::string> cutpoints = read_text_file(cutpoint_path);
  if (!cutpoints) return Status::fail(cutpoints.error);
  const auto parts = cutpoint_parts(*cutpoints, analysis->rate);
  if (!parts) return Status::fail(parts.error);
  const Result<std::string> size = size_text(movie_path);
  if (!size) return Status::fail(size.error);

  // Asked only after the analysis, the cut points and the size have turned out well, so the user
  // is not questioned for a cutlist that cannot be made.
  const std::optional<std::string> rating = rating_for(settings);
  if (!rating) return Status::fail(NO_RATING);

  // The number of cuts and the sections come from the same list of parts and therefore agree.
  const std::string text = fill_template(Template::cutlist, {{"$cuts$", cut_sections_text(*parts)},
                                                             {"$fps$", general_number_text(analysis->fps)},
                                                             {"$dar$", analysis->dar},
                                                             {"$cutnumber$", std::to_string(parts->size())},
                                                             {"$filename$", moviefile},
                                                             {"$size$", *size},
                                                             {"$author$", settings.username},
                                                             {"$rating$", *rating},
                                                             {"$comment$", settings.comment}});

  // The cut-point file goes to the trash only once its cutlist stands whole
  // where it belongs; any failure before leaves it for the next run.
  const std::string cutlistfile = replace_every(cutpointfile, ".cutpoints", ".cutlist");
  const std::string cutlist_path = join_path(settings.uncut, cutlistfile);
  if (Status written = write_text_file(cutlist_path, text); !written) return written;
  // The copy is made from the finished cutlist under the same name. If it fails, the cutlist stays
  // in the uncut folder and the cut-point file is not moved.
  if (goes_to_upload(settings, *rating)) {
    if (Status copied = copy_file_to(cutlist_path, join_path(settings.uploads, cutlistfile)); !copied) return copied;
  }
  // The outcome of the move is the outcome of the whole: a failure here is reported although the
  // cutlist is already written.
  return move_file(cutpoint_path, join_path(settings.trash, cutpointfile));
}

void convert_cutpoints(Config& conf) {
  for (const auto& [moviefile, cutpointfile] : get_filelist(conf, "cutpoints")) {
    std::cout << "Erzeuge Cutlist für " << moviefile << std::endl;
    // A failure is printed and not passed on, so one bad movie does not keep the others from their
    // cutlists.
    if (const Status made = cp2cl(conf, moviefile, cutpointfile); !made) std::cout << made.error << std::endl;
  }
}

}  // namespace bw
