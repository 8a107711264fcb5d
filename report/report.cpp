#include "report/report.h"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.h"
#include "report/messages.h"
#include "report/monthly_summary.h"
#include "report/output_files.h"
#include "report/page.h"
#include "report/run_files.h"
#include "report/run_log.h"
#include "report/svg_chart.h"
#include "textio/fields.h"
#include "textio/freeform.h"
#include "textio/run_stop.h"

namespace raincorr::report {
namespace {

RunParams decode(const std::vector<std::string>& args) {
  try {
    return decode_command_line(args);
  } catch (const RunStop& stop) {
    // raincorr's own wording, shown as it would refuse the same run.
    std::string why = stop.message;
    while (!why.empty() && why.back() == '\n') why.pop_back();
    throw refusal("raincorr refuses these run arguments:\n" + why, 1);
  }
}

// 9999-12-31 23:59:59 UTC in seconds since 1970.
constexpr long long kLastFourDigitSecond = 253402300799;

// The names the report must never write: the inputs, the files the run
// left and the log.
std::vector<std::string> kept_files(const ReportOptions& options, const RunParams& params) {
  const std::string obs = name_stem(params.file1);
  const std::string gcm = name_stem(params.file2);
  std::vector<std::string> kept = {std::string(trim_right(params.file1)),
                                   std::string(trim_right(params.file2)),
                                   gcm + ".pcp",
                                   gcm + "_cd.pcp",
                                   gcm + "_c.pcp",
                                   obs + ".pkp",
                                   gcm + ".pkp"};
  for (const auto& stem : {obs, gcm}) {
    kept.push_back(stem + "_1s.txt");
    kept.push_back(stem + "_2s.txt");
  }
  if (!options.log.empty()) kept.push_back(options.log);
  return kept;
}

RunStop not_one_run(const std::string& what, const std::string& rerun) {
  return refusal(what +
                     "; the files are not those of one run of these arguments: run raincorr first "
                     "in this folder with the same arguments:\n  " +
                     rerun,
                 2);
}

// The fits of these arguments against what the run wrote with its own: the
// detail file prints the observed fit of each day's month (methods 0 and
// 1), and the multiplicative adjustment scales each day by the month's ratio
// of the observed to the GCM mean. A difference means another threshold or
// method.
void check_fits(const RunParams& params, const RunFiles& files, const RunFits& fits,
                const std::string& rerun) {
  const std::string gcm = name_stem(params.file2);
  for (int m = 0; m < 12; ++m) {
    if (files.detail_alpha[m].empty()) continue;
    const std::string given =
        fixed_field(fits.obs.alpha[m], 8, 4) + fixed_field(fits.obs.beta[m], 8, 4);
    if (files.detail_alpha[m] + files.detail_beta[m] != given) {
      throw not_one_run(in_quotes(gcm + "_c.pcp") + " holds the observed gamma fit " +
                            shown_text(files.detail_alpha[m] + files.detail_beta[m]) +
                            " for month " + std::to_string(m + 1) +
                            ", but these arguments give \"" + given + "\"",
                        rerun);
    }
  }
  if (params.emp_gamma != 2) return;
  for (std::size_t i = 0; i < files.raw.size(); ++i) {
    const int m = month_of(files.raw[i].day) - 1;
    // As the run prints it, so that both sides went through the same rounding.
    std::string given = fixed_field(fits.obs.mean[m] / fits.gcm.mean[m] * files.raw[i].value, 6, 2);
    given.erase(0, given.find_first_not_of(' '));
    const auto value = parse_real(given);
    if (!value || *value != files.corrected[i]) {
      throw not_one_run(
          in_quotes(gcm + "_cd.pcp") + " differs from what these arguments give from " +
              iso_date(files.raw[i].day) + " on (" + chart::tick_label(files.corrected[i], 2) +
              " in the file, " + given + " by the ratio of the monthly means)",
          rerun);
    }
  }
}

}  // namespace

std::string report_time(const char* source_date_epoch, std::time_t now) {
  std::time_t t = now;
  if (source_date_epoch != nullptr) {
    const std::string_view text(source_date_epoch);
    const auto refuse = [&](const std::string& why) {
      return refusal("SOURCE_DATE_EPOCH=" + in_quotes(text) + " " + why, 1);
    };
    long long seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    const bool digits = !text.empty() && text.find_first_not_of("-0123456789") == std::string::npos;
    if (!digits || end != text.data() + text.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range)) {
      throw refuse("is not a whole number of seconds since 1970-01-01 00:00:00 UTC");
    }
    if (ec == std::errc::result_out_of_range ? text.starts_with('-') : seconds < 0) {
      throw refuse("is before 1970-01-01 00:00:00 UTC");
    }
    if (ec == std::errc::result_out_of_range || seconds > kLastFourDigitSecond) {
      throw refuse(
          "is after 9999-12-31 23:59:59 UTC, the last time a date with a four-digit year can show");
    }
    t = static_cast<std::time_t>(seconds);
  }
  std::tm utc{};
  if (gmtime_r(&t, &utc) == nullptr) throw refusal("the time now cannot be shown as a date", 1);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return buf;
}

void make_report(const ReportOptions& options, const std::string& made_at) {
  const RunParams params = decode(options.args);
  std::string rerun = "raincorr";
  for (const auto& a : options.args) rerun += " " + a;

  const std::string output =
      options.output.empty() ? name_stem(params.file2) + "_report.html" : options.output;
  // Checked before the run is read, so that a page that could not be
  // written costs nothing; written only once every text is made.
  const auto outputs =
      check_outputs({output, options.csv, options.summary}, kept_files(options, params));
  const RunFiles files = read_run(params, rerun);
  const auto window = window_days(params.year1, params.year2, params.DOY1, params.DOY2);

  PageInput in;
  in.args = options.args;
  in.year1 = params.year1;
  in.year2 = params.year2;
  in.doy1 = params.DOY1;
  in.doy2 = params.DOY2;
  in.thresh = params.thresh;
  in.emp_gamma = params.emp_gamma;
  in.observed = files.observed;
  in.gcm = files.gcm;
  in.version = options.version;
  in.made_at = made_at;
  in.aligned = align(window, files.station, files.raw, files.corrected);

  // Days of the GCM series outside these arguments' window mean that the
  // run had other years or days.
  const std::string series = name_stem(params.file2) + ".pcp";
  if (in.aligned.outside[kRaw] > 0) {
    throw not_one_run(in_quotes(series) + " holds " + std::to_string(in.aligned.outside[kRaw]) +
                          " days outside the window of these arguments",
                      rerun);
  }
  in.table = monthly_table(in.aligned, params.thresh);
  in.verdict = verdict(in.table);
  in.fits = fit_like_run(files.station, files.raw, params.thresh, params.emp_gamma, params.years());

  check_fits(params, files, in.fits, rerun);

  if (!options.log.empty()) {
    ExpectedRun expected;
    expected.file1 = std::string(trim_right(params.file1));
    expected.file2 = std::string(trim_right(params.file2));
    expected.gcm_stem = name_stem(params.file2);
    expected.observed_days = files.station.size();
    expected.gcm_days = files.raw.size();
    expected.emp_gamma = params.emp_gamma;
    expected.fits = in.fits;
    in.audit = read_run_log(options.log, expected, rerun);
  }

  std::vector<std::string> texts = {render_page(in)};
  if (!options.csv.empty()) texts.push_back(days_csv(in.aligned));
  if (!options.summary.empty())
    texts.push_back(summary_text(in.aligned, in.verdict, in_sample_scope(params.emp_gamma).name));
  StagedOutputs staged(outputs, texts);
  staged.commit();
}

}  // namespace raincorr::report
