// raincorr-convert's CSV readers on arbitrary file contents: the station
// reader (then the weather file it writes, which must keep raincorr's
// columns) or the list of points, chosen by the first byte, which also
// chooses the delimiter.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "convert/csv.h"
#include "convert/points.h"
#include "convert/station.h"
#include "fuzz/convert_check.h"
#include "fuzz/fuzz_support.h"
#include "textio/linefile.h"

namespace cv = raincorr::convert;

constexpr std::size_t kMaxDays = 50 * 366;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  raincorr::fuzz::enter_scratch_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  raincorr::fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  raincorr::write_text_file("fuzz.csv", in.rest());
  try {
    if (mode & 1) {
      for (const cv::Point& p : cv::read_points("fuzz.csv"))
        if (!cv::safe_id(p.id)) std::abort();
      return 0;
    }
    static constexpr char kDelimiters[] = {',', ';', '\t', '|'};
    cv::CsvOptions options;
    options.date_column = "date";
    options.rain_column = "rain";
    options.delimiter = kDelimiters[(mode >> 1) % 4];
    options.na = {"NA", "-999"};
    const cv::StationRecord r = cv::read_csv("fuzz.csv", options);
    // Writing a record of thousands of years shows nothing a short one does
    // not, and would take seconds.
    if (r.days.size() > kMaxDays) return 0;
    std::ostringstream log;
    cv::write_weather(r, (mode & 8) ? cv::MissingPolicy::kDry : cv::MissingPolicy::kRefuse,
                      "fuzz.csv", "fuzz.wtd", log);
    std::ifstream out("fuzz.wtd", std::ios::binary);
    std::ostringstream text;
    text << out.rdbuf();
    raincorr::fuzz::check_weather_file(text.str());
  } catch (const cv::ConvertFailure&) {
  }
  return 0;
}
