// The batch's own reads and writes of whole files, done so that a file
// appears whole or not at all and no link is ever written through.
#ifndef RAINCORR_WORKFLOW_SAFE_FILES_H_
#define RAINCORR_WORKFLOW_SAFE_FILES_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace raincorr::batch {

// An open file descriptor, closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the descriptor now; 0, or -1 with errno set (a write that
  // failed late shows here).
  int close();

 private:
  int fd_ = -1;
};

// The whole of the regular file `path` (a manifest, a status, a verdict);
// a FIFO or a device is refused without waiting on it. Reads only.
// Throws BatchError 'cannot open "<path>": <reason>' when it cannot be
// opened, and names the file when it is not a regular file or cannot be
// read to its end.
std::string read_whole_file(const std::filesystem::path& path);

// As read_whole_file, but nullopt when `path` does not exist.
std::optional<std::string> read_file_if_present(const std::filesystem::path& path);

// Writes `content` to `path` so that it appears whole or not at all: into a
// new file of a temporary name in the same folder (".<name>.tmp-...", a
// name no pair id can take), created exclusively, then renamed over
// `path`. An existing `path` that is not a regular file (a symbolic link, a
// FIFO, a device, a folder) is refused and left as it is. The file gets
// the permissions of a newly created file (0666 less the umask).
// Throws BatchError naming `path` and the reason; the temporary file is
// then removed and `path` is unchanged.
void write_file_atomically(const std::filesystem::path& path, std::string_view content);

// Creates `path` as a new file, opened for appending, never following a
// link and never truncating: a file already there is an error. Throws
// BatchError naming `path` and the reason.
Fd create_new_file(const std::filesystem::path& path);

// Opens the existing regular file `path` for appending, never following a
// link. Throws BatchError naming `path` and the reason.
Fd open_for_append(const std::filesystem::path& path);

// `path` in double quotes for a message, control characters as \xNN.
std::string quoted(const std::filesystem::path& path);

// The message for a system call on `path` that failed with `error`
// (an errno value): 'cannot <what> "<path>": <reason>'.
std::string cannot(std::string_view what, const std::filesystem::path& path, int error);

}  // namespace raincorr::batch

#endif  // RAINCORR_WORKFLOW_SAFE_FILES_H_
