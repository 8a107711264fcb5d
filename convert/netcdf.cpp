#include "convert/netcdf.h"

#include <netcdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "convert/message.h"
#include "convert/nc_file.h"
#include "convert/nc_inspect.h"
#include "convert/output.h"
#include "textio/fields.h"

namespace raincorr::convert {
namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Values read at once: 4 Mi, 32 MiB at most.
constexpr std::size_t kBlockValues = std::size_t{1} << 22;
// Chunks along time that one read may span: HDF5 keeps bookkeeping for every
// chunk a read touches, which for day-sized chunks over a century is far
// more than the values read.
constexpr std::size_t kMaxStepsPerRead = 1024;
// The most memory given to HDF5's chunk cache when a chunk spans more time
// steps than one read holds.
constexpr std::size_t kMaxChunkCache = std::size_t{1} << 30;

// What became of one point's values: the counts of the log and the first
// day of each kind of refusal.
struct Tally {
  int negatives = 0;
  int missing = 0;
  std::string first_missing;  // date
  fs::path missing_file;      // of the first missing value
  int too_large = 0;
  std::string first_too_large;  // "VALUE mm/day on DATE"
  fs::path too_large_file;
};

// One point to convert and where its series goes.
struct Target {
  std::string label;  // the id, or empty for the one-point form
  double lat = 0;
  double lon = 0;
  fs::path out;
  Cell cell;
  std::vector<double> series;  // mm/day of every model day
  Tally tally;
};

// raincorr reads the written value (4 decimals) and writes it again with 1
// decimal in 5 columns; a value that does not fit there stops its run.
bool fits_raincorr(double mm) {
  if (mm < 999.9) return true;
  const std::string four = fixed_field(mm, 15, 4);
  return fixed_field(std::stod(four), 5, 1)[0] != '*';
}

// The value of model day `day` of file `info` as it is written, counted in
// `tally`.
double decode(double raw, const FileInfo& info, std::int64_t day, Tally& tally) {
  bool missing =
      !std::isfinite(raw) || std::find(info.fill.begin(), info.fill.end(), raw) != info.fill.end();
  double mm = 0;
  if (!missing) {
    mm = (raw * info.scale + info.offset) * info.factor;
    missing = !std::isfinite(mm);
  }
  if (missing) {
    if (tally.missing++ == 0) {
      tally.first_missing = iso_date(date_of(info.calendar, day));
      tally.missing_file = info.path;
    }
    return 0.0;
  }
  if (mm < 0) {
    ++tally.negatives;
    return 0.0;
  }
  if (!fits_raincorr(mm) && tally.too_large++ == 0) {
    tally.first_too_large = plain(mm, 4) + " mm/day on " + iso_date(date_of(info.calendar, day));
    tally.too_large_file = info.path;
  }
  return mm + 0.0;  // a stored -0 is written 0.0000, not -0.0000
}

// Rows and columns of the box that holds every target's cell.
struct Box {
  std::size_t j0 = 0, j1 = 0, i0 = 0, i1 = 0;  // inclusive
  std::size_t rows() const { return j1 - j0 + 1; }
  std::size_t cols() const { return i1 - i0 + 1; }
};

Box box_of(const std::vector<Target>& targets) {
  Box b{targets[0].cell.j, targets[0].cell.j, targets[0].cell.i, targets[0].cell.i};
  for (const Target& t : targets) {
    b.j0 = std::min(b.j0, t.cell.j);
    b.j1 = std::max(b.j1, t.cell.j);
    b.i0 = std::min(b.i0, t.cell.i);
    b.i1 = std::max(b.i1, t.cell.i);
  }
  return b;
}

// Time steps of one read of `cells` cells: within kBlockValues, and a whole
// number of chunks along time when a chunk fits, so that no chunk is
// unpacked twice. Returns 0 when a chunk spans more steps than fit: then the
// read takes what fits and the chunk cache keeps the chunks in between.
std::size_t block_steps(std::size_t cells, std::size_t chunk_t) {
  const std::size_t fit = std::max<std::size_t>(1, kBlockValues / cells);
  if (chunk_t == 0) return fit;
  if (fit < chunk_t) return 0;
  const std::size_t cap = std::max(chunk_t, kMaxStepsPerRead - kMaxStepsPerRead % chunk_t);
  return std::min(fit - fit % chunk_t, cap);
}

std::size_t type_bytes(nc_type type) {
  switch (type) {
    case NC_BYTE:
    case NC_UBYTE:
    case NC_CHAR:
      return 1;
    case NC_SHORT:
    case NC_USHORT:
      return 2;
    case NC_INT:
    case NC_UINT:
    case NC_FLOAT:
      return 4;
    default:
      return 8;
  }
}

// One value of a block read in the variable's own type, as a double.
using Load = double (*)(const unsigned char* block, std::size_t k);

template <typename T>
double load(const unsigned char* block, std::size_t k) {
  T v;
  std::memcpy(&v, block + k * sizeof v, sizeof v);
  return static_cast<double>(v);
}

Load loader(nc_type type) {
  switch (type) {
    case NC_BYTE:
      return load<signed char>;
    case NC_UBYTE:
      return load<unsigned char>;
    case NC_SHORT:
      return load<short>;
    case NC_USHORT:
      return load<unsigned short>;
    case NC_INT:
      return load<int>;
    case NC_UINT:
      return load<unsigned int>;
    case NC_INT64:
      return load<long long>;
    case NC_UINT64:
      return load<unsigned long long>;
    case NC_FLOAT:
      return load<float>;
    default:
      return load<double>;
  }
}

// Reads `info` in blocks of time steps over `box`, and appends every
// target's value of each step to its series.
void read_file(const FileInfo& info, const Box& box, std::vector<Target>& targets,
               const std::string& var) {
  const NcFile f(info.path);
  const std::size_t cells = box.rows() * box.cols();
  const std::size_t chunk_t = info.chunks.empty() ? 0 : info.chunks[info.time_pos];
  std::size_t block = block_steps(cells, chunk_t);
  if (!info.chunks.empty()) {
    // Without a cache every read unpacks the chunks it touches; with reads
    // of whole chunks along time that is once per chunk. A chunk longer than
    // a read is kept in the cache until the reads have passed it.
    std::size_t cache = 0;
    if (block == 0) {
      block = std::max<std::size_t>(1, kBlockValues / cells);
      // Chunks a box row or column can meet: its length in chunks, and one
      // more where it starts inside a chunk.
      const auto across = [](std::size_t len, std::size_t chunk) { return len / chunk + 2; };
      const std::size_t meet =
          across(box.rows(), info.chunks[info.y_pos]) * across(box.cols(), info.chunks[info.x_pos]);
      std::size_t chunk_bytes = type_bytes(info.type);
      for (std::size_t c : info.chunks) chunk_bytes *= c;
      cache = std::min(kMaxChunkCache, meet * chunk_bytes);
    }
    nc_set_var_chunk_cache(f.id(), info.varid, cache, cache == 0 ? 0 : 1009, 1.0f);
  }
  block = std::min(block, info.steps);

  std::vector<std::size_t> start(info.dims.size(), 0);
  std::vector<std::size_t> count(info.dims.size(), 1);
  start[info.y_pos] = box.j0;
  count[info.y_pos] = box.rows();
  start[info.x_pos] = box.i0;
  count[info.x_pos] = box.cols();
  // The values are read in the file's own type: of the box only the
  // targets' cells are turned into doubles.
  const Load load = loader(info.type);
  std::vector<unsigned char> buf(block * cells * type_bytes(info.type));
  for (std::size_t t0 = 0; t0 < info.steps; t0 += block) {
    start[info.time_pos] = t0;
    count[info.time_pos] = std::min(block, info.steps - t0);
    f.check(nc_get_vara(f.id(), info.varid, start.data(), count.data(), buf.data()),
            "reading " + shown(var));
    // Strides of the block as the variable's dimensions order it.
    std::vector<std::size_t> stride(info.dims.size(), 1);
    for (std::size_t d = info.dims.size() - 1; d > 0; --d) stride[d - 1] = stride[d] * count[d];
    std::vector<std::size_t> base(targets.size());
    for (std::size_t k = 0; k < targets.size(); ++k)
      base[k] = (targets[k].cell.j - box.j0) * stride[info.y_pos] +
                (targets[k].cell.i - box.i0) * stride[info.x_pos];
    // Step by step, all targets: one step of the box lies together in
    // memory, a target's steps a whole step apart.
    for (std::size_t s = 0; s < count[info.time_pos]; ++s) {
      const std::int64_t day = info.first_day + static_cast<std::int64_t>(t0 + s);
      const std::size_t step = s * stride[info.time_pos];
      for (std::size_t k = 0; k < targets.size(); ++k)
        targets[k].series.push_back(
            decode(load(buf.data(), step + base[k]), info, day, targets[k].tally));
    }
  }
}

std::string cell_text(const FileInfo& head, const Target& t) {
  return "cell " + head.y_name + "[" + std::to_string(t.cell.j) + "] " + head.x_name + "[" +
         std::to_string(t.cell.i) + "] at lat " + plain(t.cell.lat, 4) + " lon " +
         plain(t.cell.lon, 4) + ", " + plain(t.cell.km, 1) + " km from lat " + plain(t.lat, 4) +
         " lon " + plain(t.lon, 4);
}

// Chooses every target's cell; refuses, all at once, the targets whose cell
// lies too far.
void choose_cells(std::vector<Target>& targets, const FileInfo& head, const NetcdfOptions& options,
                  const std::string& listing) {
  std::vector<std::string> refused;
  for (Target& t : targets) {
    try {
      t.cell = nearest_cell(head.grid, t.lat, t.lon);
    } catch (const ConvertFailure& e) {
      throw ConvertFailure(quoted(head.path) + ": " + e.what());
    }
    const std::string why =
        distance_refusal(t.cell, t.lat, t.lon, options.max_km, head.y_name, head.x_name);
    if (!why.empty()) refused.push_back(t.label.empty() ? why : t.label + ": " + why);
  }
  if (refused.empty()) return;
  if (targets.size() == 1 && targets[0].label.empty())
    throw ConvertFailure(quoted(head.path) + ": the point " + refused[0]);
  std::string all = listing + ": " + std::to_string(refused.size()) + " of " +
                    std::to_string(targets.size()) + " points " +
                    (refused.size() == 1 ? "is" : "are") + " off the grid of " + quoted(head.path) +
                    ", nothing written:";
  for (const auto& r : refused) all += "\n  " + r;
  throw ConvertFailure(all);
}

std::string more_days(int n) {
  if (n <= 1) return "";
  return " and " + std::to_string(n - 1) + (n == 2 ? " more day" : " more days");
}

// Refuses, all at once, the targets with missing or too large values.
void check_tallies(const std::vector<Target>& targets, const NetcdfOptions& options,
                   Calendar calendar) {
  const bool refuse_missing = options.missing == MissingPolicy::kRefuse;
  const std::string var = shown(options.var);
  const std::string missing_what = " is missing (a fill value, or not a finite number)";
  const std::string too_large_what =
      ", more than raincorr's files hold (999.9 mm a day); check the units and the fill values "
      "that the file declares";
  if (targets.size() == 1 && targets[0].label.empty()) {
    const Tally& y = targets[0].tally;
    if (y.too_large > 0)
      throw ConvertFailure(quoted(y.too_large_file) + ": " + var + " is " + y.first_too_large +
                           " in the chosen cell" + more_days(y.too_large) + too_large_what);
    if (y.missing > 0 && refuse_missing)
      throw ConvertFailure(quoted(y.missing_file) + ": " + var + missing_what +
                           " in the chosen cell on " + y.first_missing + " (" +
                           std::string(calendar_name(calendar)) + " calendar)" +
                           more_days(y.missing) + "; pass --missing dry to write such days as 0");
    return;
  }
  std::vector<std::string> refused;
  std::size_t points = 0;
  for (const Target& t : targets) {
    const Tally& y = t.tally;
    if (y.too_large > 0 || (y.missing > 0 && refuse_missing)) ++points;
    if (y.too_large > 0)
      refused.push_back(t.label + ": " + var + " is " + y.first_too_large + " in " +
                        quoted(y.too_large_file) + more_days(y.too_large) + too_large_what);
    if (y.missing > 0 && refuse_missing)
      refused.push_back(t.label + ": " + var + missing_what + " on " + y.first_missing + " in " +
                        quoted(y.missing_file) + more_days(y.missing) +
                        "; pass --missing dry to write such days as 0");
  }
  if (refused.empty()) return;
  std::string all = std::to_string(points) + " of " + std::to_string(targets.size()) +
                    " points refused (" + std::string(calendar_name(calendar)) +
                    " calendar dates), nothing written:";
  for (const auto& r : refused) all += "\n  " + r;
  throw ConvertFailure(all);
}

// The GCM file of one target's real-calendar series.
void write_gcm(AtomicOutput& file, const RealSeries& real, const std::string& header1,
               const std::string& header2) {
  std::ostream& o = file.stream();
  // Two header lines that raincorr skips whatever they hold; cut to its
  // 80-column line so that nothing spills over.
  o << trim_right(text_field(header1, kGcmLineWidth)) << '\n'
    << trim_right(text_field(header2, kGcmLineWidth)) << '\n';
  std::string text;
  constexpr std::size_t kLine = 2 + 1 + 3 + 5 + 15 + 1;
  text.resize(real.values.size() * kLine);
  char* p = text.data();
  const std::int64_t day0 = day_number(Calendar::kGregorian, real.first);
  for (std::size_t k = 0; k < real.values.size(); ++k) {
    const Date d = date_of(Calendar::kGregorian, day0 + static_cast<std::int64_t>(k));
    p = put_int(p, d.day, 2);
    *p++ = ' ';
    p = std::copy_n(kMonths[static_cast<std::size_t>(d.month - 1)], 3, p);
    p = put_int(p, d.year, 5);
    p = put_fixed(p, real.values[k], 15, 4);
    *p++ = '\n';
  }
  o.write(text.data(), p - text.data());
}

std::string days_summary(const FileInfo& head, const RealSeries& real) {
  const std::int64_t day0 = day_number(Calendar::kGregorian, real.first);
  const Date last =
      date_of(Calendar::kGregorian, day0 + static_cast<std::int64_t>(real.values.size()) - 1);
  return "days " + iso_date(real.first) + " to " + iso_date(last) + ": " +
         std::to_string(real.values.size()) + " written, " + std::to_string(real.inserted.size()) +
         " inserted and " + std::to_string(real.dropped.size()) + " dropped by the " +
         std::string(calendar_name(head.calendar)) + " calendar";
}

// The conversion of both forms, after the targets and their outputs are
// known: choose cells, check outputs, read, refuse or write, and log.
void convert(const NetcdfOptions& options, std::vector<Target>& targets,
             const std::vector<fs::path>& files, const std::vector<fs::path>& inputs,
             const std::string& listing, std::ostream& log) {
  const bool one_point = targets.size() == 1 && targets[0].label.empty();
  const std::vector<FileInfo> infos = inspect_all(files, options.var);
  const FileInfo& head = infos.front();
  choose_cells(targets, head, options, listing);
  if (one_point) log << cell_text(head, targets[0]) << "\n";

  std::vector<std::string> refused;
  for (const Target& t : targets) {
    try {
      check_output(t.out, inputs);
    } catch (const ConvertFailure& e) {
      refused.push_back(e.what());
    }
  }
  if (refused.size() == 1 && one_point) throw ConvertFailure(refused[0]);
  if (!refused.empty()) {
    std::string all = std::to_string(refused.size()) +
                      (refused.size() == 1 ? " output refused" : " outputs refused") +
                      ", nothing written:";
    for (const auto& r : refused) all += "\n  " + r;
    throw ConvertFailure(all);
  }

  std::size_t steps = 0;
  for (const FileInfo& info : infos) steps += info.steps;
  for (Target& t : targets) t.series.reserve(steps);
  const Box box = box_of(targets);
  for (const FileInfo& info : infos) read_file(info, box, targets, options.var);
  check_tallies(targets, options, head.calendar);

  std::string header2 = "source: " + head.path.filename().string();
  if (infos.size() > 1) header2 += " and " + std::to_string(infos.size() - 1) + " more";
  std::vector<std::unique_ptr<AtomicOutput>> outputs;
  std::string summary;
  for (Target& t : targets) {
    RealSeries real;
    try {
      real = to_real_calendar(head.calendar, date_of(head.calendar, head.first_day), t.series,
                              options.leap_day);
    } catch (const ConvertFailure& e) {
      throw ConvertFailure(quoted(head.path) + ": " + e.what());
    }
    if (real.values.empty())
      throw ConvertFailure(quoted(head.path) + ": no real day is left after the calendar mapping");
    t.series = {};
    const std::string header1 = options.var + " in mm/day, cell lat " + plain(t.cell.lat, 4) +
                                " lon " + plain(t.cell.lon, 4) + ", model calendar " +
                                std::string(calendar_name(head.calendar));
    outputs.push_back(std::make_unique<AtomicOutput>(t.out, inputs));
    write_gcm(*outputs.back(), real, header1, header2);
    outputs.back()->finish();
    summary = days_summary(head, real);
  }
  for (auto& out : outputs) out->commit();

  const auto zeroed = [](const Tally& y) {
    return "zeroed: " + std::to_string(y.negatives) + " negative, " + std::to_string(y.missing) +
           " missing";
  };
  if (one_point) {
    log << summary << "\n" << zeroed(targets[0].tally) << "\n";
    return;
  }
  for (const Target& t : targets)
    log << t.label << ": " << cell_text(head, t) << "; " << zeroed(t.tally) << "\n";
  log << summary << "\n";
}

// The folder of the points' outputs: made when it does not exist (its
// parent must), removed again on failure if it was made here and is empty.
class OutputFolder {
 public:
  explicit OutputFolder(fs::path dir) : dir_(std::move(dir)) {
    struct stat st {};
    if (::lstat(dir_.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode))
        throw ConvertFailure("the output folder " + quoted(dir_) +
                             " is a symbolic link; nothing is written through a link: give the "
                             "folder it points to");
      if (!S_ISDIR(st.st_mode))
        throw ConvertFailure("the output folder " + quoted(dir_) + " is not a folder");
      return;
    }
    if (::mkdir(dir_.c_str(), 0777) != 0)
      throw ConvertFailure("cannot create the output folder " + quoted(dir_) + ": " + errno_text());
    made_ = true;
  }
  ~OutputFolder() {
    if (made_ && !kept_) ::rmdir(dir_.c_str());
  }
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  void keep() { kept_ = true; }

 private:
  fs::path dir_;
  bool made_ = false;
  bool kept_ = false;
};

}  // namespace

void convert_netcdf(const NetcdfOptions& options, const std::vector<fs::path>& files,
                    const fs::path& out, std::ostream& log) {
  std::vector<Target> targets(1);
  targets[0].lat = options.lat;
  targets[0].lon = options.lon;
  targets[0].out = out;
  convert(options, targets, files, files, "", log);
}

void convert_netcdf_points(const NetcdfOptions& options, const std::vector<Point>& points,
                           const fs::path& points_file, const std::vector<fs::path>& files,
                           const fs::path& out_dir, std::ostream& log) {
  if (points.empty()) throw ConvertFailure(quoted(points_file) + " has no point");
  std::vector<Target> targets;
  for (const Point& p : points) {
    Target t;
    t.label = p.id;
    t.lat = p.lat;
    t.lon = p.lon;
    t.out = out_dir / (p.id + ".txt");
    targets.push_back(std::move(t));
  }
  std::vector<fs::path> inputs = files;
  inputs.push_back(points_file);
  OutputFolder folder(out_dir);
  convert(options, targets, files, inputs, quoted(points_file), log);
  folder.keep();
}

}  // namespace raincorr::convert
