/*
 * Builds the quoted forms of user-given text that messages show: shown escapes control characters,
 * quotes and backslashes and caps the length, quoted applies shown uncut to a path's native form,
 * and errno_text turns the current errno into words.
 */
#include "convert/message.h"

#include <cerrno>
#include <cstring>

namespace raincorr::convert {

std::string shown(std::string_view text, std::size_t max_chars) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(1, '"');
  // The cut is stepped back onto the start of a character. For example, with max_chars 60 and a
  // two-byte character at bytes 59 and 60, n goes from 60 to 59, and that character is dropped
  // whole.
  std::size_t n = std::min(text.size(), max_chars);
  // Never cut a UTF-8 character in two.
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  for (std::size_t k = 0; k < n; ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  // The ellipsis marks only a cut, so a text that fits gets just its two quotes.
  if (n < text.size()) out += "...";
  return out;
}

std::string quoted(const std::filesystem::path& path) {
  return shown(path.native(), std::string::npos);
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace raincorr::convert
