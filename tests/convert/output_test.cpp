// What raincorr-convert does with the name it is given as output: never
// replaces an input, a link, a special file, a read-only file or a file of
// several names; writes FIFOs and devices through; replaces a plain file
// whole, keeping its permissions. Each case runs the real executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/convert/convert_support.h"
#include "tests/convert/station_fixture.h"

namespace raincorr::testing {
namespace {

namespace fs = std::filesystem;

const std::string kCdl = R"(netcdf f {
dimensions: time = 2 ; lat = 1 ; lon = 1 ;
variables:
  double time(time) ; time:units = "days since 2000-01-01" ;
  double lat(lat) ; lat:units = "degrees_north" ;
  double lon(lon) ; lon:units = "degrees_east" ;
  float pr(time, lat, lon) ; pr:units = "mm/day" ;
data:
  time = 0, 1 ; lat = 0 ; lon = 0 ; pr = 1, 2 ;
}
)";

// The three inputs, and the weather file that s.csv converts to.
std::string make_inputs() {
  make_netcdf("f.nc", kCdl);
  write_file("s.dly", dly_year("KE000063740", 2001, "PRCP", 5));
  std::string csv = "date,rain\n";
  for (int k = 0; k < 365; ++k) csv += add_days("2001-01-01", k) + ",0.5\n";
  write_file("s.csv", csv);
  return weather_file("s.csv", 2001, 2001, " -99.0 -99.0 -99.0   0.5");
}

std::vector<std::string> csv_to(const std::string& out) {
  return {"csv", "--date-column", "date", "--rain-column", "rain", "-o", out, "s.csv"};
}

mode_t kind_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// Every name of the folder and what it is: a link's target, a file's size
// and a hash of its content, a FIFO, a device or a folder.
std::map<std::string, std::string> snapshot() {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink()) {
      all[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      const std::string content = read_file(e.path());
      all[name] = std::to_string(content.size()) + " bytes, hash " +
                  std::to_string(std::hash<std::string>{}(content));
    } else {
      all[name] = "kind " + std::to_string(kind_of(name));
    }
  }
  return all;
}

TEST(ConvertOutput, NamesThatMustNotBeReplacedAreRefused) {
  struct Case {
    const char* label;
    std::function<void()> setup;
    std::vector<std::string> args;
    const char* err;  // the whole message after "raincorr-convert: "
  };
  const Case cases[] = {
      {"csv: the output is the input", [] {}, csv_to("s.csv"),
       "the output \"s.csv\" is the input \"s.csv\"; give the output another name"},
      {"ghcn: the output is the input",
       [] {},
       {"ghcn", "-o", "s.dly", "s.dly"},
       "the output \"s.dly\" is the input \"s.dly\"; give the output another name"},
      {"netcdf: the output is the input",
       [] {},
       {"netcdf", "--lat", "0", "--lon", "0", "-o", "f.nc", "f.nc"},
       "the output \"f.nc\" is the input \"f.nc\"; give the output another name"},
      {"netcdf: the output is the second input",
       [] {},
       {"netcdf", "--lat", "0", "--lon", "0", "-o", "./f.nc", "g.nc", "f.nc"},
       "the output \"./f.nc\" is the input \"f.nc\"; give the output another name"},
      {"a hard link to the input", [] { fs::create_hard_link("s.csv", "h.wtd"); }, csv_to("h.wtd"),
       "the output \"h.wtd\" is the input \"s.csv\" under another name (a hard or symbolic "
       "link); give the output another name"},
      {"a symbolic link to the input", [] { fs::create_symlink("s.csv", "l.wtd"); },
       csv_to("l.wtd"),
       "the output \"l.wtd\" is the input \"s.csv\" under another name (a hard or symbolic "
       "link); give the output another name"},
      {"a symbolic link to another file",
       [] {
         write_file("target.wtd", "earlier\n");
         fs::create_symlink("target.wtd", "l.wtd");
       },
       csv_to("l.wtd"),
       "the output \"l.wtd\" is a symbolic link; nothing is written through a link: give the "
       "file it points to, or another name"},
      {"a dangling symbolic link", [] { fs::create_symlink("nowhere.wtd", "l.wtd"); },
       csv_to("l.wtd"),
       "the output \"l.wtd\" is a symbolic link; nothing is written through a link: give the "
       "file it points to, or another name"},
      {"a read-only file",
       [] {
         write_file("o.wtd", "earlier\n");
         fs::permissions("o.wtd", fs::perms::owner_read | fs::perms::group_read);
       },
       csv_to("o.wtd"), "the output \"o.wtd\" is read-only; make it writable or give another name"},
      {"a file of two names",
       [] {
         write_file("o.wtd", "earlier\n");
         fs::create_hard_link("o.wtd", "other.wtd");
       },
       csv_to("o.wtd"),
       "the output \"o.wtd\" has 2 hard links; a new file would part it from its other names: "
       "remove them or give another name"},
      {"a folder", [] { fs::create_directory("sub"); }, csv_to("sub"),
       "the output \"sub\" is a folder; give a file name"},
      {"a socket",
       [] {
         // A bound Unix socket is a special file that is neither a FIFO nor a device.
         ASSERT_EQ(::mknod("sock", S_IFSOCK | 0644, 0), 0);
       },
       csv_to("sock"),
       "the output \"sock\" is a special file (a block device or a socket); give a plain file"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    make_inputs();
    make_netcdf("g.nc", kCdl);
    c.setup();
    const auto before = snapshot();
    const ToolRun r = run_convert(c.args, dir.path());
    EXPECT_EQ(r.status, 2) << c.label << ": " << r.err;
    EXPECT_EQ(r.err, std::string("raincorr-convert: ") + c.err + "\n") << c.label;
    EXPECT_EQ(snapshot(), before) << c.label;  // nothing replaced, created or left behind
  }
}

TEST(ConvertOutput, APlainFileIsReplacedWholeKeepingItsPermissions) {
  ScratchDir dir;
  const std::string want = make_inputs();
  write_file("o.wtd", "earlier\n");
  fs::permissions("o.wtd", fs::perms::owner_read | fs::perms::owner_write);
  const ToolRun r = run_convert(csv_to("o.wtd"), dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file("o.wtd"), want);
  EXPECT_EQ(fs::status("o.wtd").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(list_files(dir.path()),
            (std::set<std::string>{"f.nc", "f.nc.cdl", "o.wtd", "s.csv", "s.dly"}));
}

TEST(ConvertOutput, FifosAndDevicesAreWrittenThrough) {
  ScratchDir dir;
  const std::string want = make_inputs();

  // A FIFO: its reader gets the whole file, and the FIFO stays.
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  const int reader = ::open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const ToolRun r = run_convert(csv_to("pipe"), dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(reader);
  EXPECT_EQ(got, want);
  EXPECT_EQ(kind_of("pipe"), S_IFIFO);

  // Devices made here (null and full: major 1, minors 3 and 7), so that no
  // device of the machine is at stake; making them needs the privilege.
  if (::mknod("null", S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      ::mknod("full", S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make device files here (" << std::strerror(errno) << ")";
  const ToolRun to_null = run_convert(csv_to("null"), dir.path());
  EXPECT_EQ(to_null.status, 0) << to_null.err;
  EXPECT_EQ(kind_of("null"), S_IFCHR);
  const ToolRun to_full =
      run_convert({"netcdf", "--lat", "0", "--lon", "0", "-o", "full", "f.nc"}, dir.path());
  EXPECT_EQ(to_full.status, 2);
  EXPECT_NE(to_full.err.find("raincorr-convert: cannot write the output \"full\": No space left "
                             "on device\n"),
            std::string::npos)
      << to_full.err;
  EXPECT_EQ(kind_of("full"), S_IFCHR);
}

// A line of 20 million empty fields costs the memory of the line, not of
// 20 million fields, and gets the message of a row of the wrong length.
TEST(ConvertOutput, AHugeLineCostsTheMemoryOfTheLine) {
  ScratchDir dir;
  write_file("huge.csv", "date,rain\n2001-01-01" + std::string(20'000'000, ',') + "\n");
  long peak_kib = 0;
  const ToolRun r = run_convert(
      {"csv", "--date-column", "date", "--rain-column", "rain", "-o", "o.wtd", "huge.csv"},
      dir.path(), &peak_kib);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "raincorr-convert: \"huge.csv\", line 2: 20000001 fields where the header row has 2 "
            "(a decimal comma splits a number in two: write 12.5, not 12,5, or choose another "
            "--delimiter)\n");
  // The line itself is read whole: a peak below it would mean no peak was
  // measured at all.
  EXPECT_GT(peak_kib, 20'000'000 / 1024) << "KiB at the peak";
  EXPECT_LT(peak_kib, 300 * 1024) << "KiB at the peak";
}

}  // namespace
}  // namespace raincorr::testing
