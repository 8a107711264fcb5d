// The files raincorr-apply writes, all in one output folder, which appear
// whole or not at all.
//
// Each output is written to a temporary file in the folder itself
// (".<name>.XXXXXX", so that the rename stays on one file system) and
// renamed over its name only when every output has been written: a run
// that stops leaves no output and no temporary file, and a file that was
// there before keeps its content. A folder that does not exist is created
// (its parent must exist) when the outputs are written, and removed again
// if writing them fails.
//
// An output name is refused (RunStop, standard error, status 2) when it is
// a symbolic link, a directory, a FIFO, a device or a socket (never
// replaced, never written through), when it is a read-only file, and when
// it is one of the run's inputs (the same file, whatever the path or link
// that names it). Nothing outside the folder is created, written, linked
// or deleted.
#ifndef RAINCORR_APPLY_OUTPUT_FOLDER_H_
#define RAINCORR_APPLY_OUTPUT_FOLDER_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace raincorr::apply {

class OutputFolder {
 public:
  // `inputs`: the paths of every file the run reads, for the check that no
  // output is one of them (a path that does not name a file is passed
  // over).
  OutputFolder(std::filesystem::path folder, const std::vector<std::string>& inputs);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // Refuses `name` now if it could not be written (see above), so that a
  // run learns it before its work. Changes nothing.
  void check(const std::string& name) const;

  // Writes `content` to a temporary file for `name`, creating the folder
  // first if needed. Throws RunStop (status 2) when the folder or the file
  // cannot be made or written.
  void stage(const std::string& name, std::string_view content);

  // An output staged piece by piece: begun on the run's thread (its name
  // checked, the folder made, its temporary file created and staged in
  // turn), written from any one thread, and ended on the run's thread. The
  // file is closed when the stream ends or is destroyed.
  class Stream {
   public:
    Stream(Stream&& other) noexcept;
    Stream& operator=(Stream&&) = delete;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream();
    // Appends `piece`. After a piece that cannot be written nothing more
    // is written, and end() reports it.
    void write(std::string_view piece);

   private:
    friend class OutputFolder;
    Stream(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
    std::string name_;
    int fd_ = -1;
    bool written_ = true;
    int error_ = 0;
  };
  // Begins `name` as stage() does. Throws RunStop (status 2) when the folder
  // or the file cannot be made.
  Stream begin(const std::string& name);
  // Closes `stream`. Throws RunStop (status 2) as stage() does when the
  // file could not be written.
  void end(Stream& stream);

  // Checks every staged name again and renames each temporary file over
  // its name. Throws RunStop (status 2) on a refusal or a failed rename;
  // what was not yet renamed is removed.
  void commit();

  // The path of output `name`, for messages.
  std::filesystem::path path(const std::string& name) const { return folder_ / name; }

 private:
  struct Staged {
    std::string name;
    std::filesystem::path temp;
  };
  struct FileId {
    unsigned long long device = 0;
    unsigned long long inode = 0;
  };

  void discard();

  std::filesystem::path folder_;
  std::vector<FileId> inputs_;
  std::vector<Staged> staged_;
  bool created_folder_ = false;
};

}  // namespace raincorr::apply

#endif  // RAINCORR_APPLY_OUTPUT_FOLDER_H_
