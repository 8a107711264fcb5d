/*
 * Builds the report's refusal messages: a fixed program prefix plus the text, file names quoted
 * with control bytes escaped, and the system's error wording. open_failure() works out why a path
 * could not be opened by checking its metadata and then trying to open it.
 */
#include "report/messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace raincorr::report {

RunStop refusal(std::string_view text, int status) {
  std::string message(kProgram);
  message.append(text).append("\n");
  return RunStop{message, true, status};
}

std::string in_quotes(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(1, '"');
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // A line feed (0x0a) becomes \x0a. Bytes from 0x80 up pass through unchanged, so UTF-8 names
    // stay readable.
    if (byte < 0x20 || byte == 0x7f) {
      out.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 15]);
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string system_reason(int error) { return std::strerror(error); }

std::string open_failure(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return system_reason(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  // The open is tried again to learn its error, such as a permission refusal. If it succeeds now,
  // the descriptor is closed and a general reason is returned.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_reason(errno);
  ::close(fd);
  return "it cannot be read";
}

}  // namespace raincorr::report
