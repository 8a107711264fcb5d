// Outputs of raincorr-convert: checked against the inputs and against what
// the name already holds, then written whole or not at all.
//
// Rules, for every output name a run is given:
// - a name that is one of the run's inputs, under any name (the same device
//   and inode, also through a hard or symbolic link), is refused;
// - a symbolic link is refused: nothing is ever written through a link that
//   raincorr-convert did not make (give the file the link points to);
// - a folder, a block device, a socket or a read-only file is refused, and
//   so is a file with more than one hard link, which a new file would part
//   from its other names;
// - a FIFO or a character device is written through, never replaced: the
//   whole text is made first and written to it in one go at the end, so a
//   reader sees either nothing or the whole output, unless the writing
//   itself fails (the reader goes away, the device is full), which is then
//   an error naming the output;
// - anything else (a new name, or a plain file of one link) is written to a
//   temporary file beside it (".NAME.XXXXXX", same folder, so the rename
//   stays on one file system), flushed to disk and renamed over the name at
//   the end; a file it replaces keeps its permission bits, a new file gets
//   what the umask gives. A run that stops before the end removes its
//   temporary file and leaves the name as it was.
// Nothing else is created, changed or removed.
#ifndef RAINCORR_CONVERT_OUTPUT_H_
#define RAINCORR_CONVERT_OUTPUT_H_

#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace raincorr::convert {

enum class OutputKind {
  kNew,           // nothing of that name yet
  kReplace,       // a plain file, replaced by the rename
  kWriteThrough,  // a FIFO or a character device
};

// How `path` would be written, after the rules above. Reads only the file
// system's records of `path` and `inputs` (inputs that do not exist are
// skipped: opening them fails later with its own message). Throws
// ConvertFailure naming `path` (and the input it is) on a refusal.
OutputKind check_output(const std::filesystem::path& path,
                        std::span<const std::filesystem::path> inputs);

class AtomicOutput {
 public:
  // Checks `path` (check_output) and, unless it is written through, creates
  // the temporary file beside it. Throws ConvertFailure naming `path` on a
  // refusal or when its folder cannot take the temporary file.
  AtomicOutput(std::filesystem::path path, std::span<const std::filesystem::path> inputs);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // The output's text, held in memory until finish() or commit().
  std::ostream& stream() { return text_; }

  // Writes the text held so far to the temporary file, flushes it to disk
  // and closes it (nothing for a written-through output). Throws
  // ConvertFailure naming the output when the disk refuses it.
  void finish();
  // finish(), then renames the temporary file to the output name (or writes
  // the text through). Checks the name again first, so that a name that
  // became a link or a special file meanwhile is refused, not replaced.
  // Throws ConvertFailure naming the output on any failure.
  void commit();

 private:
  std::filesystem::path path_;
  std::filesystem::path temp_;
  std::vector<std::filesystem::path> inputs_;  // checked again at commit()
  OutputKind kind_;
  std::ostringstream text_;
  int fd_ = -1;  // the temporary file, open until finish()
  bool finished_ = false;
  bool committed_ = false;
};

}  // namespace raincorr::convert

#endif  // RAINCORR_CONVERT_OUTPUT_H_
