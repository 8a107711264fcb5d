// Files are sacred: raincorr-apply writes only in its output folder, to a
// temporary name renamed at the end, and refuses an output name that is a
// link, a special file, a read-only file or one of its inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/apply/apply_support.h"
#include "tests/support/support.h"

namespace raincorr::testing {
namespace {

namespace fs = std::filesystem;

// Sorted names of the entries directly in dir, without recursing, so two calls show whether a run
// added or removed anything at that level.
std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename());
  return out;
}

// Arguments for a calibration run on the example files; index 5 holds the calibration years, which
// a test may overwrite.
std::vector<std::string> run_args(const std::string& model, const std::string& out) {
  return {"--station", "stobs.wtd", "--model", model, "--calibration", "1976-1980", "-o", out};
}

// Each case builds a hazard at an output path in a fresh scratch folder. It then expects status 2,
// the exact message, no new name in the working folder, no dot-named leftover in out, and the
// hazard itself intact.
TEST(ApplyOutputs, RefusesWhatItMustNotReplaceAndLeavesItAsItWas) {
  struct Case {
    const char* name;
    std::function<void()> setup;  // makes the folder "out" and what is in it
    std::string model;            // the model file given
    std::string out;              // the output folder given
    const char* err;
    std::function<void()> unchanged;  // checks that nothing was touched
  };
  const Case cases[] = {
      {"a link to another file",
       [] {
         fs::create_directory("out");
         write_file("target.csv", "kept\n");
         // The link points out of the folder, so writing through it would change target.csv, which
         // the check below reads back.
         fs::create_symlink("../target.csv", "out/corrected.csv");
       },
       "gcmdaily.txt", "out",
       "raincorr-apply: refused to write the output \"out/corrected.csv\": it is a symbolic link, "
       "which is never replaced or written through\n",
       [] {
         EXPECT_TRUE(fs::is_symlink("out/corrected.csv"));
         EXPECT_EQ(read_file("target.csv"), "kept\n");
       }},
      {"a FIFO",
       [] {
         fs::create_directory("out");
         // A FIFO under the name fit.json, another of the outputs, shows that the check covers
         // more than corrected.csv.
         ASSERT_EQ(::mkfifo("out/fit.json", 0644), 0);
       },
       "gcmdaily.txt", "out",
       "raincorr-apply: refused to write the output \"out/fit.json\": it is a FIFO, which is "
       "never replaced or written through\n",
       [] { EXPECT_TRUE(fs::is_fifo("out/fit.json")); }},
      {"a directory", [] { fs::create_directories("out/corrected.csv"); }, "gcmdaily.txt", "out",
       "raincorr-apply: refused to write the output \"out/corrected.csv\": it is a directory, "
       "which is never replaced or written through\n",
       [] { EXPECT_TRUE(fs::is_directory("out/corrected.csv")); }},
      {"a read-only file",
       [] {
         fs::create_directory("out");
         write_file("out/corrected.csv", "kept\n");
         // Owner and group may read and nobody may write, so the file is refused even though the
         // folder itself stays writable.
         fs::permissions("out/corrected.csv", fs::perms::owner_read | fs::perms::group_read);
       },
       "gcmdaily.txt", "out",
       "raincorr-apply: refused to write the output \"out/corrected.csv\": it is read-only\n",
       [] { EXPECT_EQ(read_file("out/corrected.csv"), "kept\n"); }},
      {"an input under the output's name",
       [] { write_file("corrected.csv", read_file("gcmdaily.txt")); }, "corrected.csv", ".",
       "raincorr-apply: refused to write the output \"./corrected.csv\": it is an input of this "
       "run\n",
       [] { EXPECT_EQ(read_file("corrected.csv"), read_file("gcmdaily.txt")); }},
      {"an input reached through a linked folder",
       [] {
         fs::create_directory("data");
         write_file("data/fit.json", read_file("gcmdaily.txt"));
         // out is a link to data, so out/fit.json and the model data/fit.json name one file under
         // different paths.
         fs::create_directory_symlink("data", "out");
       },
       "data/fit.json", "out",
       "raincorr-apply: refused to write the output \"out/fit.json\": it is an input of this run\n",
       [] { EXPECT_EQ(read_file("data/fit.json"), read_file("gcmdaily.txt")); }},
      {"a device as the folder", [] {}, "gcmdaily.txt", "/dev/null",
       "raincorr-apply: the output folder \"/dev/null\" is not a folder\n", [] {}},
  };
  for (const Case& c : cases) {
    // Each case gets its own scratch folder with fresh copies of the example inputs, so no case
    // sees another's leftovers.
    ScratchDir dir;
    write_file("stobs.wtd", read_file(RAINCORR_EXAMPLES "/stobs.wtd"));
    write_file("gcmdaily.txt", read_file(RAINCORR_EXAMPLES "/gcmdaily.txt"));
    c.setup();
    // Taken after setup, so only names the run itself adds or removes count; this also covers the
    // case whose output folder is the working folder.
    const auto before = names(".");
    const ProgramRun run = run_apply(run_args(c.model, c.out));
    EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(names("."), before) << c.name;
    // Any dot-named entry counts as a leftover temporary file. The check is skipped where out is
    // not a folder, and it follows the link into data in the linked-folder case.
    if (fs::is_directory("out")) {
      for (const auto& name : names("out"))
        EXPECT_NE(name.front(), '.') << c.name << ": a temporary file " << name << " was left";
    }
    c.unchanged();
  }
}

// A refused run must not create its output folder; a successful run creates it holding exactly the
// three outputs.
TEST(ApplyOutputs, AFolderIsMadeForARunThatSucceedsOnly) {
  ScratchDir dir;
  write_file("stobs.wtd", read_file(RAINCORR_EXAMPLES "/stobs.wtd"));
  write_file("gcmdaily.txt", read_file(RAINCORR_EXAMPLES "/gcmdaily.txt"));
  // A refused run (a year the files do not hold) makes no folder.
  std::vector<std::string> args = run_args("gcmdaily.txt", "new");
  // Overwrites the calibration years at index 5. The example files hold 1976 to 2000, so 1970 is
  // out of range and the run ends with status 2.
  args[5] = "1970-1980";
  EXPECT_EQ(run_apply(args).status, 2);
  EXPECT_FALSE(fs::exists("new"));

  const std::set<std::string> outputs = {"corrected.csv", "fit.json", "metrics.csv"};
  const ProgramRun run = run_apply(run_args("gcmdaily.txt", "new"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(names("new"), outputs);
  // The outputs get the permissions of any new file.
  struct stat st {};
  ASSERT_EQ(::stat("new/corrected.csv", &st), 0);
  // umask can only be read by setting it, so it is set to 0 and put straight back; with 022 the
  // expected mode is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // A second run replaces its own earlier outputs whole.
  write_file("new/corrected.csv", "older\n");
  // corrected.csv was just overwritten with older text. A second successful run must replace it
  // whole, so its header starting with date, comes back and no extra name appears.
  ASSERT_EQ(run_apply(run_args("gcmdaily.txt", "new")).status, 0);
  EXPECT_EQ(read_file("new/corrected.csv").substr(0, 5), "date,");
  EXPECT_EQ(names("new"), outputs);
  EXPECT_EQ(run.out, "");
}

TEST(ApplyOutputs, ANameThatIsNotUtf8IsRecordedInFitJson) {
  ScratchDir dir;
  write_file("stobs.wtd", read_file(RAINCORR_EXAMPLES "/stobs.wtd"));
  write_file("gcmdaily.txt", read_file(RAINCORR_EXAMPLES "/gcmdaily.txt"));
  // A Latin-1 folder name, as an older system may give it.
  const std::string folder = "r\xe9sultats";
  const ProgramRun run = run_apply(run_args("gcmdaily.txt", folder));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string fit = read_file(folder + "/fit.json");
  // The invalid byte is expected to appear as the UTF-8 bytes of U+FFFD, with the rest of the name
  // kept.
  EXPECT_NE(fit.find("\"r\xef\xbf\xbdsultats\""), std::string::npos) << "U+FFFD in its place";
}

}  // namespace
}  // namespace raincorr::testing
