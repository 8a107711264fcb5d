// The README's scenario chain, run as the README prints it: convert the
// shipped historical and scenario NetCDF files and the GHCN-Daily station,
// calibrate, correct, and correct again with the saved calibration. The
// commands are read from README.md itself so that they cannot rot.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/apply/apply_support.h"
#include "tests/support/support.h"

namespace raincorr::testing {
namespace {

// The body of the first fenced block of kind `kind` ("sh", or "" for a
// plain one) after `from` in `text`.
std::string fenced_block(const std::string& text, std::size_t from, const std::string& kind) {
  const std::string open = "```" + kind + "\n";
  std::size_t at = from;
  for (;;) {
    at = text.find(open, at);
    if (at == std::string::npos) return "";
    if (at == 0 || text[at - 1] == '\n') break;
    ++at;
  }
  const std::size_t begin = at + open.size();
  return text.substr(begin, text.find("```\n", begin) - begin);
}

TEST(ApplyReadme, TheScenarioChainRunsAsPrinted) {
  const std::string readme = read_file(RAINCORR_SOURCE "/README.md");
  const std::size_t section = readme.find("## Correcting a scenario");
  ASSERT_NE(section, std::string::npos);
  const std::string commands = fenced_block(readme, section, "sh");
  ASSERT_NE(commands.find("raincorr-apply"), std::string::npos) << commands;
  // After the closing fence of the commands.
  const std::string shown = fenced_block(readme, readme.find(commands) + commands.size() + 4, "");
  ASSERT_NE(shown.find("block 1 of 2"), std::string::npos) << shown;

  // The repository's layout around the README's folder run/: the examples
  // and a build.
  ScratchDir dir;
  std::filesystem::create_directory_symlink(RAINCORR_SOURCE "/examples", "examples");
  std::filesystem::create_directory_symlink(RAINCORR_BUILD, "build");
  const ProgramRun run = run_program("/bin/sh", {"-e", "-c", commands});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(shown);
  for (std::string line; std::getline(lines, line);)
    EXPECT_NE(run.err.find(line + "\n"), std::string::npos) << line << "\nnot in:\n" << run.err;

  for (const char* out : {"run/scenario", "run/scenario-gamma"}) {
    const Csv csv = read_csv(read_file(std::string(out) + "/corrected.csv"));
    ASSERT_EQ(csv.rows.size(), 2191u) << out;
    EXPECT_EQ(csv.rows.front().at("date"), "2041-01-01") << out;
    EXPECT_EQ(csv.rows.back().at("date"), "2046-12-31") << out;
  }
  EXPECT_EQ(read_csv(read_file("run/scenario/corrected.csv")).header,
            (std::vector<std::string>{"date", "model_mm", "corrected_mm", "probability", "delta",
                                      "block"}));
}

TEST(ApplyReadme, TheCrossValidationGivesTheFiguresShown) {
  const std::string readme = read_file(RAINCORR_SOURCE "/README.md");
  const std::size_t section = readme.find("## Is the correction any good?");
  ASSERT_NE(section, std::string::npos);
  const std::string command = fenced_block(readme, section, "sh");
  ASSERT_NE(command.find("--cross-validate"), std::string::npos) << command;
  const std::string shown = fenced_block(readme, readme.find(command) + command.size() + 4, "");
  ASSERT_EQ(shown.substr(0, shown.find('\n')), "month,index,series,value,diff,rel");

  ScratchDir dir;
  std::filesystem::create_directory_symlink(RAINCORR_SOURCE "/examples", "examples");
  std::filesystem::create_directory_symlink(RAINCORR_BUILD, "build");
  const ProgramRun run = run_program("/bin/sh", {"-e", "-c", command});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string metrics = read_file("run/cv/metrics.csv");
  std::istringstream lines(shown);
  for (std::string line; std::getline(lines, line);)
    EXPECT_NE(metrics.find(line + "\n"), std::string::npos) << line;
}

}  // namespace
}  // namespace raincorr::testing
