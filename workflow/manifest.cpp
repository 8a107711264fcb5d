#include "workflow/manifest.h"

#include <glob.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <optional>

#include "apply/folds.h"
#include "apply/month_fits.h"
#include "textio/fields.h"
#include "textio/freeform.h"
#include "textio/linefile.h"
#include "textio/run_stop.h"
#include "workflow/pair_files.h"
#include "workflow/safe_files.h"

namespace raincorr::batch {
namespace fs = std::filesystem;

namespace {

// raincorr holds every file name in a field of this many characters and cuts
// longer ones, after which it would open a file that is not there.
constexpr std::size_t kNameWidth = 32;

constexpr std::array kRequired = {"id",   "obs",  "gcm",    "year1",  "year2",
                                  "doy1", "doy2", "thresh", "method", "formt"};
constexpr std::array kOptional = {"lat", "lon", "scenario", "calibration", "period", "validate"};

// raincorr-apply takes years up to this one, so that the year after the
// last still has four digits.
constexpr int kLastYear = 9998;

// Splits one CSV line into cells; nullopt for an unterminated quote.
std::optional<std::vector<std::string>> split_csv(std::string_view line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        cells.back() += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  if (quoted) return std::nullopt;
  // Blanks around a cell are layout, not content: "1976, 2001" is common.
  for (auto& cell : cells) {
    const auto first = cell.find_first_not_of(" \t");
    const auto last = cell.find_last_not_of(" \t");
    cell = first == std::string::npos ? std::string() : cell.substr(first, last - first + 1);
  }
  return cells;
}

bool is_blank_line(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

bool has_glob_characters(const std::string& text) {
  return text.find_first_of("*?[") != std::string::npos;
}

bool ends_with(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Names that some file systems reserve for devices, whatever the extension.
bool is_device_name(const std::string& id) {
  const std::string base = lower(id.substr(0, id.find('.')));
  static constexpr std::array kDevices = {"con", "prn", "aux", "nul"};
  if (std::find(kDevices.begin(), kDevices.end(), base) != kDevices.end()) return true;
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
         base[3] >= '1' && base[3] <= '9';
}

// Safe as a folder name on every system the results may be copied to, and
// never one of the names results/ holds beside the pairs' folders.
std::optional<std::string> id_problem(const std::string& id) {
  if (id.empty()) return "the id is empty";
  if (id.size() > 64) return "id " + shown_text(id) + " is longer than 64 characters";
  const auto safe = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  };
  if (!std::all_of(id.begin(), id.end(), safe) || id.front() == '.' || id.front() == '-' ||
      id.back() == '.')
    return "id " + shown_text(id) +
           " is not a safe folder name (letters, digits, '_', '-' and '.', not first '.' or '-', "
           "not last '.')";
  if (is_device_name(id))
    return "id " + shown_text(id) + " is a device name on some systems; choose another";
  if (lower(id) == "summary.csv" || lower(id) == "index.html")
    return "id " + shown_text(id) + " is reserved for the batch's own files";
  return std::nullopt;
}

// A path the workflow can hand on: Snakemake reads '{' and '}' as the
// bounds of a wildcard, and the batch's own lists are split at tabs and
// line ends. A NUL would cut the name where the system reads it.
std::optional<std::string> path_problem(const char* column, const std::string& path) {
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f)
      return std::string(column) + " " + shown_text(path) +
             " holds a control character (a tab, a line end or a NUL), which no step can be "
             "given";
    if (c == '{' || c == '}')
      return std::string(column) + " " + shown_text(path) + " holds '" + c +
             "', which the workflow would take for a wildcard; rename the file";
  }
  return std::nullopt;
}

// A name raincorr can be given: not cut by its name field, no blank that
// would end the name early.
std::optional<std::string> name_problem(const std::string& what, const std::string& name) {
  if (name.size() > kNameWidth)
    return what + " name " + shown_text(name) + " is longer than raincorr's 32 characters";
  if (name.find_first_of(" \t") != std::string::npos)
    return what + " name " + shown_text(name) + " holds a blank, which raincorr cannot take";
  return std::nullopt;
}

// The source's name with a new extension, shortened so that the result fits
// raincorr's name field.
std::string converted_name(const fs::path& source, const std::string& extension) {
  std::string base = source.stem().string();
  if (base.size() + extension.size() > kNameWidth) base.resize(kNameWidth - extension.size());
  return base + extension;
}

fs::path resolve(const fs::path& folder, const std::string& cell) {
  const fs::path p(cell);
  return (p.is_absolute() ? p : folder / p).lexically_normal();
}

class Checker {
 public:
  Checker(std::string manifest, std::size_t line) : manifest_(std::move(manifest)), line_(line) {}
  void fail(const std::string& reason) {
    problems_ += manifest_ + ":" + std::to_string(line_) + ": " + reason + "\n";
  }
  bool ok() const { return problems_.empty(); }
  const std::string& problems() const { return problems_; }

 private:
  std::string manifest_;
  std::size_t line_;
  std::string problems_;
};

// What the files of the manifest are, each looked at once: many rows name
// the same station or model.
class FileLookup {
 public:
  bool is_file(const fs::path& p) {
    const auto [it, fresh] = files_.try_emplace(p.string(), false);
    if (fresh) it->second = fs::is_regular_file(p);
    return it->second;
  }
  const std::vector<fs::path>& glob(const std::string& pattern) {
    const auto [it, fresh] = globs_.try_emplace(pattern);
    if (fresh) {
      glob_t found{};
      if (::glob(pattern.c_str(), 0, nullptr, &found) == 0)
        for (std::size_t i = 0; i < found.gl_pathc; ++i) it->second.emplace_back(found.gl_pathv[i]);
      ::globfree(&found);
      std::erase_if(it->second, [this](const fs::path& f) { return !is_file(f); });
    }
    return it->second;
  }

 private:
  std::map<std::string, bool> files_;
  std::map<std::string, std::vector<fs::path>> globs_;
};

using Cells = std::function<std::string(const char*)>;

void check_int(Checker& check, const char* column, std::string& cell, bool empty_is_zero) {
  if (cell.empty() && empty_is_zero) {
    cell = "0";
    return;
  }
  if (!parse_int(cell))
    check.fail(std::string(column) + " " + shown_text(cell) + " is not a whole number");
}

std::optional<double> check_real(Checker& check, const char* column, const std::string& cell) {
  const auto v = parse_real(cell);
  if (!v) check.fail(std::string(column) + " " + shown_text(cell) + " is not a number");
  return v;
}

// raincorr compares the first four characters of its year arguments with
// the files' date codes, so a year is four digits and nothing else.
std::optional<int> check_year(Checker& check, const char* column, const std::string& cell) {
  if (cell.size() != 4 ||
      !std::all_of(cell.begin(), cell.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    check.fail(std::string(column) + " " + shown_text(cell) + " is not a four-digit year");
    return std::nullopt;
  }
  return *parse_int(cell);
}

std::optional<int> check_day(Checker& check, const char* column, const std::string& cell) {
  const auto v = parse_int(cell);
  if (!v || *v < 1 || *v > 365) {
    check.fail(std::string(column) + " " + shown_text(cell) +
               " is not a day of the year 1..365 (common-year numbering)");
    return std::nullopt;
  }
  return v;
}

// The years, window, threshold and formt; year1 and year2 may be empty on
// a raincorr-apply row, whose calibration column may give the years.
void read_numbers(Checker& check, Pair& p) {
  if (!p.apply || !p.year1.empty() || !p.year2.empty()) {
    const auto y1 = check_year(check, "year1", p.year1);
    const auto y2 = check_year(check, "year2", p.year2);
    if (y1 && y2 && *y2 <= *y1) {
      check.fail("year2 " + p.year2 + " is not after year1 " + p.year1 +
                 " (year2 is the year after the last one analysed)");
    } else if (y1 && y2) {
      p.window.year1 = *y1;
      p.window.year2 = *y2;
    }
  }
  if (const auto d1 = check_day(check, "doy1", p.doy1)) p.window.doy1 = *d1;
  if (const auto d2 = check_day(check, "doy2", p.doy2)) p.window.doy2 = *d2;
  const auto thresh = check_real(check, "thresh", p.thresh);
  if (p.apply && thresh && *thresh < 0)
    check.fail("thresh " + shown_text(p.thresh) +
               " is negative; raincorr-apply takes a threshold of 0 mm or more");
  check_int(check, "formt", p.formt, true);
}

// raincorr's method numbers, or the names raincorr-apply takes: a name
// reaches raincorr as its number, a number reaches raincorr-apply as its
// name.
void read_method(Checker& check, Pair& p) {
  std::optional<apply::ApplyMethod> method = apply::ApplyMethod::kGamma;
  const auto number = parse_int(p.method);
  if (number)
    method = *number >= 0 && *number <= 2 ? std::optional(static_cast<apply::ApplyMethod>(*number))
                                          : std::nullopt;
  else if (!p.method.empty())
    method = apply::method_of_name(p.method);
  if (!method) {
    check.fail("method " + shown_text(p.method) +
               " is not 0 (gamma), 1 (empirical) or 2 (multiplicative), nor one of the names "
               "gamma, empirical, scaling, qdm");
    return;
  }
  if (p.apply) {
    p.apply->method = apply::method_name(*method);
  } else if (*method == apply::ApplyMethod::kQdm) {
    check.fail(
        "method qdm corrects a scenario by the model's own change and needs raincorr-apply: give "
        "the row a scenario or validate, or choose gamma, empirical or scaling");
  } else if (!number) {
    p.method = std::to_string(static_cast<int>(*method));
  }
}

// "FIRST-LAST" or one year, both included, as raincorr-apply reads them.
std::optional<Years> check_years(Checker& check, const char* column, const std::string& cell) {
  const auto dash = cell.find('-');
  const std::string first = cell.substr(0, dash);
  const std::string last = dash == std::string::npos ? first : cell.substr(dash + 1);
  const auto four_digits = [](const std::string& t) {
    return t.size() == 4 &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::optional<Years> years;
  if (four_digits(first) && four_digits(last)) years = Years{*parse_int(first), *parse_int(last)};
  if (!years || years->first < 1 || years->last > kLastYear || years->first > years->last) {
    check.fail(std::string(column) + " " + shown_text(cell) +
               " is not FIRST-LAST (four-digit years 0001 to " + std::to_string(kLastYear) +
               ", both included, the first not after the last) or one year");
    return std::nullopt;
  }
  return years;
}

std::string four_digit_year(int year) {
  std::string t = std::to_string(year);
  return std::string(4 - std::min<std::size_t>(4, t.size()), '0') + t;
}

// K folds of the calibration years, or one per year: the folds raincorr-apply
// would cut, or its reason for refusing them.
void check_validate(Checker& check, const std::string& validate, const Years& calibration) {
  const apply::YearRange years{calibration.first, calibration.last};
  const bool digits =
      !validate.empty() && validate.size() <= 4 &&
      std::all_of(validate.begin(), validate.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (validate != "loo" && !digits) {
    check.fail("validate " + shown_text(validate) +
               " is neither a number of folds, 2 or more, nor loo (one fold per year)");
    return;
  }
  try {
    if (validate == "loo")
      apply::leave_one_out(years);
    else
      apply::make_folds(years, *parse_int(validate));
  } catch (const apply::FoldFailure& e) {
    check.fail("validate " + shown_text(validate) + ": " + e.what());
  }
}

// The calibration of a raincorr-apply row: its column, else year1..year2-1;
// both given, they must agree.
std::optional<Years> read_calibration(Checker& check, const std::string& calibration,
                                      const Pair& p) {
  const bool years_given = !p.year1.empty() || !p.year2.empty();
  if (calibration.empty()) {
    if (!years_given)
      check.fail(
          "the row has no calibration years: give calibration (FIRST-LAST) or year1 and year2");
    if (p.window.year2 == 0) return std::nullopt;
    return Years{p.window.year1, p.window.year2 - 1};
  }
  const auto years = check_years(check, "calibration", calibration);
  if (years && years_given && p.window.year2 != 0 &&
      (years->first != p.window.year1 || years->last != p.window.year2 - 1))
    check.fail("calibration " + shown_text(calibration) + " and year1 " + p.year1 + ", year2 " +
               p.year2 + " (the years " + p.year1 + "-" + four_digit_year(p.window.year2 - 1) +
               ") name different years; give the same years, or leave year1 and year2 empty");
  return years;
}

// The columns that only a raincorr-apply row may fill, and how they meet.
void read_apply_row(Checker& check, const Cells& cell, Pair& p) {
  const std::string scenario = cell("scenario");
  const std::string calibration = cell("calibration");
  const std::string period = cell("period");
  if (!p.apply) {
    if (!calibration.empty())
      check.fail("calibration " + shown_text(calibration) +
                 " needs scenario or validate, which run raincorr-apply; a raincorr row is "
                 "calibrated on year1 to year2 - 1");
    if (!period.empty())
      check.fail("period " + shown_text(period) + " is the years of a scenario; it needs scenario");
    return;
  }
  ApplyRow& a = *p.apply;
  a.validate = cell("validate");
  a.period = period;
  if (!scenario.empty() && !a.validate.empty())
    check.fail(
        "scenario and validate are both given; raincorr-apply either corrects a scenario or "
        "cross-validates the calibration: give each a row of its own");
  if (!period.empty() && scenario.empty())
    check.fail("period " + shown_text(period) + " is the years of a scenario; it needs scenario");
  const auto years = read_calibration(check, calibration, p);
  if (!years) return;
  a.calibration = calibration.empty()
                      ? four_digit_year(years->first) + "-" + four_digit_year(years->last)
                      : calibration;
  p.window.year1 = years->first;
  p.window.year2 = years->last + 1;
  if (p.year1.empty() && p.year2.empty()) {
    p.year1 = four_digit_year(p.window.year1);
    p.year2 = four_digit_year(p.window.year2);
  }
  a.period_years = *years;
  if (!period.empty()) {
    if (const auto y = check_years(check, "period", period)) a.period_years = *y;
  }
  if (!a.validate.empty()) check_validate(check, a.validate, *years);
}

void read_obs(Checker& check, FileLookup& files, const fs::path& folder, const std::string& obs,
              Pair& p) {
  p.obs = resolve(folder, obs);
  p.obs_ghcn = ends_with(obs, ".dly");
  if (obs.empty()) {
    check.fail("obs is empty");
  } else if (const auto why = path_problem("obs", obs)) {
    check.fail(*why);
  } else if (!p.obs_ghcn && !ends_with(obs, ".wtd")) {
    check.fail("obs " + shown_text(obs) +
               " is neither a weather file (.wtd) nor GHCN-Daily (.dly)");
  } else if (!files.is_file(p.obs)) {
    check.fail("obs file " + shown_text(obs) + " not found");
  } else {
    p.obs_name = p.obs_ghcn ? converted_name(p.obs, ".wtd") : p.obs.filename().string();
  }
}

void read_cell_position(Checker& check, const Cells& cell, const std::string& model, Pair& p) {
  p.lat = cell("lat");
  p.lon = cell("lon");
  if (p.lat.empty() || p.lon.empty()) {
    check.fail(model + " is NetCDF, and lat and lon must choose the cell");
    return;
  }
  if (const auto lat = check_real(check, "lat", p.lat); lat && (*lat < -90 || *lat > 90))
    check.fail("lat " + shown_text(p.lat) + " is not a latitude -90..90");
  if (const auto lon = check_real(check, "lon", p.lon); lon && (*lon < -180 || *lon > 360))
    check.fail("lon " + shown_text(p.lon) + " is not a longitude -180..360");
}

// A model column: one text file, or NetCDF files (a .nc file, or a glob),
// and the name it takes in the pair's folder.
struct Model {
  std::vector<fs::path> files;
  bool netcdf = false;
  std::string name;
};

Model read_model(Checker& check, FileLookup& files, const fs::path& folder, const char* column,
                 const std::string& text) {
  Model m;
  m.netcdf = has_glob_characters(text) || ends_with(text, ".nc");
  const std::string col(column);
  if (text.empty()) {
    check.fail(col + " is empty");
  } else if (const auto why = path_problem(column, text)) {
    check.fail(*why);
  } else if (m.netcdf) {
    m.files = files.glob(resolve(folder, text).string());
    if (m.files.empty())
      check.fail(col + " " + shown_text(text) + " matches no NetCDF file");
    else
      m.name = converted_name(m.files.front(), ".txt");
    for (const auto& f : m.files)
      if (const auto why = path_problem((col + " file").c_str(), f.string())) check.fail(*why);
  } else {
    m.files.push_back(resolve(folder, text));
    if (!files.is_file(m.files.front()))
      check.fail(col + " file " + shown_text(text) + " not found");
    else
      m.name = m.files.front().filename().string();
  }
  return m;
}

// The model and, on a raincorr-apply row, the scenario; lat and lon choose
// the cell of both when either is NetCDF.
void read_models(Checker& check, FileLookup& files, const fs::path& folder, const Cells& cell,
                 Pair& p) {
  Model gcm = read_model(check, files, folder, "gcm", cell("gcm"));
  p.gcm = std::move(gcm.files);
  p.gcm_netcdf = gcm.netcdf;
  p.gcm_name = std::move(gcm.name);
  std::string netcdf = p.gcm_netcdf ? "gcm " + shown_text(cell("gcm")) : "";
  if (p.apply && !cell("scenario").empty()) {
    Model scenario = read_model(check, files, folder, "scenario", cell("scenario"));
    p.apply->scenario = std::move(scenario.files);
    p.apply->scenario_netcdf = scenario.netcdf;
    p.apply->scenario_name = std::move(scenario.name);
    if (netcdf.empty() && scenario.netcdf) netcdf = "scenario " + shown_text(cell("scenario"));
  }
  if (!netcdf.empty()) read_cell_position(check, cell, netcdf, p);
}

void check_not_written(Checker& check, const std::vector<std::string>& written,
                       const std::vector<const std::string*>& names) {
  for (const auto* name : names)
    if (std::find(written.begin(), written.end(), *name) != written.end())
      check.fail("input name " + shown_text(*name) +
                 " is the name of a file the pair writes in its folder; rename the file");
}

// The names the inputs of a raincorr-apply row take in the pair's folder:
// raincorr-apply takes any names, but each input needs its own, and none
// may be one the pair writes.
void check_apply_names(Checker& check, Pair& p) {
  ApplyRow& a = *p.apply;
  if (p.obs_name.empty() || p.gcm_name.empty()) return;
  if (a.scenario == p.gcm)
    a.scenario_name = p.gcm_name;
  else if (a.scenario_name == p.gcm_name || a.scenario_name == p.obs_name)
    a.scenario_name = "scenario_" + a.scenario_name;
  if (p.obs_name == p.gcm_name)
    check.fail("obs and gcm both take the name " + shown_text(p.obs_name) +
               " in the pair's folder; rename one of the files");
  std::vector<const std::string*> names = {&p.obs_name, &p.gcm_name};
  if (!a.scenario.empty()) names.push_back(&a.scenario_name);
  check_not_written(check, pair_files::names_written_apply(), names);
}

// The names the inputs take in the pair's folder, and the files raincorr
// would make from them.
void check_names(Checker& check, Pair& p) {
  if (p.apply) return check_apply_names(check, p);
  if (p.obs_name.empty() || p.gcm_name.empty()) return;
  // A converted file may take another name; a given one must keep its own
  // so that the outputs carry the stems of a direct run.
  if (name_stem(p.obs_name) == name_stem(p.gcm_name)) {
    if (p.gcm_netcdf)
      p.gcm_name = converted_name("m_" + p.gcm_name, ".txt");
    else if (p.obs_ghcn)
      p.obs_name = converted_name("s_" + p.obs_name, ".wtd");
  }
  if (const auto why = name_problem("obs", p.obs_name)) check.fail(*why);
  if (const auto why = name_problem("gcm", p.gcm_name)) check.fail(*why);
  if (name_stem(p.obs_name) == name_stem(p.gcm_name)) {
    check.fail("obs " + shown_text(p.obs_name) + " and gcm " + shown_text(p.gcm_name) +
               " share the name stem " + shown_text(name_stem(p.obs_name)) +
               ", under which raincorr would mix their files");
    return;
  }
  // raincorr names the prepared model file from the model's stem and reads
  // it back under that file's own first five characters.
  if (p.gcm_name.size() < 5)
    check.fail("gcm name " + shown_text(p.gcm_name) +
               " is shorter than 5 characters, and raincorr needs a five-character stem");
  check_not_written(check, pair_files::names_written(p.obs_name, p.gcm_name),
                    {&p.obs_name, &p.gcm_name});
}

// The header line: the index of every column it names.
std::map<std::string, std::size_t> read_header(const std::string& shown, std::size_t line_number,
                                               std::string_view line, std::size_t& width) {
  Checker check(shown, line_number);
  std::map<std::string, std::size_t> column;
  const auto header = split_csv(line);
  if (!header) {
    check.fail("unterminated quote");
  } else {
    width = header->size();
    for (std::size_t i = 0; i < header->size(); ++i) {
      const std::string& name = (*header)[i];
      const bool known = std::find(kRequired.begin(), kRequired.end(), name) != kRequired.end() ||
                         std::find(kOptional.begin(), kOptional.end(), name) != kOptional.end();
      if (!known)
        check.fail("unknown column " + shown_text(name));
      else if (!column.emplace(name, i).second)
        check.fail("column " + shown_text(name) + " given twice");
    }
    for (const char* name : kRequired)
      if (!column.count(name)) check.fail("missing column \"" + std::string(name) + "\"");
  }
  if (!check.ok()) throw ManifestError(check.problems());
  return column;
}

}  // namespace

std::vector<std::string> Pair::run_args() const {
  return {obs_name, gcm_name, year1, year2, doy1, doy2, thresh, method, formt};
}

std::vector<std::string> Pair::apply_args() const {
  std::vector<std::string> args = {
      "--station",     obs_name,
      "--model",       gcm_name,
      "--calibration", apply->calibration,
      "--window",      std::to_string(window.doy1) + "-" + std::to_string(window.doy2),
      "--threshold",   thresh,
      "--method",      apply->method};
  if (!apply->scenario.empty()) args.insert(args.end(), {"--apply", apply->scenario_name});
  if (!apply->period.empty()) args.insert(args.end(), {"--period", apply->period});
  if (!apply->validate.empty()) args.insert(args.end(), {"--cross-validate", apply->validate});
  args.insert(args.end(), {"-o", "."});
  return args;
}

std::vector<fs::path> Pair::inputs() const {
  std::vector<fs::path> all = {obs};
  all.insert(all.end(), gcm.begin(), gcm.end());
  if (apply && apply->scenario != gcm)
    all.insert(all.end(), apply->scenario.begin(), apply->scenario.end());
  return all;
}

std::vector<Pair> read_manifest(const fs::path& path) {
  const std::string shown = path.string();
  std::string text;
  try {
    text = read_whole_file(path);
  } catch (const BatchError& e) {
    throw ManifestError(e.text());
  }
  // A byte-order mark, as spreadsheet programs write it, is not a column.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  LineFile file(shown, std::move(text));
  const fs::path folder = fs::absolute(path).parent_path();

  std::optional<std::string_view> line;
  while ((line = file.read()) && is_blank_line(*line)) {
  }
  if (!line)
    throw ManifestError(shown + ":1: the manifest is empty; the first line names the columns\n");
  std::size_t width = 0;
  const auto column = read_header(shown, file.line_number(), *line, width);

  std::string problems;
  std::vector<Pair> pairs;
  std::map<std::string, std::pair<std::string, std::size_t>> id_line;  // lower case -> id, line
  FileLookup files;
  while ((line = file.read())) {
    if (is_blank_line(*line)) continue;
    Checker check(shown, file.line_number());
    const auto cells = split_csv(*line);
    if (!cells) {
      check.fail("unterminated quote");
    } else if (cells->size() != width) {
      check.fail(std::to_string(cells->size()) + " cells where the header names " +
                 std::to_string(width) + " columns");
    }
    if (!check.ok()) {
      problems += check.problems();
      continue;
    }
    const Cells cell = [&](const char* name) {
      const auto it = column.find(name);
      return it == column.end() ? std::string() : (*cells)[it->second];
    };

    Pair p;
    p.line = file.line_number();
    p.id = cell("id");
    if (const auto why = id_problem(p.id)) {
      check.fail(*why);
    } else if (const auto [it, fresh] = id_line.try_emplace(lower(p.id), p.id, p.line); !fresh) {
      check.fail(
          "id " + shown_text(p.id) + " is taken by line " + std::to_string(it->second.second) +
          (it->second.first == p.id
               ? ""
               : " (as " + shown_text(it->second.first) + "; some file systems ignore case)"));
    }
    if (!cell("scenario").empty() || !cell("validate").empty()) p.apply.emplace();
    read_obs(check, files, folder, cell("obs"), p);
    read_models(check, files, folder, cell, p);
    p.year1 = cell("year1");
    p.year2 = cell("year2");
    p.doy1 = cell("doy1");
    p.doy2 = cell("doy2");
    p.thresh = cell("thresh");
    p.method = cell("method");
    p.formt = cell("formt");
    read_numbers(check, p);
    read_method(check, p);
    read_apply_row(check, cell, p);
    check_names(check, p);
    if (check.ok())
      pairs.push_back(std::move(p));
    else
      problems += check.problems();
  }
  if (!problems.empty()) throw ManifestError(problems);
  if (pairs.empty())
    throw ManifestError(shown + ":" + std::to_string(file.line_number()) + ": no pair is listed\n");
  return pairs;
}

}  // namespace raincorr::batch
