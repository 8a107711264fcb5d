// Turning a daily GCM data file into a weather file of WTD layout.
#ifndef RAINCORR_DATAFILES_GCM_PREPARE_H_
#define RAINCORR_DATAFILES_GCM_PREPARE_H_

#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "textio/linefile.h"

namespace raincorr {

// Reads the GCM file `name` (32-character blank-padded text, opened without
// its trailing blanks; never written) and writes the prepared weather file
// <stem of name>_.wtd_, created or replaced as soon as the GCM file is open
// and filled line by line as the GCM file is read through a fixed buffer
// (a GCM file that is the prepared file under another name is read whole
// first): the header "@  DATE  SRAD  TMAX  TMIN  RAIN", then
// for every line after the two header lines the date code yyyyddd, 19
// blanks and the rainfall in 5 columns with one decimal. Each line's layout is told from its blank
// columns: 1 (columns 27-54 blank; fixed columns, value in mm), else 2 (columns 52-69 blank; date
// after the first blank in columns 39-45), else 0 (date after the first blank in columns 23-26);
// layouts 0 and 2 carry rates, multiplied by 86400000. Negative values become 0.0. A month text
// that names no month (case matters) keeps the previous line's month; a free-position line without
// a blank in its range reuses the previous line's date and value. Sets `formt` to the layout of the
// last data line (unchanged when there is none). Prints "Preparing daily GCM data from <name>
// please wait... " and "Data extracted:" with the count of data lines in 6 columns. No scratch file
// is made. Throws RunStop on a file that cannot be opened (the parser message and the nine usage
// lines, status 1; no file created), on an empty file ("Error reading, file does not exist", status
// 1), and on a missing second header line, a date piece or value that is missing or not a number, a
// first data line without a blank in its search range or without a month name, and on a rainfall
// that does not fit the five columns once converted (999.95 mm or more, or not finite; the message
// gives the value as written and in mm/day and, for layouts 0 and 2, names the kg m-2 s-1 mistake)
// (status 2, naming file, line and columns); the lines prepared before such a line stay in the
// prepared file.
void GCM_PREPARE2(const std::string& name, int& formt, std::ostream& console);

// The prepared weather text of the GCM file `file_name`, made in memory
// exactly as GCM_PREPARE2 writes its file (header line included). Prints
// nothing and writes no file. Throws RunStop as GCM_PREPARE2 does, except
// that a file that cannot be opened is an open error (status 2).
std::string prepared_gcm_text(const std::string& file_name);

// The prepared weather text of a GCM file held as what differs from line
// to line: each data line's date code (columns 1-7) and rainfall field
// (columns 27-31), between which every prepared line has 19 blanks. Read
// like a LineFile over the text of prepared_gcm_text (the same lines, line
// numbers, step backs and rewinds), each line made as it is read.
class PreparedLines : public LineCursor {
 public:
  const std::string& name() const { return name_; }
  // True when no line is left to read.
  bool at_end() const { return pos_ > days_.size(); }
  // The next line without its line end, or nullopt after the last; the
  // view stays valid until the next read.
  std::optional<std::string_view> read();

 private:
  friend PreparedLines prepared_gcm_lines(const std::string& file_name);
  struct Day {
    std::array<char, 7> date;
    std::array<char, 5> rain;
  };
  explicit PreparedLines(std::string name);

  std::string name_;
  std::vector<Day> days_;      // the data lines: line k + 2 is days_[k]; pos_ 0 is the header
  std::array<char, 31> line_;  // the line read last
};

// The lines of prepared_gcm_text(file_name), made as that function makes
// them and with the same refusals, held as PreparedLines. Prints nothing
// and writes no file.
PreparedLines prepared_gcm_lines(const std::string& file_name);

// Removes a blank at column p (1-based) of `line` (n columns wide) by moving
// the 31 characters at columns p+1..p+31 one column left; the character at
// column p+31 stays as well, so it then stands twice. A non-blank column p
// leaves the line as it is. Columns beyond n are never touched.
void SHIFT_LEFT(std::string& line, std::size_t n, std::size_t p);

// The pieces of one data line of a GCM file, as the preparation reads them.
struct GcmLinePieces {
  int layout = 0;  // 1: columns 27-54 blank; else 2: columns 52-69 blank; else 0
  // Layouts 0 and 2: the columns searched for the blank the date follows,
  // and the blank found (1-based); 0 for layout 1.
  std::size_t search_first = 0, search_last = 0, blank = 0;
  bool found = false;  // false: layout 0 or 2 without a blank there, and no pieces
  std::string_view day, month, year, value;  // views of the line given
};

// Splits `line`, the kGcmLineWidth (80) characters of a data line cut or
// blank-padded to that width, into its day, month, year and value texts by
// its layout: columns 1-2, 3-6, 7-11 and 12-26 for layout 1; for layouts 0
// and 2 the first blank of the searched columns is removed as SHIFT_LEFT
// removes it (so `line` changes), and from that column on come two, four
// and five columns, then the value to the end. Never fails.
GcmLinePieces gcm_line_pieces(char* line);

// The month (1..12) a month text names, "Jan".."Dec" with trailing blanks
// (case matters); 0 for any other text.
int gcm_month_number(std::string_view text);

}  // namespace raincorr

#endif  // RAINCORR_DATAFILES_GCM_PREPARE_H_
