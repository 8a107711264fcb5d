// raincorr-convert's GHCN-Daily reader on arbitrary file contents, then the
// weather file it writes, which must keep raincorr's columns. The first
// byte chooses the missing-day policy and whether the years are given.
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "convert/ghcn.h"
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
  raincorr::write_text_file("fuzz.dly", in.rest());
  // Given years stay within a few of the seeds' so that a record stays small.
  std::optional<int> from;
  std::optional<int> to;
  if (mode & 2) from = 1989 + (mode >> 4);
  if (mode & 4) to = 1991 + (mode >> 5);
  try {
    const cv::StationRecord r = cv::read_ghcn("fuzz.dly", from, to);
    // Writing a record of thousands of years shows nothing a short one does
    // not, and would take seconds.
    if (r.days.size() > kMaxDays) return 0;
    std::ostringstream log;
    cv::write_weather(r, (mode & 1) ? cv::MissingPolicy::kDry : cv::MissingPolicy::kRefuse,
                      "fuzz.dly", "fuzz.wtd", log);
    std::ifstream out("fuzz.wtd", std::ios::binary);
    std::ostringstream text;
    text << out.rdbuf();
    raincorr::fuzz::check_weather_file(text.str());
  } catch (const cv::ConvertFailure&) {
  }
  return 0;
}
