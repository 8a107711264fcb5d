// apply_floor: the file traffic of one raincorr-apply run and nothing else.
//
//   apply_floor OUT_BYTES OUT_FILE INPUT...
//
// Reads every INPUT whole, as a run reads its station, model and
// application files, and writes OUT_BYTES bytes (copied from the inputs,
// over and over) to OUT_FILE, as a run writes corrected.csv and fit.json:
// no parsing and no arithmetic. The time of this program is the floor that
// bench/apply_bench.sh measures raincorr-apply against; a run cannot be
// faster than moving its own bytes.
//
// Uses only POSIX calls on whole-file buffers. Prints nothing on success;
// on any failure prints a line on standard error and exits with status 2.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "apply_floor: %s\n", what.c_str());
  std::exit(2);
}

std::vector<char> read_file(const char* path) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) fail(std::string("cannot open ") + path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(std::string("cannot stat ") + path);
  std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n <= 0) fail(std::string("cannot read ") + path);
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) fail("usage: apply_floor OUT_BYTES OUT_FILE INPUT...");
  const auto out_bytes = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
  std::vector<char> source;
  for (int i = 3; i < argc; ++i) {
    const std::vector<char> bytes = read_file(argv[i]);
    source.insert(source.end(), bytes.begin(), bytes.end());
  }
  if (source.empty()) fail("the inputs are empty");
  auto out = std::make_unique_for_overwrite<char[]>(out_bytes);
  for (std::size_t i = 0; i < out_bytes; i += source.size()) {
    const std::size_t n = std::min(source.size(), out_bytes - i);
    std::copy(source.data(), source.data() + n, out.get() + i);
  }
  const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail(std::string("cannot create ") + argv[2]);
  std::size_t put = 0;
  while (put < out_bytes) {
    const ssize_t n = ::write(fd, out.get() + put, out_bytes - put);
    if (n <= 0) fail(std::string("cannot write ") + argv[2]);
    put += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) fail(std::string("cannot close ") + argv[2]);
  return 0;
}
