/*
 * Provides test scaffolding: a scratch working folder that removes itself, file helpers, and runs
 * of a program in a child process. Each run takes stdin from /dev/null and captures stdout and
 * stderr in temporary files. start_program forks and execs, and can hold the child at a StartGate
 * until the parent opens it, so several runs are released together. wait_tool then polls for the
 * exit under a deadline, killing the child on timeout, and collects the status, peak memory and
 * captured text. run_tool and run_program do both steps in one call.
 */
#include "tests/support/support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef RAINCORR_EXE
#error "RAINCORR_EXE must name the raincorr executable"
#endif

namespace fs = std::filesystem;

namespace raincorr::testing {

// The process's current folder moves into the new one, so relative paths in a test land there
// until the destructor restores the previous folder.
ScratchDir::ScratchDir() : previous_(fs::current_path()) {
  std::random_device rd;
  for (;;) {
    path_ = fs::temp_directory_path() /
            ("raincorr-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    // create_directory returns false when the name already exists, so another random number is
    // drawn until a fresh folder is made.
    if (fs::create_directory(path_)) break;
  }
  fs::current_path(path_);
}

// Errors go into ec rather than being thrown, as a destructor must not throw; leaving the folder
// first means it is no longer in use when removed.
ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
  fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Checking after the write makes a failure either to open or to write throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::set<std::string> list_files(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) names.insert(e.path().filename().string());
  return names;
}

std::string lines(const std::vector<std::string>& ls) {
  std::string out;
  // Every line gets its own newline, the last included; an empty vector gives an empty string.
  for (const auto& l : ls) out += l + '\n';
  return out;
}

// Children wait by reading the pipe; nothing is ever written, so their read returns end of file
// only once every copy of the write end is closed.
StartGate::StartGate() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  // Runs started meanwhile without the gate must not keep it shut by
  // holding its write end through their exec.
  ::fcntl(read_fd_, F_SETFD, FD_CLOEXEC);
  ::fcntl(write_fd_, F_SETFD, FD_CLOEXEC);
}

StartGate::~StartGate() {
  // Opening before closing the read end releases any child still waiting.
  open();
  ::close(read_fd_);
}

void StartGate::open() {
  if (write_fd_ >= 0) ::close(write_fd_);
  write_fd_ = -1;
}

// Runs in the child after fork: its inherited copy of the write end must be closed first, or its
// own read would never see end of file.
void StartGate::pass() const {
  // The gate is open when no process holds its write end any longer.
  if (write_fd_ >= 0) ::close(write_fd_);
  char c;
  while (::read(read_fd_, &c, 1) > 0) {
  }
  ::close(read_fd_);
}

ToolProcess start_program(const std::string& program, const std::vector<std::string>& args,
                          const fs::path& dir, const StartGate* gate,
                          const std::vector<std::string>& env) {
  // Captures live outside the run folder so that they never show up among
  // the files a run leaves.
  static std::atomic<int> counter{0};
  // The atomic counter gives runs started from several threads distinct capture names.
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(counter++);
  ToolProcess p;
  p.out_path = fs::temp_directory_path() / ("raincorr-test-out-" + tag);
  p.err_path = fs::temp_directory_path() / ("raincorr-test-err-" + tag);
  // Everything the child needs is made before the fork.
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into words, so words must stay alive until the exec, which it does in the child's
  // copy.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // putenv keeps the pointer it is given, so each assignment needs its own writable string that
  // lasts until the exec.
  std::vector<std::string> assignments = env;
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Waiting at the gate comes before anything else, so released children begin their work
    // together.
    if (gate != nullptr) gate->pass();
    // Exit status 127 marks a child that could not enter the folder or could not exec the program.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    for (auto& e : assignments) ::putenv(e.data());
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(p.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(p.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  p.pid = pid;
  return p;
}

ToolProcess start_tool(const std::vector<std::string>& args, const fs::path& dir,
                       const StartGate* gate) {
  return start_program(RAINCORR_EXE, args, dir, gate);
}

ToolRun wait_tool(const ToolProcess& process, int timeout_seconds) {
  const pid_t pid = process.pid;
  ToolRun run;
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  struct rusage usage {};
  for (;;) {
    // With WNOHANG, wait4 returns 0 while the child still runs; once it has exited, it also fills
    // usage with the child's resource use.
    const pid_t r = ::wait4(pid, &wstatus, WNOHANG, &usage);
    if (r == pid) break;
    // On timeout the child is killed and reaped so that no zombie remains; the status is then
    // forced to -1.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      wstatus = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A child ended by a signal, or past the deadline, reports -1; otherwise its exit code is kept.
  run.status = (wstatus != -1 && WIFEXITED(wstatus)) ? WEXITSTATUS(wstatus) : -1;
  run.peak_kib = usage.ru_maxrss;
  run.out = read_file(process.out_path);
  run.err = read_file(process.err_path);
  // Captures are deleted once read, so repeated runs leave nothing in the temporary folder.
  fs::remove(process.out_path);
  fs::remove(process.err_path);
  return run;
}

ToolRun run_tool(const std::vector<std::string>& args, const fs::path& dir, int timeout_seconds) {
  // Without a gate the child starts at once, and this call blocks until it exits or times out.
  return wait_tool(start_tool(args, dir), timeout_seconds);
}

ToolRun run_program(const std::string& program, const std::vector<std::string>& args,
                    const fs::path& dir, const std::vector<std::string>& env, int timeout_seconds) {
  return wait_tool(start_program(program, args, dir, nullptr, env), timeout_seconds);
}

}  // namespace raincorr::testing
