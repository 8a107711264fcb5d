/*
 * Wraps one input file so that open and read failures become ConvertFailure messages naming the
 * file, and hands out lines one at a time, counted and with any trailing carriage return removed.
 */
#include "convert/text_input.h"

#include <sys/stat.h>

#include <cerrno>

#include "convert/message.h"

namespace raincorr::convert {

TextInput::TextInput(std::filesystem::path file) : path_(std::move(file)) {
  errno = 0;
  in_.open(path_, std::ios::binary);
  if (!in_)
    throw ConvertFailure("cannot open " + quoted(path_) + ": " +
                         (errno != 0 ? errno_text() : std::string("not readable")));
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw ConvertFailure("cannot open " + quoted(path_) + ": it is a folder, not a file");
}

bool TextInput::next(std::string& line) {
  errno = 0;
  if (!std::getline(in_, line)) {
    // A failed getline at end of file without a bad stream is the normal end; anything else is a
    // read failure.
    if (in_.bad() || !in_.eof())
      throw ConvertFailure("cannot read " + quoted(path_) + ": " +
                           (errno != 0 ? errno_text() : std::string("read error")));
    return false;
  }
  ++line_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace raincorr::convert
