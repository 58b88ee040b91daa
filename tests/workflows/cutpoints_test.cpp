// Cut-point files turned into cutlists: the outcomes of one conversion, the
// rating question through the binary, and a round trip to a real cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "frame/settings.h"
#include "frame/state.h"
#include "support/recordings.h"
#include "support/support.h"
#include "workflows/workflows.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using test::exists;
using test::list_dir;
using test::read_file;
using test::ScratchDir;
using test::write_file;

// The other two names are this one plus a suffix, and that is how a recording, its cut points and
// its cutlist belong together. It has to stay first, since the constants are initialised in order.
const std::string REC = "Film_TVOON_DE.mpg.HQ.avi";
const std::string CUTPOINTS = REC + ".cutpoints";
const std::string CUTLIST = REC + ".cutlist";

// One small recording of the service's picture shape (16:9 at 25 fps), made once.
const std::string& sample_recording() {
  // Declared before the path so that the folder exists when the lambda runs, and kept until the
  // program ends. Tests copy the file and leave this one untouched, as expected_cutlist also reads
  // its size.
  static ScratchDir dir;
  static const std::string path = [] {
    const std::string made = dir / REC;
    test::make_tv_recording(made, "ac3", "", 1);
    return made;
  }();
  return path;
}

std::string size_of(const std::string& path) { return std::to_string(fs::file_size(path)); }

// Gives the whole file, to be compared byte for byte. cuts has to end with its own line break,
// because the one before [Info] then makes the blank line. The size is that of the sample
// recording, so the result fits only recordings copied from it.
std::string expected_cutlist(const std::string& cuts, int count, const std::string& author,
                             const std::string& rating) {
  return "[General]\nApplication=bramwelder\nVersion=1.2.1\nFramesPerSecond=25\nDisplayAspectRatio=16:9\n"
         "IntendedCutApplicationName=VirtualDub\nIntendedCutApplication=VirtualDub.exe\nVDUseSmartRendering=1\n"
         "comment1=The following parts of the movie will be kept, the rest will be cut out.\n"
         "comment2=All values are given in seconds.\nNoOfCuts=" +
         std::to_string(count) + "\nApplyToFile=" + REC + "\nOriginalFileSizeBytes=" + size_of(sample_recording()) +
         "\n\n" + cuts + "\n[Info]\nAuthor=" + author + "\nRatingByAuthor=" + rating +
         "\nEPGError=0\nActualContent=\nMissingBeginning=0\nMissingEnding=0\nMissingVideo=0\nMissingAudio=0\n"
         "OtherError=0\nOtherErrorDescription=\nSuggestedMovieName=\nUserComment=Geschnitten mit bramwelder\n";
}

const std::string TWO_PARTS = "# made by hand\ncut:1.16\ncut:4.6\nc+1:6.04\r\n cut:7\nc+1:9.2\n";
const std::string TWO_PARTS_SECTIONS =
    "[Cut0]\nStart=1.16\nStartFrame=29\nDuration=3.44\nDurationFrames=86\n\n"
    "[Cut1]\nStart=6.0\nStartFrame=150\nDuration=3.16\nDurationFrames=79\n";

// One call of cp2cl with its surroundings and its result. The last members have defaults, so cases
// that write no cutlist can leave them out.
struct Outcome {
  const char* name;
  std::string recording;  // name in the uncut folder; empty for none
  std::string cutpoints;  // content of its cut-point file
  std::string username;
  // Given as text, like the setting it is stored in. The cases that name an author use 5, so no
  // question for a rating comes up.
  std::string rating;
  bool upload_folder = true;
  std::string message;   // empty: the cutlist is written; $uncut and $upload stand for the folders
  std::string cutlist;   // expected text when written
  // True needs an author and a rating above 0, as the cases run through the binary show; either
  // one alone isn't enough.
  bool uploaded = false;
};

// Makes googletest show the name in place of the struct's raw bytes.
void PrintTo(const Outcome& row, std::ostream* out) { *out << row.name; }

class Cp2cl : public testing::TestWithParam<Outcome> {};

// There are three kinds of end: the cutlist is written and the cut points go to the trash, nothing
// changes at all, or the cutlist is written but the copy for upload fails and the cut points stay.
TEST_P(Cp2cl, WritesTheCutlistOrNothing) {
  const Outcome& row = GetParam();
  ScratchDir base;
  for (const char* folder : {"decoded", "trash"}) test::make_dirs(base / folder);
  // Leaving this folder out is what makes the copy fail in the upload_folder_missing case.
  if (row.upload_folder) test::make_dirs(base / "upload");
  Config config;
  config.setvalue("general", "folder_uncut_avis", base / "decoded");
  config.setvalue("general", "folder_trash_avis", base / "trash");
  config.setvalue("general", "folder_uploads", base / "upload");
  config.setvalue("general", "cutlist_username", row.username);
  config.setvalue("general", "cutlist_rating", row.rating);
  // With no recording the cut-point file still carries the usual name, so that only the recording
  // is missing.
  const std::string movie = row.recording.empty() ? REC : row.recording;
  if (!row.recording.empty()) fs::copy_file(sample_recording(), base / ("decoded/" + movie));
  write_file(base / ("decoded/" + movie + ".cutpoints"), row.cutpoints);
  // Taken after the inputs are in place and before the call, so that a refusal can be shown to
  // leave the folder as it was.
  const auto before = list_dir(base / "decoded");

  const Status made = cp2cl(config, movie, movie + ".cutpoints");

  std::string message = row.message;
  // The real folders are known only at run time, so the messages carry markers. The first
  // occurrence of each is replaced, which is enough as a message names each folder once.
  for (const auto& [marker, folder] : {std::pair{"$uncut", "decoded"}, std::pair{"$upload", "upload"}})
    if (const auto at = message.find(marker); at != std::string::npos) message.replace(at, std::string(marker).size(), base / folder);
  // Covers success as well: an empty expected message requires an empty error.
  EXPECT_EQ(made.error, message);
  const std::string written = base / ("decoded/" + movie + ".cutlist");
  const std::string upload = base / ("upload/" + movie + ".cutlist");
  if (row.message.empty()) {
    EXPECT_EQ(read_file(written), row.cutlist);
    EXPECT_EQ(list_dir(base / "trash"), std::vector<std::string>{movie + ".cutpoints"});
    // A file that isn't there counts as empty text, so this fails both when an upload is missing
    // and when one appears that shouldn't.
    EXPECT_EQ(exists(upload) ? read_file(upload) : "", row.uploaded ? row.cutlist : "");
  } else if (row.upload_folder) {
    EXPECT_EQ(list_dir(base / "decoded"), before);
    EXPECT_TRUE(list_dir(base / "trash").empty());
    EXPECT_TRUE(list_dir(base / "upload").empty());
  } else {  // the cutlist stands, but the cut-point file waits for the next run
    // An error is reported although the cutlist is complete, so the error alone doesn't tell a
    // caller that nothing was written.
    EXPECT_EQ(read_file(written), row.cutlist);
    EXPECT_TRUE(exists(base / ("decoded/" + movie + ".cutpoints")));
    EXPECT_TRUE(list_dir(base / "trash").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, Cp2cl,
    testing::Values(
        Outcome{"no_counted_line", REC, "Cut:1\n", "", "0", true, "", expected_cutlist("", 0, "", "0"), false},
        Outcome{"end_before_start", REC, "cut:4.6\ncut:1.16", "", "0", true, "",
                expected_cutlist("[Cut0]\nStart=4.6\nStartFrame=115\nDuration=-3.44\nDurationFrames=-86\n", 1,
                                 "", "0"),
                false},
        Outcome{"upload_folder_missing", REC, TWO_PARTS, "Jörg", "5", false,
                "Fehler beim Kopieren von $uncut/" + CUTLIST + " nach $upload/" + CUTLIST +
                    " (Datei oder Ordner nicht vorhanden).",
                expected_cutlist(TWO_PARTS_SECTIONS, 2, "Jörg", "5"), false},
        Outcome{"recording_missing", "", TWO_PARTS, "", "0", true, "Datei existiert nicht."},
        Outcome{"three_counted_lines", REC, "cut:1\ncut:2\nc+1:3\n", "", "0", true,
                "Cutpoint-Datei nicht verwertbar."},
        Outcome{"time_no_number", REC, "cut:1\ncut:2,5\n", "", "0", true, "Cutpoint-Datei nicht verwertbar."},
        Outcome{"line_break_in_name", "Film\nNoOfCuts=9_TVOON_DE.mpg.avi", TWO_PARTS, "", "0", true,
                "Der Dateiname enthält einen Zeilenumbruch und kann nicht in eine Cutlist geschrieben werden."}),
    [](const testing::TestParamInfo<Outcome>& info) { return std::string(info.param.name); });

// Both inputs are bad: the recording is no video, and a single cut point can't form a pair.
// Getting the message about the video shows that the recording is analysed before the cut points
// are judged.
TEST(Cp2cl, RecordingThatCannotBeMeasuredGivesTheAnalysisMessageFirst) {
  ScratchDir base;
  test::make_dirs(base / "decoded");
  Config config;
  config.setvalue("general", "folder_uncut_avis", base / "decoded");
  write_file(base / ("decoded/" + REC), "no video");
  write_file(base / ("decoded/" + CUTPOINTS), "cut:1\n");
  EXPECT_EQ(cp2cl(config, REC, CUTPOINTS).error,
            "Es konnten keine Video Infos der zu bearbeitenden Datei ausgelesen werden.");
  EXPECT_EQ(list_dir(base / "decoded"), (std::vector<std::string>{REC, CUTPOINTS}));
}

// ---- through the binary

class Home {
 public:
  // The settings with the folders are written first and then loaded, changed and saved, so that
  // the folder entries survive next to the values set here.
  Home(const std::string& username, const std::string& rating) {
    test::write_settings_with_folders(home.path(), base());
    Config config;
    config.load(settings_path(home.path()));
    config.setvalue("general", "play_cut_videos", false);
    config.setvalue("general", "cutlist_username", username);
    config.setvalue("general", "cutlist_rating", rating);
    config.save(settings_path(home.path()));
  }
  std::string base() const { return home / "otr"; }
  // Without a name the result is the folder itself with a slash at its end.
  std::string in(const std::string& folder, const std::string& name = "") const {
    return base() + "/" + folder + "/" + name;
  }
  // With the default input the program meets the end of its input at the first question.
  test::RunResult run(const std::vector<std::string>& words, const std::string& input = "") const {
    return test::run_bramwelder(home.path(), words, input);
  }
  ScratchDir home;
};

// Ends without a line break, so in captured output, where typed answers don't appear, repeated
// questions follow each other directly.
const std::string ASK = "Bitte eine Bewertung für die Cutlist eingeben.\n\nBewertung (0 .. 5): ";

struct RatingCase {
  const char* name;
  std::string username;
  std::string rating_setting;
  std::string answers;
  // How often the question has to appear, counting the one that meets the end of the input.
  int questions;
  std::string rating;  // empty: no cutlist
  bool uploaded;
};

// The question comes only with an author set and a rating setting of 0. A setting of 4 is used
// without asking, and without an author the setting is written as it is.
TEST(CutpointsBinary, AsksAnAuthorWhoRatesEachCutlistUntilTheAnswerIsZeroToFive) {
  // The first case needs four questions: 6 is out of range, the 3 with a blank before it and the
  // empty line are refused, and only the plain 3 is taken. An answer of 0 is valid and writes the
  // cutlist, but nothing is uploaded.
  const RatingCase cases[] = {
      {"repeats_then_3", "Jörg", "0", "6\n 3\n\n3\n", 4, "3", true},
      {"zero", "Jörg", "0", "0\n", 1, "0", false},
      {"end_of_input", "Jörg", "0", "", 1, "", false},
      {"end_after_a_wrong_answer", "Jörg", "0", "x\n", 2, "", false},
      {"rating_set", "Jörg", "4", "", 0, "4", true},
      {"no_author", "", "0", "", 0, "0", false},
      {"no_author_rating_set", "", "3", "", 0, "3", false},
  };
  for (const RatingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Home home(c.username, c.rating_setting);
    fs::copy_file(sample_recording(), home.in("decoded", REC));
    write_file(home.in("decoded", CUTPOINTS), TWO_PARTS);

    // cutsel converts first; its own question then meets the end of the input
    const auto result = home.run({"cutsel"}, c.answers);

    std::string expected = "Erzeuge Cutlist für " + REC + "\n";
    for (int i = 0; i < c.questions; ++i) expected += ASK;
    // The leading line break ends the line on which the last question was left waiting.
    if (c.rating.empty()) expected += "\nKeine Bewertung eingegeben, die Cutlist wurde nicht geschrieben.\n";
    // Only the beginning is compared, since cutsel goes on with output of its own.
    EXPECT_EQ(result.out.substr(0, expected.size()), expected) << result.out;
    // Looks behind the expected part for a further question, which the comparison of the beginning
    // alone would miss.
    EXPECT_EQ(result.out.find("Bewertung (0 .. 5)", expected.size()), std::string::npos) << result.out;
    if (c.rating.empty()) {
      // Without a rating the cut points stay beside the recording, so a later run can ask again.
      EXPECT_EQ(list_dir(home.in("decoded")), (std::vector<std::string>{REC, CUTPOINTS}));
      continue;
    }
    const std::string cutlist = read_file(home.in("decoded", CUTLIST));
    EXPECT_EQ(cutlist, expected_cutlist(TWO_PARTS_SECTIONS, 2, c.username, c.rating));
    EXPECT_EQ(list_dir(home.in("upload")), c.uploaded ? std::vector<std::string>{CUTLIST} : std::vector<std::string>{});
    EXPECT_EQ(list_dir(home.in("trash")), std::vector<std::string>{CUTPOINTS});
  }
}

TEST(CutpointsBinary, UnusableFileGivesItsMessageAtEveryRunAndStays) {
  Home home("", "0");
  fs::copy_file(sample_recording(), home.in("decoded", REC));
  write_file(home.in("decoded", CUTPOINTS), "cut:1\ncut:2\ncut:3\n");
  // The second run has to find the same file and give the same message, which shows that the first
  // run neither moved nor marked it.
  for (int run = 0; run < 2; ++run) {
    const auto result = home.run({"cutsel"});
    // A search backwards from position 0 can match only at the very start, so this tests what the
    // output begins with.
    EXPECT_EQ(result.out.rfind("Erzeuge Cutlist für " + REC + "\nCutpoint-Datei nicht verwertbar.\n", 0), 0u)
        << result.out;
    EXPECT_EQ(list_dir(home.in("decoded")), (std::vector<std::string>{REC, CUTPOINTS}));
  }
}

// A time no recording can hold is refused where it is read: no cutlist, nothing moved, nothing cut.
TEST(CutpointsBinary, TimeBeyondAnyRecordingIsRefusedBeforeAnythingMoves) {
  Home home("", "0");
  // A separate sound file for the same film. It has to stay in place too when the cut is refused.
  const std::string companion = "Film_TVOON_DE.mpg.HD.ac3";
  fs::copy_file(sample_recording(), home.in("decoded", REC));
  write_file(home.in("decoded", companion), "sound");
  write_file(home.in("decoded", CUTPOINTS), "cut:1\ncut: 1e300\n");
  // Names and contents are recorded before the run and in the same order, so that index i means
  // the same file in both.
  const std::vector<std::string> names = list_dir(home.in("decoded"));
  std::vector<std::string> bytes;
  for (const auto& name : names) bytes.push_back(read_file(home.in("decoded", name)));

  const auto result = home.run({"cut"});

  EXPECT_NE(result.out.find("Erzeuge Cutlist für " + REC +
                            "\nCutpoint-Datei nicht verwertbar: Zeile 2 (cut: 1e300) liegt außerhalb dessen, was "
                            "eine Aufnahme fassen kann.\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("Erfolgreich"), std::string::npos) << result.out;
  // Has to stop the test, because the loop below reads the files by their old names.
  ASSERT_EQ(list_dir(home.in("decoded")), names);
  // The contents are compared inside EXPECT_TRUE, which keeps the bytes of a whole recording out
  // of a failure message.
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_TRUE(read_file(home.in("decoded", names[i])) == bytes[i]) << names[i] << " changed";
  EXPECT_TRUE(list_dir(home.in("trash")).empty());
  EXPECT_TRUE(list_dir(home.in("cut")).empty());
}

// ---- round trip: cut points set on the converted copy, cut by the real tools

std::vector<int> frames_between(int first, int end) {
  // The end is exclusive, and an end at or before first gives an empty list.
  std::vector<int> frames;
  for (int f = first; f < end; ++f) frames.push_back(f);
  return frames;
}

TEST(CutpointsBinary, CutPointsOnTheConvertedCopyBecomeACutThatKeepsExactlyTheirFrames) {
  Home home("", "0");
  std::vector<std::string> codecs = test::H264_WITH_BFRAMES;
  codecs.insert(codecs.end(), {"-c:a", "libmp3lame", "-b:a", "96k"});
  // Made anew and not copied from the sample, because the frames need numbers that can be read
  // back after the cut.
  test::make_numbered_recording(home.in("decoded", REC), "1", codecs);
  // the player's front end leaves the cut points beside the converted copy
  const std::string on_copy = "Film_TVOON_DE.mpg.HQ.mkv.cutpoints";
  // The cut-point file is named after the .mkv copy and lies in another folder; the run has to
  // match it to the .avi recording.
  write_file(home.in("converted", on_copy), TWO_PARTS);

  const auto converted = home.run({"cutsel"});
  EXPECT_EQ(converted.out.rfind("Erzeuge Cutlist für " + REC + "\n", 0), 0u) << converted.out;
  EXPECT_TRUE(list_dir(home.in("converted")).empty());
  // The file arrives in the trash under the recording's name, not the copy's, so it was renamed on
  // the way.
  EXPECT_EQ(list_dir(home.in("trash")), std::vector<std::string>{CUTPOINTS});
  const std::string cutlist = read_file(home.in("decoded", CUTLIST));
  // Only the sections are searched for: expected_cutlist would bring in the size of the sample
  // recording, and this one is a different file.
  EXPECT_NE(cutlist.find("\n\n" + TWO_PARTS_SECTIONS + "\n[Info]\n"), std::string::npos) << cutlist;

  const auto cut = home.run({"cut"});
  const auto cut_files = list_dir(home.in("cut"));
  ASSERT_EQ(cut_files.size(), 1u) << cut.out << cut.err;
  // Start plus length gives the exclusive end: 29 + 86 = 115 here and 150 + 79 = 229 for the
  // second part, so frames 115 to 149 must be gone.
  std::vector<int> kept = frames_between(29, 29 + 86);
  const std::vector<int> second = frames_between(150, 150 + 79);
  kept.insert(kept.end(), second.begin(), second.end());
  EXPECT_EQ(test::frame_numbers(home.in("cut", cut_files[0])), kept);
  // After a successful cut the recording and its cutlist join the cut points in the trash.
  EXPECT_EQ(list_dir(home.in("trash")), (std::vector<std::string>{REC, CUTLIST, CUTPOINTS}));
}

}  // namespace
}  // namespace bw
