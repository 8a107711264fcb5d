#include "report/run_files.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "datafiles/gcm_prepare.h"
#include "datafiles/weather_extract.h"
#include "textio/fields.h"
#include "textio/freeform.h"
#include "textio/linefile.h"
#include "textio/run_stop.h"

namespace raincorr::report {
namespace {

RunStop refusal(const std::string& text) { return report::refusal(text, 2); }

std::string run_first(const std::string& rerun) {
  return "run raincorr first in this folder with the same arguments:\n  " + rerun;
}

RunStop missing(const std::string& file, const std::string& rerun) {
  return refusal("cannot open " + in_quotes(file) + ": " + open_failure(file) + "; " +
                 run_first(rerun));
}

RunStop mismatch(const std::string& what, const std::string& rerun) {
  return refusal(what +
                 "; the files are not those of one run of these arguments: " + run_first(rerun));
}

LineFile open_output(const std::string& file, const std::string& rerun) {
  auto f = LineFile::open(file);
  if (!f) throw missing(file, rerun);
  return std::move(*f);
}

// The blank-separated fields of a line.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (true) {
    i = line.find_first_not_of(" \t", i);
    if (i == std::string_view::npos) return out;
    const auto end = line.find_first_of(" \t", i);
    out.push_back(line.substr(i, end == std::string_view::npos ? end : end - i));
    if (end == std::string_view::npos) return out;
    i = end;
  }
}

std::optional<std::int32_t> one_int(std::string_view text) {
  const auto f = fields(text);
  return f.size() == 1 ? parse_int(f[0]) : std::nullopt;
}

std::optional<double> one_real(std::string_view text) {
  const auto f = fields(text);
  return f.size() == 1 ? parse_real(f[0]) : std::nullopt;
}

RunStop bad_line(const LineFile& file, const std::string& what, const std::string& rerun) {
  return refusal("read error in " + in_quotes(file.name()) + ", line " +
                 std::to_string(file.line_number()) + ": " + what + "; " + run_first(rerun));
}

// A dated rainfall file of the extraction (year, day of year, rainfall)
// or the GCM series file (date code yyyyddd, rainfall).
std::vector<DatedValue> read_dated(LineFile file, bool date_code, const std::string& rerun) {
  std::vector<DatedValue> out;
  while (const auto line = file.read()) {
    const auto f = fields(*line);
    const std::size_t want = date_code ? 2 : 3;
    if (f.size() != want) {
      throw bad_line(
          file, "expected " + std::to_string(want) + " fields, found " + std::to_string(f.size()),
          rerun);
    }
    DatedValue v;
    const auto value = parse_real(f.back());
    if (date_code) {
      const auto code = parse_int(f[0]);
      if (!code || !value) throw bad_line(file, "not a date code and a rainfall value", rerun);
      v.day = {*code / 1000, *code % 1000};
    } else {
      const auto year = parse_int(f[0]);
      const auto doy = parse_int(f[1]);
      if (!year || !doy || !value) throw bad_line(file, "not a year, a day and a rainfall", rerun);
      v.day = {*year, *doy};
    }
    v.value = *value;
    out.push_back(v);
  }
  return out;
}

InputFile input_file(const std::string& name, const std::string& rerun) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) {
    throw refusal("cannot open the input file " + in_quotes(name) + ": " + open_failure(name) +
                  "; run raincorr-report in the run's folder with the run's arguments:\n  " +
                  rerun);
  }
  return {name, std::filesystem::file_size(name, ec), file_sha256(name)};
}

// The window days of the lines that `open_lines()` gives, selected as the
// run selected them; a failure is refused naming `file` ("cannot take the
// window days of <file><again>: ...").
template <typename OpenLines>
std::vector<DatedValue> window_days(const RunParams& params, const std::string& file,
                                    std::string_view again, const std::string& rerun,
                                    OpenLines open_lines) {
  try {
    auto lines = open_lines();
    const WindowSeries window =
        select_window(lines, params.DOY1, params.DOY2, params.year1_text, params.year2_text);
    std::vector<DatedValue> out;
    out.reserve(window.days.size());
    for (const SeriesDay& d : window.days) out.push_back({{d.year, d.doy}, d.rain});
    return out;
  } catch (const RunStop& stop) {
    std::string why(trim_right(stop.message));
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    why.erase(0, why.find_first_not_of(" \n"));
    throw refusal("cannot take the window days of " + in_quotes(file) + std::string(again) + ": " +
                  why + "\n(the run of these arguments fails the same way: " + rerun + ")");
  }
}

// The window days of the observed weather file, selected as the run
// selected them, in memory.
std::vector<DatedValue> station_window(const RunParams& params, const std::string& rerun) {
  const std::string file1(trim_right(params.file1));
  return window_days(params, file1, "", rerun, [&] { return LineFile::open_or_stop(file1); });
}

// The window days of the GCM file, prepared and selected again in memory
// exactly as the run prepared and extracted them into <gcm>.pcp.
std::vector<DatedValue> gcm_window(const RunParams& params, const std::string& rerun) {
  const std::string file2(trim_right(params.file2));
  return window_days(params, file2, " again", rerun,
                     [&] { return LineFile(file2, prepared_gcm_text(file2)); });
}

// A value as short as it reads back.
std::string shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The first of `now` that differs from `then` in its day or value, or the
// length of the shorter when one is the start of the other.
std::size_t first_difference(const std::vector<DatedValue>& then,
                             const std::vector<DatedValue>& now) {
  std::size_t i = 0;
  while (i < then.size() && i < now.size() && then[i].day == now[i].day &&
         then[i].value == now[i].value) {
    ++i;
  }
  return i;
}

RunStop changed(const std::string& what, const std::string& rerun) {
  return refusal(what + ": the input changed after the run, or the run had other arguments; " +
                 run_first(rerun));
}

// The values of a value file (<stem>.pkp), dated by the series they were
// written with, which must be as long.
std::vector<DatedValue> read_values(LineFile file, const std::vector<DatedValue>& dated,
                                    const std::string& rerun) {
  std::vector<DatedValue> out;
  out.reserve(dated.size());
  while (const auto line = file.read()) {
    const auto v = one_real(*line);
    if (!v) throw bad_line(file, "not one rainfall value", rerun);
    const std::size_t i = out.size();
    out.push_back({i < dated.size() ? dated[i].day : Day{}, *v});
  }
  return out;
}

// The window values of an input as the run took them (`then`, from the
// run's file that `run_words` names) against the same input now (`now`).
void check_same_values(const std::string& input, const std::string& run_words,
                       const std::vector<DatedValue>& then, const std::vector<DatedValue>& now,
                       const std::string& rerun) {
  const std::size_t i = first_difference(then, now);
  if (i == then.size() && i == now.size()) return;
  if (i == then.size() || i == now.size()) {
    throw changed(in_quotes(input) + " now has " + std::to_string(now.size()) +
                      " days in the window, but the run's " + run_words + " holds " +
                      std::to_string(then.size()),
                  rerun);
  }
  throw changed(in_quotes(input) + " differs from the run's " + run_words + " from " +
                    iso_date(now[i].day) + " on (" + shortest(then[i].value) + " in the run, " +
                    shortest(now[i].value) + " now)",
                rerun);
}

// The corrected series, one value per day of the series the run kept.
std::vector<double> read_corrected(LineFile file, std::size_t days, const std::string& series,
                                   const std::string& rerun) {
  if (file.count_lines() != days) {
    throw mismatch(in_quotes(file.name()) + " holds " + std::to_string(file.count_lines()) +
                       " days but " + in_quotes(series) + " " + std::to_string(days),
                   rerun);
  }
  std::vector<double> corrected;
  corrected.reserve(days);
  while (const auto line = file.read()) {
    const auto v = one_real(*line);
    if (!v) throw bad_line(file, "not one rainfall value", rerun);
    corrected.push_back(*v);
  }
  return corrected;
}

// The detail file of methods 0 and 1: a record per day of the series, with
// the corrected value of the corrected series (a method-2 run writes none
// and leaves the detail file of the run before it), the found row that
// only method 1 fills in, and the observed gamma fit of each month.
void read_detail(LineFile file, int emp_gamma, RunFiles& run, const std::string& rerun) {
  const std::string& name = file.name();
  const std::size_t n = run.raw.size();
  if (file.count_lines() != n) {
    throw mismatch(in_quotes(name) + " holds " + std::to_string(file.count_lines()) +
                       " days but the series " + std::to_string(n),
                   rerun);
  }
  const std::string corrected_name = name_stem(name) + "_cd.pcp";
  std::size_t ranked = 0;        // records with a found row
  std::size_t unranked_wet = 0;  // corrected wet days without one
  for (std::size_t i = 0; i < n; ++i) {
    // A detail record is 55 columns wide: year, day, corrected value
    // (columns 10-15), probability, found row (24-27), rank, and the
    // observed fit (32-47).
    const std::string_view text = file.read().value_or("");
    const auto year = one_int(text.substr(0, 4));
    const auto doy = one_int(text.substr(std::min<std::size_t>(5, text.size()), 3));
    if (text.size() != 55 || !year || !doy || !(Day{*year, *doy} == run.raw[i].day)) {
      throw mismatch(in_quotes(name) + ", line " + std::to_string(i + 1) +
                         ": not a detail record of day " + std::to_string(i + 1) + " of the series",
                     rerun);
    }
    const auto value = one_real(text.substr(9, 6));
    if (!value || *value != run.corrected[i]) {
      throw mismatch(in_quotes(name) + " and " + in_quotes(corrected_name) + " differ from " +
                         iso_date(run.raw[i].day) + " on, so they come from different runs",
                     rerun);
    }
    const auto row = one_int(text.substr(23, 4));
    if (row && *row != 0) ++ranked;
    if (row && *row == 0 && run.corrected[i] > 0.0) ++unranked_wet;
    const int m = month_of(run.raw[i].day);
    if (run.detail_alpha[m - 1].empty()) {
      run.detail_alpha[m - 1] = text.substr(31, 8);
      run.detail_beta[m - 1] = text.substr(39, 8);
    }
  }
  if (emp_gamma == 0 && ranked > 0) {
    throw mismatch(in_quotes(name) + " holds ranks (found rows) on " + std::to_string(ranked) +
                       " days, as method 1 writes them, but these arguments give method 0",
                   rerun);
  }
  if (emp_gamma == 1 && unranked_wet > 0) {
    throw mismatch(in_quotes(name) + " holds no rank (found row) for " +
                       std::to_string(unranked_wet) +
                       " wet days, as method 0 writes them, but these arguments give method 1",
                   rerun);
  }
}

// The digest of what `ctx` has taken in, in lower-case hex.
std::string digest_hex(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace

std::string file_sha256(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw refusal("cannot read " + in_quotes(path) + ": " + system_reason(errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      // A digest of part of the file would name another file.
      throw refusal("cannot read " + in_quotes(path) + ": " + system_reason(error));
    }
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return digest_hex(ctx.get());
}

std::string text_sha256(std::string_view text) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx.get(), text.data(), text.size());
  return digest_hex(ctx.get());
}

RunFiles read_run(const RunParams& params, const std::string& rerun) {
  RunFiles run;
  const std::string file1(trim_right(params.file1));
  const std::string file2(trim_right(params.file2));
  const std::string obs = name_stem(params.file1);
  const std::string gcm = name_stem(params.file2);
  run.observed = input_file(file1, rerun);
  run.gcm = input_file(file2, rerun);

  // Every output first, so that a folder without a run is told so at once.
  const std::string series = gcm + ".pcp";
  auto series_file = open_output(series, rerun);
  auto corrected_file = open_output(gcm + "_cd.pcp", rerun);
  std::optional<LineFile> detail_file;
  if (params.emp_gamma != 2) detail_file = open_output(gcm + "_c.pcp", rerun);
  auto obs_values = open_output(obs + ".pkp", rerun);
  auto gcm_values = open_output(gcm + ".pkp", rerun);

  run.raw = read_dated(std::move(series_file), true, rerun);
  const auto n = run.raw.size();
  if (gcm_values.count_lines() != n) {
    throw mismatch(in_quotes(gcm + ".pkp") + " holds " + std::to_string(gcm_values.count_lines()) +
                       " values but " + in_quotes(series) + " " + std::to_string(n) + " days",
                   rerun);
  }
  const auto values = read_values(std::move(gcm_values), run.raw, rerun);
  if (const std::size_t i = first_difference(run.raw, values); i < n) {
    throw mismatch(in_quotes(gcm + ".pkp") + " and " + in_quotes(series) + " differ from " +
                       iso_date(run.raw[i].day) + " on, so they come from different runs",
                   rerun);
  }
  run.corrected = read_corrected(std::move(corrected_file), n, series, rerun);
  if (detail_file) read_detail(std::move(*detail_file), params.emp_gamma, run, rerun);

  run.station = station_window(params, rerun);
  if (obs_values.count_lines() != run.station.size()) {
    throw mismatch(in_quotes(obs + ".pkp") + " holds " + std::to_string(obs_values.count_lines()) +
                       " values but the window of " + in_quotes(file1) + " has " +
                       std::to_string(run.station.size()) + " days",
                   rerun);
  }
  check_same_values(file1, "window values in " + in_quotes(obs + ".pkp"),
                    read_values(std::move(obs_values), run.station, rerun), run.station, rerun);
  check_same_values(file2, "series " + in_quotes(series), run.raw, gcm_window(params, rerun),
                    rerun);
  return run;
}

}  // namespace raincorr::report
