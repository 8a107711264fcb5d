// raincorr-apply's fit.json reader on arbitrary text. Whatever it accepts
// must be written back and read again as the same calibration, bit for
// bit, and must correct a day of every month without crashing; what it
// refuses must be refused with a RunStop, never anything else.
//
// Seeds (fuzz/corpus/fit_json): fit.json files written by raincorr-apply
// on the shipped example pair: gamma over the whole year 1976-2000,
// scaling over days 1-59 of 1976-1985, empirical over days 305-59 of
// 1976-1980.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "apply/correct_period.h"
#include "apply/fit_file.h"
#include "specfun/errors.h"
#include "textio/run_stop.h"

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_fit(const raincorr::MonthFit& a, const raincorr::MonthFit& b) {
  if (a.from_cut.size() != b.from_cut.size()) return false;
  for (std::size_t i = 0; i < a.from_cut.size(); ++i)
    if (!same_bits(a.from_cut[i], b.from_cut[i])) return false;
  return same_bits(a.cut, b.cut) && same_bits(a.station.shape, b.station.shape) &&
         same_bits(a.station.scale, b.station.scale) && same_bits(a.model.shape, b.model.shape) &&
         same_bits(a.model.scale, b.model.scale) && same_bits(a.station_mean, b.station_mean) &&
         same_bits(a.model_mean, b.model_mean) && a.ties.tie_case == b.ties.tie_case &&
         a.ties.countfill == b.ties.countfill && a.ties.per_occurrence == b.ties.per_occurrence &&
         a.ties.many == b.ties.many && a.ties.limit == b.ties.limit && a.posit == b.posit;
}

// One day of every month of a common year, 5 mm each.
std::vector<raincorr::SeriesDay> twelve_days() {
  std::vector<raincorr::SeriesDay> days;
  for (int doy = 15; doy < 365; doy += 30) days.push_back({2001, doy, 5.0, 0});
  return days;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static NullBuffer null_buffer;
  static std::ostream null_console(&null_buffer);
  raincorr::set_error_console(null_console);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ap = raincorr::apply;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ap::SavedFit saved;
  try {
    saved = ap::read_fit_json(text, "fuzz.json");
  } catch (const raincorr::RunStop&) {
    return 0;
  }
  const ap::RunRecord run{"fuzz", {"fuzz"}, {}};
  const ap::SavedFit again = ap::read_fit_json(ap::fit_json(saved, run), "again.json");
  for (std::size_t m = 0; m < 12; ++m)
    if (!same_fit(saved.fit.months[m], again.fit.months[m])) std::abort();

  const auto days = twelve_days();
  try {
    ap::correct_period(saved.fit, days, ap::make_blocks(days, {2001, 2001}, 1));
  } catch (const raincorr::RunStop&) {
    // An error of the gamma routines leaves their routines on the stack.
    raincorr::reset_error_facility_for_testing();
  }
  return 0;
}
