// Station rainfall from a CSV file read into a daily station record, and the
// field splitting that the CSV inputs of raincorr-convert share.
#ifndef RAINCORR_CONVERT_CSV_H_
#define RAINCORR_CONVERT_CSV_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/station.h"

namespace raincorr::convert {

// The fields of one CSV line, one at a time, so that a line of millions of
// fields costs no more memory than the line itself. A field in double
// quotes may hold the delimiter, and "" inside it stands for one quote;
// blanks (spaces, tabs) around a field are not part of it.
class CsvFields {
 public:
  CsvFields(std::string_view line, char delimiter) : rest_(line), delimiter_(delimiter) {}

  // The next field, or nullopt after the last. The view stays valid until
  // the next call. Throws ConvertFailure ("field N: ...") on a quote that is
  // not closed on the line, or text after a closing quote.
  std::optional<std::string_view> next();
  // Number of the field last returned, from 1.
  std::size_t number() const { return number_; }

 private:
  std::string_view rest_;
  char delimiter_;
  std::string unquoted_;
  std::size_t number_ = 0;
  bool done_ = false;
};

// The header row of a CSV file: the number of fields and where the wanted
// columns are. Throws ConvertFailure (without the file, which the caller
// adds) for a wanted name that is absent or appears twice.
struct CsvHeader {
  std::size_t fields = 0;
  std::vector<std::size_t> columns;  // 0-based, in the order of `wanted`
};
CsvHeader read_header(std::string_view line, char delimiter,
                      const std::vector<std::string>& wanted);

struct CsvOptions {
  std::string date_column = {};  // header name of the ISO date column
  std::string rain_column = {};  // header name of the rainfall column (mm)
  char delimiter = ',';
  std::vector<std::string> na = {};  // cell texts that mean "not observed"
  std::optional<int> from = {};
  std::optional<int> to = {};
};

// Reads a CSV file: a header row naming the columns, then one row per day
// with an ISO date (YYYY-MM-DD) and rainfall in mm, every row with as many
// fields as the header. Fields are split by CsvFields; empty lines are
// skipped. Returns whole years from..to, by default the first and last years
// of the rows. A day without a row, an empty rainfall cell or one of the
// `na` texts is missing. Reads `file` only.
// Throws ConvertFailure naming the file (and line) for a file that cannot be
// opened or read (with the system's reason), a column that is absent or
// named twice, a row with another number of fields than the header (as a
// decimal comma makes), a bad quote, a bad date, a date that is not later
// than the row before (out of order, or given twice), a rainfall that is
// not a finite number or is negative, or a file without rows.
StationRecord read_csv(const std::filesystem::path& file, const CsvOptions& options);

}  // namespace raincorr::convert

#endif  // RAINCORR_CONVERT_CSV_H_
