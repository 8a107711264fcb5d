// The pieces of raincorr-convert's messages that quote what a user gave:
// file names and texts read from files, shown so that a message is never cut
// short (a NUL byte), never garbled (control characters) and never pages
// long (a cell of a 20 MB line).
//
// Pure functions, except errno_text, which reads errno. ConvertFailure is
// the one failure type of the convert library.
#ifndef RAINCORR_CONVERT_MESSAGE_H_
#define RAINCORR_CONVERT_MESSAGE_H_

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace raincorr::convert {

// A refusal of input data or of an output; `what()` is the message without
// the program name, which main adds.
class ConvertFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `text` in double quotes, its control characters (NUL among them) written
// as \xHH and its quotes and backslashes as \" and \\; bytes of UTF-8
// characters pass as they are. A text longer than `max_chars` bytes is cut
// there (never inside a UTF-8 character), with "..." after the quote.
std::string shown(std::string_view text, std::size_t max_chars = 60);

// A file name as messages show it: in double quotes, escaped as by shown(),
// never cut.
std::string quoted(const std::filesystem::path& path);

// The reason of the last failed system call, as strerror words it.
std::string errno_text();

}  // namespace raincorr::convert

#endif  // RAINCORR_CONVERT_MESSAGE_H_
