/*
 * Gives the batch whole-file reads and writes that never follow a link or wait on a FIFO, with Fd
 * owning each descriptor so that every exit path, a throw included, closes it. A read opens
 * non-blocking, checks with fstat that the file is regular, then reads to its end. A write goes
 * into an exclusively created temporary file beside the target and is renamed over it only after
 * both the write and the close succeeded. Each failure becomes a BatchError built from cannot and
 * quoted.
 */
#include "workflow/safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "textio/linefile.h"
#include "workflow/batch_error.h"

namespace raincorr::batch {
namespace fs = std::filesystem;

namespace {

// A name for a temporary file beside `path` that no other writer of this
// or another process picks: the process, a counter and a random number.
fs::path temporary_beside(const fs::path& path) {
  // The counter is shared by all threads and the generator is per thread. For example, the third
  // name picked for "status" in process 4321 is ".status.tmp-4321-3-" plus a random number.
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
  std::string name(1, '.');
  name += path.filename().string();
  name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
          std::to_string(random() % 1000000);
  return path.parent_path() / name;
}

void write_all(int fd, std::string_view content, const fs::path& shown) {
  if (!raincorr::write_all(fd, content)) throw BatchError(cannot("write", shown, errno) + "\n");
}

}  // namespace

std::string quoted(const fs::path& path) {
  std::string q(1, '"');
  q += printable(path.string());
  q += '"';
  return q;
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    // The self-move check keeps this from closing the very descriptor it would then keep.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

// fd_ is cleared before closing, so the destructor never closes the number again, even when close
// fails. An empty Fd gives 0.
int Fd::close() {
  const int fd = fd_;
  fd_ = -1;
  return fd < 0 ? 0 : ::close(fd);
}

std::string cannot(std::string_view what, const fs::path& path, int error) {
  return "cannot " + std::string(what) + " " + quoted(path) + ": " + std::strerror(error);
}

std::optional<std::string> read_file_if_present(const fs::path& path) {
  // Non-blocking, so that a FIFO is refused instead of waited on.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    // Only a missing file gives nullopt; any other failure to open, such as a permission error,
    // throws.
    if (errno == ENOENT) return std::nullopt;
    throw BatchError(cannot("open", path, errno) + "\n");
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw BatchError(cannot("read", path, errno) + "\n");
  if (!S_ISREG(st.st_mode))
    throw BatchError("cannot read " + quoted(path) + ": not a regular file\n");
  std::string text;
  // The size from fstat only sizes the buffer; the loop reads until read returns 0.
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BatchError(cannot("read", path, errno) + "\n");
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::string read_whole_file(const fs::path& path) {
  auto text = read_file_if_present(path);
  if (!text) throw BatchError(cannot("open", path, ENOENT) + "\n");
  return *text;
}

void write_file_atomically(const fs::path& path, std::string_view content) {
  struct stat st {};
  // lstat sees a link itself rather than its target. When nothing exists at the path, lstat fails
  // and the file is created.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    const char* kind = S_ISLNK(st.st_mode)    ? "a symbolic link"
                       : S_ISDIR(st.st_mode)  ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                                              : "not a regular file";
    throw BatchError("refusing to replace " + quoted(path) + ": it is " + kind +
                     ", not a file the batch wrote\n");
  }
  fs::path temp;
  Fd fd;
  // With O_EXCL and O_NOFOLLOW, any name already taken, a link included, gives EEXIST and a fresh
  // name is tried, up to about 100 times.
  for (int attempt = 0; !fd; ++attempt) {
    temp = temporary_beside(path);
    fd = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd && (errno != EEXIST || attempt > 100))
      throw BatchError(cannot("create a file beside", path, errno) + "\n");
  }
  try {
    write_all(fd.get(), content, path);
    // A late write error can show only at close; renaming after it would publish a partial file.
    if (fd.close() != 0) throw BatchError(cannot("write", path, errno) + "\n");
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // The temporary file lies in the same folder, so rename replaces the path in one step.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw BatchError(cannot("write", path, error) + "\n");
  }
}

Fd create_new_file(const fs::path& path) {
  Fd fd(
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) throw BatchError(cannot("create", path, errno) + "\n");
  return fd;
}

Fd open_for_append(const fs::path& path) {
  // Without O_CREAT, a missing file is an error; O_NOFOLLOW makes open fail on a link.
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) throw BatchError(cannot("open", path, errno) + "\n");
  return fd;
}

}  // namespace raincorr::batch
