// A correction calibrated and applied in memory: raincorr's two monthly
// passes over a station series and a model series held as days, and the
// correction of a model series day by day.
//
// The same rules as raincorr's stages (monthly/month_rules.h,
// correction/transfer.h), without their files: nothing is read, written or
// printed. The gamma routines may end the run through their error facility.
#ifndef RAINCORR_CORRECTION_CALIBRATION_H_
#define RAINCORR_CORRECTION_CALIBRATION_H_

#include <array>
#include <span>
#include <vector>

#include "correction/transfer.h"
#include "datafiles/weather_extract.h"
#include "monthly/month_data.h"
#include "monthly/month_rules.h"

namespace raincorr {

// Calendar month 1..12 of a day of year, as raincorr classifies it.
int month_of(const SeriesDay& day);

// What raincorr's passes compute from its two series of the window.
struct Calibration {
  MonthInts month_size{};  // station days per month
  MonthInts obs_posit{};   // station dry-day counts
  MonthInts posit{};       // model cut rows
  TieInfo ties;
  // The monthly statistics as raincorr's arrays hold them after each pass:
  // a month a pass cannot fit keeps the value before (0 before the station
  // pass; the station's value in the model pass).
  MonthStats obs;
  MonthStats gcm;
  // What each pass could compute for each month.
  std::array<Moments, 12> obs_moments;
  std::array<Moments, 12> gcm_moments;
  // The model months after truncation and refill.
  MonthData gcm_months{0};
  std::array<MonthFit, 12> fits;
};

// raincorr's observed pass over `station` and its model pass over `model`
// (days of the window in window order): each month of the station sorted,
// its dry days counted at or below `thresh` and fitted; the model months,
// taken up to the station's count of days of each month as raincorr loads
// them (a model month with fewer days keeps the station's values in its
// other rows, as raincorr's does), sorted, cut at the station's counts
// with their ties counted and refilled, and fitted. `years` is the number
// of years of the window (year2 - year1).
Calibration calibrate(std::span<const SeriesDay> station, std::span<const SeriesDay> model,
                      double thresh, int emp_gamma, int years);

// Corrects every day of `model` in order with `transfer`, carrying one
// SeriesState from the first day.
std::vector<DayOutcome> correct_series(Transfer& transfer, std::span<const SeriesDay> model);

}  // namespace raincorr

#endif  // RAINCORR_CORRECTION_CALIBRATION_H_
