/*
 * Helpers for the convert tests. make_netcdf writes CDL text beside the target and runs ncgen to
 * build the fixture. run_convert and run_raincorr start the executables named at build time
 * through run_program in a chosen folder. The date helpers read and write ISO dates with
 * std::chrono, so expected dates never come from the calendar code under test. The build must
 * define NCGEN_EXE, CONVERT_EXE and RAINCORR_EXE, or compilation stops.
 */
#include "tests/convert/convert_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#ifndef NCGEN_EXE
#error "NCGEN_EXE must name ncgen"
#endif
#ifndef CONVERT_EXE
#error "CONVERT_EXE must name raincorr-convert"
#endif
#ifndef RAINCORR_EXE
#error "RAINCORR_EXE must name raincorr"
#endif

namespace raincorr::testing {
namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

// Reads fixed positions of "YYYY-MM-DD", so only four-digit years work. A date that does not
// exist, such as 2001-02-29, throws instead of rolling over.
chr::sys_days parse(const std::string& iso) {
  const int y = std::stoi(iso.substr(0, 4));
  const unsigned m = static_cast<unsigned>(std::stoi(iso.substr(5, 2)));
  const unsigned d = static_cast<unsigned>(std::stoi(iso.substr(8, 2)));
  const chr::year_month_day ymd{chr::year{y}, chr::month{m}, chr::day{d}};
  if (!ymd.ok()) throw std::runtime_error("bad test date " + iso);
  return chr::sys_days{ymd};
}

std::string format(chr::sys_days day) {
  const chr::year_month_day ymd{day};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

}  // namespace

void make_netcdf(const fs::path& path, const std::string& cdl, const std::string& kind) {
  fs::path cdl_path = path;
  // += appends to the file name, so "f.nc" gets its CDL in "f.nc.cdl" beside it.
  cdl_path += ".cdl";
  write_file(cdl_path, cdl);
  const ToolRun r = run_program(NCGEN_EXE, {"-k", kind, "-o", path.string(), cdl_path.string()},
                                fs::current_path());
  if (r.status != 0)
    throw std::runtime_error("ncgen failed on " + cdl_path.string() + ": " + r.err);
}

ToolRun run_convert(const std::vector<std::string>& args, const fs::path& dir, long* peak_kib) {
  ToolRun run = run_program(CONVERT_EXE, args, dir);
  // Copies the peak memory of the run only when the caller asks for it.
  if (peak_kib != nullptr) *peak_kib = run.peak_kib;
  return run;
}

ToolRun run_raincorr(const std::vector<std::string>& args, const fs::path& dir) {
  return run_program(RAINCORR_EXE, args, dir);
}

std::string add_days(const std::string& iso, int offset) {
  return format(parse(iso) + chr::days{offset});
}

int day_of_year(const std::string& iso) {
  const chr::sys_days day = parse(iso);
  const chr::year_month_day ymd{day};
  // Days since 1 January of the same year, plus one; e.g. 2000-03-01 gives 31 + 29 + 1 = 61.
  return (day - chr::sys_days{ymd.year() / chr::January / 1}).count() + 1;
}

std::string gcm_date(const std::string& iso) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[32];
  // The day is padded to 2 and the year to 5 characters, so 2000-01-01 becomes " 1 Jan 2000", as
  // in the convert output.
  std::snprintf(buf, sizeof buf, "%2d %3s%5d", std::stoi(iso.substr(8, 2)),
                kMonths[std::stoi(iso.substr(5, 2)) - 1], std::stoi(iso.substr(0, 4)));
  return buf;
}

int days_between(const std::string& a, const std::string& b) {
  return (parse(b) - parse(a)).count();
}

}  // namespace raincorr::testing
