// The README's page of the example's cross-validation, run as the README
// prints it: raincorr-apply's command of "Is the correction any good?",
// then raincorr-report's, whose summary must be the one shown. The commands
// are read from README.md itself so that they cannot rot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/report/report_support.h"
#include "tests/support/support.h"

namespace raincorr::testing {
namespace {

// The body of the first fenced block of kind `kind` ("sh", or "" for a
// plain one) that starts at or after `from` in `text`; `end` is set past it.
std::string fenced_block(const std::string& text, std::size_t from, const std::string& kind,
                         std::size_t& end) {
  const std::string open = "\n```" + kind + "\n";
  const std::size_t at = text.find(open, from == 0 ? 0 : from - 1);
  if (at == std::string::npos) return "";
  const std::size_t begin = at + open.size();
  end = text.find("```\n", begin);
  return text.substr(begin, end - begin);
}

TEST(ReportReadme, TheCrossValidationsPageGivesTheSummaryShown) {
  const std::string readme = read_file(RAINCORR_SOURCE "/README.md");
  const std::size_t section = readme.find("## Is the correction any good?");
  ASSERT_NE(section, std::string::npos);
  std::size_t end = 0;
  const std::string apply = fenced_block(readme, section, "sh", end);
  ASSERT_NE(apply.find("--cross-validate"), std::string::npos) << apply;
  // The next block of commands: the page of that folder.
  const std::string report = fenced_block(readme, end + 4, "sh", end);
  ASSERT_NE(report.find("raincorr-report --apply cv"), std::string::npos) << report;
  const std::string shown = fenced_block(readme, end + 4, "", end);
  ASSERT_TRUE(shown.starts_with("kind=cross-validation\n")) << shown;

  // The repository's layout around the README's folder run/: the examples
  // and a build.
  ScratchDir dir;
  std::filesystem::create_directory_symlink(RAINCORR_SOURCE "/examples", "examples");
  std::filesystem::create_directory_symlink(RAINCORR_BUILD, "build");
  const ProgramRun run = run_program(
      "/bin/sh", {"-e", "-c", apply.substr(0, apply.size() - 1) + " && " + report}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, shown);
  const std::string page = read_file(dir.path() / "run/cv/report.html");
  EXPECT_NE(page.find("<h2>Verdict (out-of-sample)</h2>"), std::string::npos);
}

}  // namespace
}  // namespace raincorr::testing
