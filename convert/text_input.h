// The text inputs of raincorr-convert (GHCN-Daily and CSV station files, the
// list of points), read line by line with every failure named. Reads the
// file it is given and nothing else; writes and prints nothing.
#ifndef RAINCORR_CONVERT_TEXT_INPUT_H_
#define RAINCORR_CONVERT_TEXT_INPUT_H_

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace raincorr::convert {

class TextInput {
 public:
  // Opens `file` for reading. Throws ConvertFailure "cannot open "FILE":
  // REASON" (the system's reason, or that it is a folder).
  explicit TextInput(std::filesystem::path file);

  // The next line without its line feed (and a carriage return before it),
  // false after the last. Throws ConvertFailure "cannot read "FILE": REASON"
  // when the system fails to read (a damaged disk, a folder).
  bool next(std::string& line);
  // Number of the line last returned, from 1.
  std::size_t line_number() const { return line_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::ifstream in_;
  std::size_t line_ = 0;
};

}  // namespace raincorr::convert

#endif  // RAINCORR_CONVERT_TEXT_INPUT_H_
