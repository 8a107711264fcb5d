// Helpers of the raincorr-apply tests: runs of the programs, generated
// station and model files, and corrected.csv read back.
#ifndef RAINCORR_TESTS_APPLY_APPLY_SUPPORT_H_
#define RAINCORR_TESTS_APPLY_APPLY_SUPPORT_H_

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace raincorr::testing {

using ProgramRun = ToolRun;

// raincorr-apply, raincorr and raincorr-convert of this build.
ProgramRun run_apply(const std::vector<std::string>& args, const std::filesystem::path& dir = ".");
ProgramRun run_raincorr(const std::vector<std::string>& args,
                        const std::filesystem::path& dir = ".");
ProgramRun run_convert(const std::vector<std::string>& args,
                       const std::filesystem::path& dir = ".");

// How a generated model rains; each style reaches other tie rules.
enum class Style {
  kDrizzle,  // most days 0.1 to 0.3 mm: ties of equal wet values at the cut, no zero
  kZeros,    // nine days in ten dry: the model drier than the station, ties of zeros
  kCoarse,   // whole millimetres only: ties everywhere
  kNormal,   // a third of the days wet, gamma amounts
};

// A day of a generated series.
struct GeneratedDay {
  int year = 0;
  int month = 0;
  int day = 0;
  double station = 0.0;  // mm, one decimal
  double model = 0.0;    // mm
};

// Every day of `years` whole years from `first`, seeded.
std::vector<GeneratedDay> generate_days(unsigned seed, int first, int years, Style style);

// The station's WTD text and the model's cleaned GCM text of `days`.
std::string station_text(const std::vector<GeneratedDay>& days);
std::string model_text(const std::vector<GeneratedDay>& days);

// `days` with every year moved by `years` (a whole number of leap cycles
// keeps every date valid) and every model value passed through `model`.
std::vector<GeneratedDay> shifted(std::vector<GeneratedDay> days, int years,
                                  const std::function<double(double)>& model = nullptr);

// One row of corrected.csv, by column name; empty cells are absent.
using CsvRow = std::map<std::string, std::string>;
struct Csv {
  std::vector<std::string> header;
  std::vector<CsvRow> rows;
};
Csv read_csv(const std::string& text);

// The double of a cell, read back with from_chars.
double number(const std::string& text);

}  // namespace raincorr::testing

#endif  // RAINCORR_TESTS_APPLY_APPLY_SUPPORT_H_
