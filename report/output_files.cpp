#include "report/output_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "report/messages.h"
#include "textio/linefile.h"

namespace raincorr::report {
namespace {

namespace fs = std::filesystem;

struct Identity {
  dev_t dev;
  ino_t ino;
  friend bool operator==(const Identity&, const Identity&) = default;
};

// The file a name reaches, through links; nullopt when there is none.
std::optional<Identity> identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

// An absolute name with the links of its folders resolved, for names of
// files that need not exist yet.
std::string full_name(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  const fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal().string() : canonical.string();
}

// Whether two names reach one file; names of files that are not there yet
// compare by their full names.
bool same_target(const std::string& a, const std::string& b) {
  const auto ia = identity(a);
  const auto ib = identity(b);
  if (ia && ib) return *ia == *ib;
  return !ia && !ib && full_name(a) == full_name(b);
}

std::string folder_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

RunStop cannot_write(const std::string& path, const std::string& why) {
  return refusal("cannot write " + in_quotes(path) + ": " + why, 2);
}

// The folder must take a new file (the temporary one) and a rename.
void check_folder(const std::string& path) {
  const std::string folder = folder_of(path);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    throw cannot_write(path, "folder " + in_quotes(folder) + ": " + system_reason(errno));
  }
  if (!S_ISDIR(st.st_mode)) throw cannot_write(path, in_quotes(folder) + " is not a folder");
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    throw cannot_write(path, "folder " + in_quotes(folder) + ": " + system_reason(errno));
  }
}

// Root may write any file, so a file that grants nobody writing counts as
// read-only too: its owner marked it so.
bool read_only(const std::string& path, const struct stat& st) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

CheckedOutput check_one(const std::string& path, const std::vector<std::string>& kept) {
  for (const auto& file : kept) {
    if (same_target(path, file)) {
      throw refusal(in_quotes(path) + " is a file of the run; give the report another name", 1);
    }
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) throw cannot_write(path, system_reason(errno));
    check_folder(path);
    return {path, OutputKind::kNew, new_file_mode()};
  }
  if (S_ISLNK(st.st_mode)) {
    throw refusal(in_quotes(path) +
                      " is a symbolic link; the report does not write through links: give the "
                      "name of the file itself, or a new name",
                  1);
  }
  if (S_ISDIR(st.st_mode)) throw refusal(in_quotes(path) + " is a folder; give a file name", 1);
  if (S_ISREG(st.st_mode)) {
    if (read_only(path, st)) {
      throw cannot_write(path, "the file is read-only; make it writable or give another name");
    }
    check_folder(path);
    return {path, OutputKind::kReplace, static_cast<mode_t>(st.st_mode & 0777)};
  }
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
    if (::access(path.c_str(), W_OK) != 0) throw cannot_write(path, system_reason(errno));
    return {path, OutputKind::kWriteThrough, 0};
  }
  throw refusal(in_quotes(path) + " is a block device or a socket; give a file name", 1);
}

// A new file ".NAME.XXXXXX" beside `path`, holding `text` on disk.
std::string write_temporary(const CheckedOutput& out, std::string_view text) {
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on "." + string.
  std::string hidden(1, '.');
  hidden.append(fs::path(out.path).filename().string()).append(".XXXXXX");
  std::string name = (fs::path(folder_of(out.path)) / hidden).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw cannot_write(out.path, system_reason(errno));
  const bool ok = write_all(fd, text) && ::fsync(fd) == 0 && ::fchmod(fd, out.mode) == 0;
  const int error = errno;
  if (::close(fd) != 0 || !ok) {
    ::unlink(name.c_str());
    throw cannot_write(out.path, system_reason(ok ? errno : error));
  }
  return name;
}

void write_through(const CheckedOutput& out, std::string_view text) {
  // No O_CREAT and no link followed: only the special file that was checked.
  const int fd = ::open(out.path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw cannot_write(out.path, system_reason(errno));
  struct stat st {};
  const bool special = ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
  const bool ok = special && write_all(fd, text);
  const int error = errno;
  ::close(fd);
  if (!special) throw cannot_write(out.path, "it is no longer a FIFO or a device");
  if (!ok) throw cannot_write(out.path, system_reason(error));
}

}  // namespace

std::vector<CheckedOutput> check_outputs(const std::vector<std::string>& outputs,
                                         const std::vector<std::string>& kept) {
  std::vector<CheckedOutput> checked;
  for (const auto& path : outputs) {
    if (path.empty()) continue;
    for (const auto& earlier : checked) {
      if (same_target(path, earlier.path)) {
        throw refusal(in_quotes(earlier.path) + " and " + in_quotes(path) +
                          " name the same file; give each output its own name",
                      1);
      }
    }
    checked.push_back(check_one(path, kept));
  }
  return checked;
}

StagedOutputs::StagedOutputs(std::vector<CheckedOutput> outputs,
                             const std::vector<std::string>& texts)
    : outputs_(std::move(outputs)), through_(outputs_.size()), temps_(outputs_.size()) {
  try {
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
      if (outputs_[i].kind == OutputKind::kWriteThrough) {
        through_[i] = texts[i];
      } else {
        temps_[i] = write_temporary(outputs_[i], texts[i]);
      }
    }
  } catch (...) {
    remove_temporaries();
    throw;
  }
}

StagedOutputs::~StagedOutputs() { remove_temporaries(); }

void StagedOutputs::remove_temporaries() {
  for (auto& temp : temps_) {
    if (!temp.empty()) ::unlink(temp.c_str());
    temp.clear();
  }
}

void StagedOutputs::commit() {
  try {
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
      if (outputs_[i].kind == OutputKind::kWriteThrough) write_through(outputs_[i], through_[i]);
    }
    rename_all();
  } catch (...) {
    remove_temporaries();
    throw;
  }
}

void StagedOutputs::rename_all() {
  // A file about to be replaced keeps a second name until every rename has
  // succeeded, so that a failed rename can put the earlier ones back.
  std::vector<std::string> backups(outputs_.size());
  const auto drop_backups = [&] {
    for (const auto& backup : backups) {
      if (!backup.empty()) ::unlink(backup.c_str());
    }
  };
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    if (temps_[i].empty()) continue;
    const std::string& path = outputs_[i].path;
    if (outputs_[i].kind == OutputKind::kReplace) {
      const std::string backup = temps_[i] + ".old";
      if (::link(path.c_str(), backup.c_str()) == 0) backups[i] = backup;
    }
    if (::rename(temps_[i].c_str(), path.c_str()) == 0) continue;
    const int error = errno;
    for (std::size_t k = 0; k < i; ++k) {
      if (temps_[k].empty()) continue;
      if (!backups[k].empty()) {
        if (::rename(backups[k].c_str(), outputs_[k].path.c_str()) == 0) backups[k].clear();
      } else if (outputs_[k].kind == OutputKind::kNew) {
        ::unlink(outputs_[k].path.c_str());
      }
      temps_[k].clear();  // renamed away: nothing left to remove
    }
    drop_backups();
    throw cannot_write(path, system_reason(error));
  }
  drop_backups();
  for (auto& temp : temps_) temp.clear();
}

}  // namespace raincorr::report
