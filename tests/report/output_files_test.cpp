/*
 * Tests staging of outputs. check_outputs sorts each requested name into a file to replace or a
 * new one before anything is written. StagedOutputs is built from that check and one text per
 * name, in the same order, and writes each text to a temporary beside its final name. commit then
 * renames each temporary into place, and destroying the object without a commit removes them. Each
 * test runs inside a ScratchDir, so the relative names land in that folder.
 */
#include "report/output_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "textio/run_stop.h"

namespace fs = std::filesystem;

namespace raincorr::report {
namespace {

using testing::list_files;
using testing::read_file;
using testing::write_file;

// Collects every entry's file name, folders included, so a folder such as "late.txt" and any
// leftover temporary are both counted.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A rename that fails after another has succeeded puts the earlier output
// back: the replaced file returns, the new one goes, no temporary is left.
TEST(StagedOutputs, AFailedRenamePutsBackTheOutputsRenamedBeforeIt) {
  testing::ScratchDir dir;
  write_file("page.html", "old page");
  // The check runs while "late.txt" does not exist yet, so it is judged a new file too; only the
  // first two kinds are asserted.
  const auto checked = check_outputs({"page.html", "new.csv", "late.txt"}, {});
  ASSERT_EQ(checked.size(), 3u);
  EXPECT_EQ(checked[0].kind, OutputKind::kReplace);
  EXPECT_EQ(checked[1].kind, OutputKind::kNew);
  StagedOutputs staged(checked, {"new page", "new csv", "late"});
  // Between the check and the renames "late.txt" becomes a folder that a
  // file cannot replace.
  fs::create_directory("late.txt");
  write_file("late.txt/inside", "x");
  try {
    staged.commit();
    FAIL() << "the rename over a folder succeeded";
  } catch (const RunStop& stop) {
    // The failure reaches the caller as a RunStop with status 2, and its message names the output
    // that could not be written.
    EXPECT_EQ(stop.status, 2);
    EXPECT_NE(stop.message.find("cannot write \"late.txt\""), std::string::npos) << stop.message;
  }
  EXPECT_EQ(read_file("page.html"), "old page");
  // Only these two names remain: "new.csv", which was renamed before the failure, is gone again,
  // the folder stays, and no temporary is left.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"page.html", "late.txt"}));
}

TEST(StagedOutputs, AReplacedFileKeepsItsPermissionsAndANewOneFollowsTheUmask) {
  testing::ScratchDir dir;
  write_file("kept.txt", "old");
  fs::permissions("kept.txt",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);  // 0640
  // Fixes the umask for the commit, so a new file's mode is known: 0666 with 022 cleared gives
  // 0644; the old mask is restored afterwards.
  const mode_t mask = ::umask(022);
  {
    // The inner block destroys the staged object before the umask is put back, so all its work
    // happens under 022.
    StagedOutputs staged(check_outputs({"kept.txt", "made.txt"}, {}), {"new", "made"});
    staged.commit();
  }
  ::umask(mask);
  EXPECT_EQ(read_file("kept.txt"), "new");
  EXPECT_EQ(read_file("made.txt"), "made");
  // The replaced file keeps 0640, although a new file under this umask would get 0644.
  EXPECT_EQ(fs::status("kept.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::status("made.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);  // 0666 less 022
  EXPECT_EQ(list_files(dir.path()), (std::set<std::string>{"kept.txt", "made.txt"}));
}

TEST(StagedOutputs, DestroyedWithoutCommitLeavesNothing) {
  testing::ScratchDir dir;
  write_file("page.html", "old page");
  {
    StagedOutputs staged(check_outputs({"page.html", "new.csv"}, {}), {"new page", "new csv"});
    // The temporaries exist from construction on, one per output, before any commit.
    EXPECT_EQ(names_in(dir.path()).size(), 3u);  // the file and two temporaries
  }
  // Destruction without a commit removes both temporaries and leaves the old page as it was.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"page.html"}));
  EXPECT_EQ(read_file("page.html"), "old page");
}

}  // namespace
}  // namespace raincorr::report
