// The report's outputs (page, CSV, summary): checked before anything is
// read, written whole or not at all.
//
// The rules, for every output name:
// - It never names an input, a file of the run or the log, nor another
//   output: files are compared by identity (device and inode), so a hard
//   link or a symbolic link to one of them is the same file.
// - A symbolic link is refused: the report neither writes through a link it
//   did not make nor replaces one.
// - A FIFO or a character device (/dev/null) is written through: opened as
//   it is and written, never replaced. A folder, a block device or a socket
//   is refused.
// - An existing regular file that is read-only is refused: one the caller
//   may not write, or one without any write permission (so also for root,
//   whom the system would let write it).
// - A regular output is written to a temporary file in its own folder
//   (".NAME.XXXXXX", with the permissions of the file it replaces, or those
//   of a new file) and renamed over NAME only once every output has been
//   written in full. A failure removes the temporary files and leaves every
//   output as it was before, an earlier file of the same name included.
//   What a FIFO or a device has already received cannot be taken back, so
//   they are written just before the renames.
// - Nothing else is created, changed or removed.
#ifndef RAINCORR_REPORT_OUTPUT_FILES_H_
#define RAINCORR_REPORT_OUTPUT_FILES_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace raincorr::report {

enum class OutputKind {
  kNew,           // no file of that name yet
  kReplace,       // a regular file, replaced by a rename
  kWriteThrough,  // a FIFO or a character device
};

struct CheckedOutput {
  std::string path;
  OutputKind kind = OutputKind::kNew;
  mode_t mode = 0;  // permission bits of the file written (kNew, kReplace)
};

// Checks `outputs` (empty names are left out) against the rules above and
// against `kept`, the names of the inputs, the run's files and the log
// (which need not exist). Reads only file metadata; writes nothing.
// Throws RunStop on standard error: status 1 for an output that names a
// kept file or another output, a symbolic link, a folder, a block device or
// a socket; status 2 for one that cannot be written (its folder is missing
// or not writable, the file is read-only).
std::vector<CheckedOutput> check_outputs(const std::vector<std::string>& outputs,
                                         const std::vector<std::string>& kept);

// The texts of checked outputs, each regular one written in full to its
// temporary file; commit() puts them in place. Destroyed without a
// successful commit(), it removes its temporary files and nothing else has
// changed.
class StagedOutputs {
 public:
  // Writes texts[i] (for outputs[i]) to the temporary files. Throws RunStop
  // (status 2, naming the output and the system's reason) when one cannot
  // be created or written in full; the ones made are removed.
  StagedOutputs(std::vector<CheckedOutput> outputs, const std::vector<std::string>& texts);
  ~StagedOutputs();
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;

  // Writes the FIFOs and devices, then renames every temporary file over
  // its output. Throws RunStop (status 2, naming the output and the
  // system's reason) when a write or a rename fails; the outputs renamed
  // before it are then put back as they were (a replaced file by a second
  // name it is given meanwhile, where the file system has hard links), and
  // no temporary file is left.
  void commit();

 private:
  void rename_all();
  void remove_temporaries();

  std::vector<CheckedOutput> outputs_;
  std::vector<std::string> through_;  // per output: the text of one written through
  std::vector<std::string> temps_;    // per output: its temporary file, while there is one
};

}  // namespace raincorr::report

#endif  // RAINCORR_REPORT_OUTPUT_FILES_H_
