/*
 * Decides how an output name may be written, then writes it whole. check_output sorts the name by
 * stat and lstat into a new name, a plain file to replace or a FIFO or character device to write
 * through, and throws on anything else. AtomicOutput keeps the text in memory through stream().
 * finish() moves it into a hidden temporary file and syncs it. commit() checks the name again
 * before renaming or writing through. The destructor removes the temporary file unless commit()
 * succeeded, so commit() must be the last call.
 */
#include "convert/output.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "convert/message.h"
#include "textio/linefile.h"

namespace raincorr::convert {
namespace fs = std::filesystem;

namespace {

ConvertFailure refusal(const fs::path& path, const std::string& why) {
  return ConvertFailure("the output " + quoted(path) + " " + why);
}

// The input that `st` is, if any.
const fs::path* same_as_input(const struct stat& st, std::span<const fs::path> inputs) {
  // Matching device and inode finds an input under any name, hard or symbolic link; an input that
  // stat cannot read is skipped.
  for (const fs::path& in : inputs) {
    struct stat is {};
    if (::stat(in.c_str(), &is) == 0 && is.st_dev == st.st_dev && is.st_ino == st.st_ino)
      return &in;
  }
  return nullptr;
}

mode_t creation_mode() {
  // The umask can only be read by setting it; it is set back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputKind check_output(const fs::path& path, std::span<const fs::path> inputs) {
  struct stat target {};
  // stat follows links, so a symbolic link to an input is named as that input before the general
  // link refusal below.
  if (::stat(path.c_str(), &target) == 0) {
    if (const fs::path* in = same_as_input(target, inputs)) {
      // Lexical normalisation makes "./a.nc" and "a.nc" the same spelling, so only a true second
      // name is called a link.
      const bool same_name = fs::path(path).lexically_normal() == in->lexically_normal();
      throw refusal(path, "is the input " + quoted(*in) +
                              (same_name ? "" : " under another name (a hard or symbolic link)") +
                              "; give the output another name");
    }
  }
  struct stat link {};
  // lstat does not follow links; ENOENT means nothing at all holds the name, and any other error
  // is a failure.
  if (::lstat(path.c_str(), &link) != 0) {
    if (errno == ENOENT) return OutputKind::kNew;
    throw ConvertFailure("cannot write the output " + quoted(path) + ": " + errno_text());
  }
  if (S_ISLNK(link.st_mode))
    throw refusal(path,
                  "is a symbolic link; nothing is written through a link: give the file it "
                  "points to, or another name");
  if (S_ISDIR(link.st_mode)) throw refusal(path, "is a folder; give a file name");
  if (S_ISFIFO(link.st_mode) || S_ISCHR(link.st_mode)) return OutputKind::kWriteThrough;
  if (!S_ISREG(link.st_mode))
    throw refusal(path, "is a special file (a block device or a socket); give a plain file");
  // Both the permission bits and access() must allow writing.
  if ((link.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)
    throw refusal(path, "is read-only; make it writable or give another name");
  // A renamed file would take only this name; the other links would keep the old content.
  if (link.st_nlink > 1)
    throw refusal(path, "has " + std::to_string(link.st_nlink) +
                            " hard links; a new file would part it from its other names: "
                            "remove them or give another name");
  return OutputKind::kReplace;
}

AtomicOutput::AtomicOutput(fs::path path, std::span<const fs::path> inputs)
    : path_(std::move(path)),
      inputs_(inputs.begin(), inputs.end()),
      kind_(check_output(path_, inputs)) {
  if (kind_ == OutputKind::kWriteThrough) return;
  mode_t mode = creation_mode();
  if (kind_ == OutputKind::kReplace) {
    struct stat st {};
    // A replaced file keeps its lower nine mode bits.
    if (::stat(path_.c_str(), &st) == 0) mode = st.st_mode & 0777;
  }
  // E.g. "out/a.txt" gives "out/.a.txt.XXXXXX"; the same folder keeps the rename on one file
  // system.
  const fs::path dir = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
  std::string hidden = path_.filename().string();
  hidden.insert(0, 1, '.');
  hidden.append(".XXXXXX");
  std::string pattern = (dir / hidden).string();
  // mkstemp rewrites the X's in place, so the final name is read back from `pattern`.
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0)
    throw ConvertFailure("cannot create the output " + quoted(path_) + ": " + errno_text());
  temp_ = pattern;
  // mkstemp makes the file private; give it the mode the output should have.
  ::fchmod(fd_, mode);
}

AtomicOutput::~AtomicOutput() {
  if (fd_ >= 0) ::close(fd_);
  // temp_ stays empty for a written-through output, so nothing is unlinked then.
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicOutput::finish() {
  // A written-through output keeps its text in text_, which commit() then writes.
  if (finished_ || kind_ == OutputKind::kWriteThrough) return;
  const std::string text = std::move(text_).str();
  text_.str({});
  const int fd = fd_;
  // fd_ is cleared first, so the destructor never closes it a second time, even after a throw.
  fd_ = -1;
  const bool written = write_all(fd, text) && ::fsync(fd) == 0;
  // errno is saved before close() can overwrite it; a close error is reported only when the write
  // itself succeeded.
  const std::string reason = written ? "" : errno_text();
  if (::close(fd) != 0 && written)
    throw ConvertFailure("cannot write the output " + quoted(path_) + ": " + errno_text());
  if (!written) throw ConvertFailure("cannot write the output " + quoted(path_) + ": " + reason);
  finished_ = true;
}

void AtomicOutput::commit() {
  finish();
  // A name that became a FIFO or device only since construction has no text kept for it, so it is
  // refused.
  if (check_output(path_, inputs_) == OutputKind::kWriteThrough) {
    if (kind_ != OutputKind::kWriteThrough)
      throw refusal(path_, "became a special file while the output was made; it is left alone");
    // O_NOFOLLOW refuses a link put there since the check, and fstat confirms the opened file is
    // still special.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      throw ConvertFailure("cannot write the output " + quoted(path_) + ": " + errno_text());
    struct stat st {};
    const bool special = ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
    const bool written = special && write_all(fd, text_.view());
    const std::string reason = written ? "" : errno_text();
    ::close(fd);
    if (!special) throw refusal(path_, "is no longer a FIFO or a device; it is left alone");
    if (!written) throw ConvertFailure("cannot write the output " + quoted(path_) + ": " + reason);
  } else {
    if (kind_ == OutputKind::kWriteThrough)
      throw refusal(path_, "is no longer a FIFO or a device; it is left alone");
    // On failure the temporary file stays until the destructor unlinks it.
    if (::rename(temp_.c_str(), path_.c_str()) != 0)
      throw ConvertFailure("cannot create the output " + quoted(path_) + ": " + errno_text());
  }
  committed_ = true;
}

}  // namespace raincorr::convert
