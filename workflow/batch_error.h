// The one failure type of the batch layer, and the form its messages take.
//
// Every refusal of raincorr-batch is a BatchError: its text names the file
// (and the line, where there is one) and says what was expected. main
// prints the text whole, never through what(), so that nothing is lost at a
// NUL byte; texts taken from files pass through printable() first.
#ifndef RAINCORR_WORKFLOW_BATCH_ERROR_H_
#define RAINCORR_WORKFLOW_BATCH_ERROR_H_

#include <exception>
#include <string>
#include <string_view>

namespace raincorr::batch {

class BatchError : public std::exception {
 public:
  // `text`: one or more lines, each ending in a line feed, without the
  // program's name (main adds it to one-line messages).
  // `status`: the exit status it leads to (2: bad input, output or
  // results folder).
  explicit BatchError(std::string text, int status = 2) : text_(std::move(text)), status_(status) {}
  const std::string& text() const { return text_; }
  int status() const { return status_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
  int status_;
};

// `text` with every control character (line ends, tabs, NUL, DEL) written
// as \xNN, so that a message stays on one line and whole. Other bytes are
// kept: file names in UTF-8 read as they are.
inline std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7f) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xf];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace raincorr::batch

#endif  // RAINCORR_WORKFLOW_BATCH_ERROR_H_
