/*
 * Stages each output as a temporary file inside the output folder and renames them all into place
 * on commit; the destructor discards whatever commit did not rename. check uses lstat and the
 * device/inode pairs of the inputs recorded at construction. begin makes the folder on demand and
 * a mkstemp file, and records it in staged_. A Stream keeps the first write failure for end to
 * report. created_folder_ lets a failed run remove only a folder this object made.
 */
#include "apply/output_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "apply/messages.h"
#include "textio/linefile.h"

namespace raincorr::apply {
namespace fs = std::filesystem;

namespace {

// Status 2, with the text "cannot <what> <quoted path>: <strerror text>".
RunStop cannot(const std::string& what, const fs::path& path, int error) {
  return refusal("cannot " + what + " " + in_quotes(path.string()) + ": " + std::strerror(error),
                 2);
}

// What a file that is not a regular file is, for the refusal.
const char* kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

OutputFolder::OutputFolder(fs::path folder, const std::vector<std::string>& inputs)
    : folder_(folder.empty() ? fs::path(".") : std::move(folder)) {
  for (const std::string& input : inputs) {
    struct stat st {};
    // stat follows links, so an input named through a link is recorded by its target's identity; a
    // path that stat fails on is skipped.
    if (::stat(input.c_str(), &st) == 0)
      inputs_.push_back(
          {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)});
  }
}

OutputFolder::~OutputFolder() { discard(); }

void OutputFolder::check(const std::string& name) const {
  struct stat st {};
  // A folder that does not exist passes; begin creates it.
  if (::stat(folder_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    throw refusal("the output folder " + in_quotes(folder_.string()) + " is not a folder", 2);
  const fs::path p = path(name);
  // lstat, so a symbolic link at the output name is judged as the link itself, not its target.
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw cannot("check the output", p, errno);
  }
  const std::string refused = "refused to write the output " + in_quotes(p.string()) + ": it is ";
  if (!S_ISREG(st.st_mode))
    throw refusal(refused + kind_of(st.st_mode) + ", which is never replaced or written through",
                  2);
  for (const FileId& id : inputs_) {
    if (id.device == static_cast<unsigned long long>(st.st_dev) &&
        id.inode == static_cast<unsigned long long>(st.st_ino))
      throw refusal(refused + "an input of this run", 2);
  }
  // Refused if no write bit is set or if access() denies this process writing.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(p.c_str(), W_OK) != 0)
    throw refusal(refused + "read-only", 2);
}

void OutputFolder::stage(const std::string& name, std::string_view content) {
  Stream stream = begin(name);
  stream.write(content);
  end(stream);
}

OutputFolder::Stream OutputFolder::begin(const std::string& name) {
  check(name);
  // mkdir makes only the last component; EEXIST means an existing folder, since check has already
  // refused a non-folder.
  if (::mkdir(folder_.c_str(), 0777) == 0) {
    created_folder_ = true;
  } else if (errno != EEXIST) {
    throw cannot("create the output folder", folder_, errno);
  }
  // For "metrics.csv" the pattern is ".metrics.csv.XXXXXX" in the folder.
  std::string pattern = (folder_ / ("." + name + ".XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw cannot("write in the output folder", folder_, errno);
  // Recorded at once, so discard removes the file even if a later step throws.
  staged_.push_back({name, fs::path(pattern)});
  Stream stream(name, fd);
  // mkstemp makes the file private; give it what a plain new file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) {
    // A failed chmod counts as a failed write: later pieces are skipped and end reports it.
    stream.written_ = false;
    stream.error_ = errno;
  }
  return stream;
}

void OutputFolder::Stream::write(std::string_view piece) {
  if (!written_) return;
  written_ = write_all(fd_, piece);
  if (!written_) error_ = errno;
}

void OutputFolder::end(Stream& stream) {
  // The stream's descriptor is reset so its destructor does not close it again.
  const int fd = std::exchange(stream.fd_, -1);
  const bool closed = ::close(fd) == 0;
  // A failed write keeps its own reason; otherwise the close's.
  const int error = stream.written_ ? errno : stream.error_;
  if (!closed || !stream.written_) throw cannot("write the output", path(stream.name_), error);
}

OutputFolder::Stream::Stream(Stream&& other) noexcept
    : name_(std::move(other.name_)),
      fd_(std::exchange(other.fd_, -1)),
      written_(other.written_),
      error_(other.error_) {}

OutputFolder::Stream::~Stream() {
  if (fd_ >= 0) ::close(fd_);
}

void OutputFolder::commit() {
  // Every name is rechecked before any rename, so a refusal leaves all existing files untouched.
  for (const Staged& s : staged_) check(s.name);
  while (!staged_.empty()) {
    const Staged& s = staged_.front();
    if (::rename(s.temp.c_str(), path(s.name).c_str()) != 0)
      throw cannot("create the output", path(s.name), errno);
    // Erased only after its rename, so if a later rename throws, the destructor unlinks only the
    // files not yet renamed.
    staged_.erase(staged_.begin());
  }
  // A committed folder is kept by the destructor's discard.
  created_folder_ = false;
}

void OutputFolder::discard() {
  for (const Staged& s : staged_) ::unlink(s.temp.c_str());
  staged_.clear();
  // rmdir removes the folder only when it is empty.
  if (created_folder_) ::rmdir(folder_.c_str());
  created_folder_ = false;
}

}  // namespace raincorr::apply
