// raincorr-convert: turns climate-model NetCDF output and station records
// (GHCN-Daily, CSV) into the two text layouts that raincorr reads.
//
// main only parses the command line (CLI11 subcommands) and hands over to
// the convert library; it turns a refusal into a message and a status:
// 0 done, 1 bad command line, 2 bad or missing input or a refused output.
#include <CLI/CLI.hpp>
#include <cmath>
#include <csignal>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "convert/calendar.h"
#include "convert/csv.h"
#include "convert/ghcn.h"
#include "convert/netcdf.h"
#include "convert/output.h"
#include "convert/points.h"
#include "convert/station.h"

#ifndef RAINCORR_VERSION
#error "RAINCORR_VERSION must give the project version"
#endif

namespace {

namespace cv = raincorr::convert;
namespace fs = std::filesystem;

// Years and the missing-day policy of the ghcn and csv subcommands. from and to stay empty unless
// given, and the readers then take the data's own first and last years.
struct YearOptions {
  std::optional<int> from;
  std::optional<int> to;
  std::string missing = "refuse";
};

// Each of ghcn and csv registers these options into its own YearOptions, so the values of one
// never reach the other.
void add_year_options(CLI::App& app, YearOptions& y) {
  app.add_option("--from", y.from, "First whole year written (default: first year of the data)")
      ->check(CLI::Range(1, 9999));
  app.add_option("--to", y.to, "Last whole year written (default: last year of the data)")
      ->check(CLI::Range(1, 9999));
  app.add_option("--missing", y.missing,
                 "Missing days stop the run (refuse) or are written 0.0 (dry)")
      ->check(CLI::IsMember({"refuse", "dry"}))
      ->capture_default_str();
}

// Any text other than "dry" maps to refuse. The IsMember check leaves only "refuse" and "dry" to
// arrive here.
cv::MissingPolicy policy(const std::string& s) {
  return s == "dry" ? cv::MissingPolicy::kDry : cv::MissingPolicy::kRefuse;
}

// A range check lets NaN through (every comparison with it is false).
const CLI::Validator kFinite(
    [](const std::string& text) {
      // Text that does not parse as a number, such as "abc", is refused with the same message as
      // "nan" or "inf".
      double v = 0;
      return CLI::detail::lexical_cast(text, v) && std::isfinite(v)
                 ? std::string()
                 : "value " + text + " is not a finite number";
    },
    "FINITE");

// The netcdf subcommand's command line.
struct NetcdfArgs {
  cv::NetcdfOptions options;
  std::optional<double> lat;
  std::optional<double> lon;
  std::string points;
  // These defaults are members of the IsMember sets checked below.
  std::string leap_day = "dry";
  std::string missing = "refuse";
  std::string out;
  std::vector<std::string> files;
};

// The subcommand is returned so that main can ask whether it was the one parsed.
CLI::App* add_netcdf(CLI::App& app, NetcdfArgs& a) {
  CLI::App* sub = app.add_subcommand(
      "netcdf", "Daily rainfall of the grid cell nearest to a point (or to each of many points)");
  CLI::Option* lat = sub->add_option("--lat", a.lat, "Latitude of the point, degrees north")
                         ->check(kFinite & CLI::Range(-90.0, 90.0));
  CLI::Option* lon =
      sub->add_option("--lon", a.lon, "Longitude of the point, degrees east (-180..360)")
          ->check(kFinite & CLI::Range(-180.0, 360.0));
  // Giving --points together with --lat or --lon is a parse error. The case where none of the
  // three is given is left to check_netcdf.
  sub->add_option("--points", a.points,
                  "CSV file of points (id,lat,lon): one output per point, <id>.txt in the "
                  "folder given with -o")
      ->excludes(lat)
      ->excludes(lon);
  // kFinite is combined with the range check because NaN passes the range check.
  sub->add_option("--max-distance", a.options.max_km,
                  "Farthest a cell may lie from its point, km (default: twice the grid spacing)")
      ->check(kFinite & CLI::NonNegativeNumber);
  sub->add_option("--var", a.options.var, "Variable to read")->capture_default_str();
  sub->add_option("--leap-day", a.leap_day,
                  "29 February inserted into a 365-day calendar: 0 (dry) or 28 February (copy)")
      ->check(CLI::IsMember({"dry", "copy"}))
      ->capture_default_str();
  sub->add_option("--missing", a.missing,
                  "A missing value in the cell stops the run (refuse) or is written 0 (dry)")
      ->check(CLI::IsMember({"refuse", "dry"}))
      ->capture_default_str();
  sub->add_option("-o,--output", a.out, "GCM file to write (with --points: the folder)")
      ->required();
  sub->add_option("files", a.files, "NetCDF files, in any order")->required();
  return sub;
}

// Checks what CLI11 cannot: a point unless --points is given.
void check_netcdf(const NetcdfArgs& a) {
  // With --points the points come from the file, so --lat and --lon are not needed.
  if (!a.points.empty()) return;
  // These are thrown as CLI::RequiredError so that main reports them like any other missing
  // option, with status 1.
  if (!a.lat) throw CLI::RequiredError("--lat");
  if (!a.lon) throw CLI::RequiredError("--lon");
}

void run_netcdf(NetcdfArgs& a) {
  a.options.leap_day = a.leap_day == "copy" ? cv::LeapDay::kCopy : cv::LeapDay::kDry;
  a.options.missing = policy(a.missing);
  const std::vector<fs::path> files(a.files.begin(), a.files.end());
  if (a.points.empty()) {
    // check_netcdf has already thrown unless both are set when --points is absent.
    a.options.lat = *a.lat;
    a.options.lon = *a.lon;
    // The output is checked before convert_netcdf, so a refused output stops the run before any
    // NetCDF data are read.
    cv::check_output(a.out, files);
    cv::convert_netcdf(a.options, files, a.out, std::cerr);
  } else {
    // The points file is read before any NetCDF file. Here a.out names the folder that receives
    // the <id>.txt files.
    const std::vector<cv::Point> points = cv::read_points(a.points);
    cv::convert_netcdf_points(a.options, points, a.points, files, a.out, std::cerr);
  }
}

// The ghcn and csv subcommands' command lines.
struct StationArgs {
  // main keeps one StationArgs per subcommand. The ghcn one leaves csv at its defaults, and
  // check_station with csv false does not look at its delimiter.
  YearOptions years;
  cv::CsvOptions csv;
  std::string out;
  std::string file;
};

CLI::App* add_ghcn(CLI::App& app, StationArgs& a) {
  CLI::App* sub = app.add_subcommand("ghcn", "A GHCN-Daily station file as a weather file");
  add_year_options(*sub, a.years);
  sub->add_option("-o,--output", a.out, "Weather file to write")->required();
  sub->add_option("file", a.file, "GHCN-Daily .dly file")->required();
  return sub;
}

CLI::App* add_csv(CLI::App& app, StationArgs& a) {
  CLI::App* sub = app.add_subcommand("csv", "Station rainfall in a CSV file as a weather file");
  sub->add_option("--date-column", a.csv.date_column, "Header of the YYYY-MM-DD column")
      ->required();
  sub->add_option("--rain-column", a.csv.rain_column, "Header of the rainfall column (mm)")
      ->required();
  sub->add_option("--delimiter", a.csv.delimiter, "Field delimiter, one character")
      ->capture_default_str();
  // Each --na takes one text and every repetition is kept, so "--na NA --na -999" gives two
  // markers.
  sub->add_option("--na", a.csv.na, "Cell text that marks a missing day (repeatable)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  add_year_options(*sub, a.years);
  sub->add_option("-o,--output", a.out, "Weather file to write")->required();
  sub->add_option("file", a.file, "CSV file")->required();
  return sub;
}

// Checks what CLI11 cannot: the years in order, a delimiter that can split.
void check_station(const StationArgs& a, bool csv) {
  // For example, "--from 2001 --to 1999" is refused here. When only one year is given, the other
  // comes from the reader's default and is not compared here.
  if (a.years.from && a.years.to && *a.years.from > *a.years.to)
    throw CLI::ValidationError("--from " + std::to_string(*a.years.from) + " is after --to " +
                               std::to_string(*a.years.to));
  const char d = a.csv.delimiter;
  if (csv && (d == '"' || d == '\n' || d == '\r'))
    throw CLI::ValidationError("--delimiter cannot be a quote or a line end");
}

void run_station(StationArgs& a, bool csv) {
  // check_output takes a list of inputs; this one-element array holds the single station file.
  const fs::path inputs[] = {a.file};
  // Refused before the input is read, however long that takes.
  cv::check_output(a.out, inputs);
  // The csv reader takes its years through CsvOptions and the ghcn reader takes them as arguments;
  // both get the same --from and --to.
  a.csv.from = a.years.from;
  a.csv.to = a.years.to;
  const cv::StationRecord r =
      csv ? cv::read_csv(a.file, a.csv) : cv::read_ghcn(a.file, a.years.from, a.years.to);
  cv::write_weather(r, policy(a.years.missing), a.file, a.out, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Converts climate-model NetCDF output and station records into the GCM and "
      "weather files that raincorr reads.",
      "raincorr-convert"};
  app.set_version_flag("--version", "raincorr-convert " RAINCORR_VERSION);
  // Exactly one subcommand must be parsed, so in the dispatch below the final else can only mean
  // csv.
  app.require_subcommand(1);
  NetcdfArgs nc;
  StationArgs ghcn_args;
  StationArgs csv_args;
  const CLI::App* netcdf = add_netcdf(app, nc);
  const CLI::App* ghcn = add_ghcn(app, ghcn_args);
  const CLI::App* csv = add_csv(app, csv_args);
  // The checks after parse throw CLI errors inside this try, so they share app.exit's reporting
  // and status 1.
  try {
    app.parse(argc, argv);
    if (netcdf->parsed()) check_netcdf(nc);
    if (ghcn->parsed()) check_station(ghcn_args, false);
    if (csv->parsed()) check_station(csv_args, true);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, the version or the error. Its 0 for --help and --version is kept,
    // and any other parse failure becomes status 1.
    const int code = app.exit(e);
    return code == 0 ? 0 : 1;
  }

  // A reader that goes away (a closed pipe given as the output) is an error
  // to report, not a signal to die of.
  std::signal(SIGPIPE, SIG_IGN);
  // A failure during conversion, ConvertFailure among them, ends with its message and status 2.
  // bad_alloc is caught first to add a hint about a damaged input.
  try {
    if (netcdf->parsed())
      run_netcdf(nc);
    else if (ghcn->parsed())
      run_station(ghcn_args, false);
    else
      run_station(csv_args, true);
  } catch (const std::bad_alloc&) {
    std::cerr << "raincorr-convert: not enough memory for the input (a damaged file that "
                 "declares a huge size?)\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "raincorr-convert: " << e.what() << '\n';
    return 2;
  }
  return 0;
}
