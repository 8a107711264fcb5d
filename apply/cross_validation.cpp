/*
 * Cross-validates a calibration by years. The model's days are first corrected in sample with the
 * whole fit. Each fold of years is then corrected with a calibration built only from the days
 * outside it, and the results are copied into one joined out-of-sample series. fold_of_days gives
 * each model day its fold index, and the loop assumes each fold's days follow one another in fold
 * order, moving `begin` past them. The station days are filtered with those same model-based
 * indices, so the two series must line up day for day.
 */
#include "apply/cross_validation.h"

#include <string>
#include <utility>

#include "apply/messages.h"
#include "correction/calibration.h"
#include "datafiles/calendar.h"
#include "textio/run_stop.h"

namespace raincorr::apply {
namespace {

int year_count(YearRange r) { return r.last - r.first + 1; }

std::string years_label(YearRange r) {
  return r.first == r.last ? std::to_string(r.first)
                           : std::to_string(r.first) + "-" + std::to_string(r.last);
}

// The days of `days` outside fold f.
std::vector<SeriesDay> training(std::span<const SeriesDay> days, const std::vector<int>& fold,
                                int f) {
  std::vector<SeriesDay> out;
  out.reserve(days.size());
  // The index i reads the fold of the model day at the same position, so the station series relies
  // on that alignment too.
  for (std::size_t i = 0; i < days.size(); ++i)
    if (fold[i] != f) out.push_back(days[i]);
  return out;
}

// Copies the corrected days of one fold into the joined series at `begin`.
void join(const CorrectedSeries& part, std::size_t begin, int f, CorrectedSeries& out) {
  for (std::size_t i = 0; i < part.value.size(); ++i) {
    out.value[begin + i] = part.value[i];
    out.probability[begin + i] = part.probability[i];
    if (!part.delta.empty()) out.delta[begin + i] = part.delta[i];
    // The block column holds the fold index, so it points at the fold's entry in out.blocks.
    out.block[begin + i] = f;
  }
}

// The calendar dates of `days`.
std::vector<Date> dates_of(std::span<const SeriesDay> days) {
  std::vector<Date> dates;
  dates.reserve(days.size());
  for (const SeriesDay& day : days) dates.push_back(date_of_day(day.year, day.doy));
  return dates;
}

}  // namespace

CrossValidation cross_validate(std::span<const SeriesDay> station, std::span<const SeriesDay> model,
                               const FitSet& whole, std::vector<YearRange> folds) {
  CrossValidation cv;
  cv.folds = std::move(folds);
  cv.fold_of_day = fold_of_days(cv.folds, dates_of(model));
  // Each training calibration covers the whole calibration's years minus its fold's; a 30-year
  // calibration with a 5-year fold trains on 25.
  const int years = whole.calibration_years;
  cv.in_sample = correct_period(whole, model, make_blocks(model, whole.years, years));

  CorrectedSeries& out = cv.out_of_sample;
  out.value.assign(model.size(), 0.0);
  out.probability.assign(model.size(), std::nullopt);
  if (whole.method == ApplyMethod::kQdm) out.delta.assign(model.size(), std::nullopt);
  out.block.assign(model.size(), 0);
  // One fold at a time, so that only one training calibration is held; a
  // fold that cannot be calibrated is named, and so is every later one,
  // before the run stops.
  std::string unfit;
  std::size_t begin = 0;
  for (std::size_t f = 0; f < cv.folds.size(); ++f) {
    const YearRange fold = cv.folds[f];
    std::size_t end = begin;
    while (end < model.size() && cv.fold_of_day[end] == static_cast<int>(f)) ++end;
    out.blocks.push_back({fold, begin, end});
    const int train_years = years - year_count(fold);
    try {
      const FitSet fit =
          calibrate_months(training(station, cv.fold_of_day, static_cast<int>(f)),
                           training(model, cv.fold_of_day, static_cast<int>(f)), whole.thresh,
                           whole.method, whole.window, whole.years, train_years);
      // Once any fold has failed, later folds are still calibrated so their unfit months are
      // named, but their correction is skipped.
      if (unfit.empty()) {
        const std::span<const SeriesDay> own = model.subspan(begin, end - begin);
        // The fold is corrected as one block of its own years, indexed from zero within its slice,
        // then copied back in starting at `begin`.
        join(correct_period(fit, own, {Block{fold, 0, own.size()}}), begin, static_cast<int>(f),
             out);
      }
    } catch (const UnfitCalibration& e) {
      for (const std::string& month : e.months()) {
        unfit += refusal("fold " + std::to_string(f + 1) + " (" + years_label(fold) +
                             " left out, calibrated on " + std::to_string(train_years) +
                             " years), " + month,
                         1)
                     .message;
      }
    }
    begin = end;
  }
  // Every unfit month of every failing fold is reported at once, with status 1.
  if (!unfit.empty()) throw RunStop{unfit, true, 1};
  return cv;
}

}  // namespace raincorr::apply
