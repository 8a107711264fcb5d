// What the convert fuzz targets check in every weather file the station
// readers let through: raincorr reads it by columns, so every day's line is
// the date code and four fields of six columns, each keeping the blank that
// separates it from the field before.
#ifndef RAINCORR_FUZZ_CONVERT_CHECK_H_
#define RAINCORR_FUZZ_CONVERT_CHECK_H_

#include <cstdlib>
#include <sstream>
#include <string>

namespace raincorr::fuzz {

inline void check_weather_file(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    if (++number <= 3) continue;  // station line, empty line, column header
    if (line.size() != 31) std::abort();
    for (std::size_t c = 0; c < 7; ++c)
      if (line[c] < '0' || line[c] > '9') std::abort();
    for (std::size_t c : {7, 13, 19, 25})
      if (line[c] != ' ') std::abort();
  }
  if (number < 4) std::abort();
}

}  // namespace raincorr::fuzz

#endif  // RAINCORR_FUZZ_CONVERT_CHECK_H_
