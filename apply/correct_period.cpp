/*
 * Cuts a period's days into blocks of whole calendar years and corrects each block with the
 * calibration, filling a CorrectedSeries that has one entry per day. make_blocks walks the
 * date-ordered days once and gives each block the index range of its years. correct_period sizes
 * the output arrays, tags each day with its block index, then passes each block to correct_block.
 * One Transfer is shared by all blocks, but each block gets a fresh SeriesState. The shared index
 * `current` tracks the day being corrected, so that a silent stop of the gamma routines can be
 * reported with that day's date.
 */
#include "apply/correct_period.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "apply/messages.h"
#include "apply/metrics.h"
#include "correction/calibration.h"
#include "correction/qdm.h"
#include "datafiles/calendar.h"
#include "textio/run_stop.h"

namespace raincorr::apply {
namespace {

// qdm builds its Transfer with the gamma method; its own per-day work happens in the qdm branch of
// correct_block.
Method engine_method(ApplyMethod method) {
  switch (method) {
    case ApplyMethod::kEmpirical:
      return Method::kEmpirical;
    case ApplyMethod::kScaling:
      return Method::kScaling;
    case ApplyMethod::kGamma:
    case ApplyMethod::kQdm:
      break;
  }
  return Method::kGamma;
}

int years_of(YearRange r) { return r.last - r.first + 1; }

// The corrected days [block.begin, block.end) of `out`.
void correct_block(Transfer& transfer, const FitSet& fit, std::span<const SeriesDay> days,
                   const Block& block, CorrectedSeries& out, std::size_t& current) {
  SeriesState state;
  // The tie limits scale with the block's length against the calibration's, for example a 10-year
  // block under a 30-year calibration.
  state.tie_limit = tie_limits(transfer, years_of(block.years), fit.calibration_years);
  const std::span<const SeriesDay> part = days.subspan(block.begin, block.end - block.begin);
  if (fit.method == ApplyMethod::kQdm) {
    // qdm corrects the whole block in one call, so a stop inside it can only be placed at the
    // block's first day.
    current = block.begin;
    const QdmBlock qdm = correct_block_qdm(transfer, part, state, fit.thresh);
    for (std::size_t i = 0; i < part.size(); ++i) {
      const QdmDay& day = qdm.days[i];
      out.value[block.begin + i] = day.value;
      // A dry day keeps an empty probability and delta.
      if (!day.dry) {
        out.probability[block.begin + i] = day.tau;
        out.delta[block.begin + i] = day.delta;
      }
    }
    return;
  }
  const bool probabilities = fit.method != ApplyMethod::kScaling;
  for (std::size_t i = block.begin; i < block.end; ++i) {
    current = i;
    const int leap = LEAPYEAR(days[i].year);
    // The month comes from the day of year and the leap flag, and month_length gives that month's
    // day count for the transfer.
    const int m = DOYTEST(leap, days[i].doy);
    const DayOutcome day = transfer.correct_day(m, month_length(m, leap), days[i].rain, state);
    out.value[i] = day.value;
    if (probabilities && !day.dry) out.probability[i] = day.p;
  }
}

std::string day_text(const SeriesDay& day) {
  return iso_date(day.year, day.doy) + " (model " + csv_cell(day.rain) + " mm, month " +
         std::to_string(DOYTEST(LEAPYEAR(day.year), day.doy)) + ")";
}

}  // namespace

std::vector<Block> make_blocks(std::span<const SeriesDay> days, YearRange period, int block_years) {
  std::vector<Block> blocks;
  std::size_t i = 0;
  // For example, period 1981-2010 with block_years 12 gives 1981-1992, 1993-2004 and 2005-2010; at
  // 2005, 2010-2005 is under 12, so the loop stops.
  for (int first = period.first; first <= period.last; first += block_years) {
    Block block;
    block.years = {first, std::min(period.last, first + block_years - 1)};
    block.begin = i;
    while (i < days.size() && days[i].year <= block.years.last) ++i;
    block.end = i;
    blocks.push_back(block);
    if (period.last - first < block_years) break;
  }
  return blocks;
}

CorrectedSeries correct_period(const FitSet& fit, std::span<const SeriesDay> days,
                               const std::vector<Block>& blocks) {
  CorrectedSeries out;
  out.blocks = blocks;
  out.value.assign(days.size(), 0.0);
  out.probability.assign(days.size(), std::nullopt);
  if (fit.method == ApplyMethod::kQdm) out.delta.assign(days.size(), std::nullopt);
  out.block.assign(days.size(), 0);
  Transfer transfer(fit.months, engine_method(fit.method), AbsentValue::kNextAbove);
  std::size_t current = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (std::size_t i = blocks[b].begin; i < blocks[b].end; ++i)
      out.block[i] = static_cast<std::int32_t>(b);
    try {
      correct_block(transfer, fit, days, blocks[b], out, current);
    } catch (const RunStop& stop) {
      // A RunStop that carries a message is passed on unchanged. An empty one means the gamma
      // routines printed their own message, so the day is added here.
      if (!stop.message.empty()) throw;
      throw refusal("the gamma routines stopped the correction (their message is above) at " +
                        (current < days.size() ? day_text(days[current]) : std::string("a day")),
                    1);
    } catch (const std::domain_error& e) {
      throw refusal(e.what(), 1);
    }
  }
  return out;
}

}  // namespace raincorr::apply
