#include "workflow/step.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "textio/linefile.h"
#include "workflow/batch_error.h"
#include "workflow/safe_files.h"

extern char** environ;

namespace raincorr::batch {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTailBytes = 65536;

// The steps running now, for the stop signal's handler: a signal reaches
// the process, not a call, so this one record is the process's own. Slots
// of lock-free atomics keep the handler async-signal-safe.
constexpr std::size_t kSlots = 1024;
std::array<std::atomic<pid_t>, kSlots> running_steps{};
std::atomic<int> stop_requested{0};

extern "C" void pass_on_stop(int signal) {
  stop_requested.store(signal);
  for (auto& slot : running_steps)
    if (const pid_t pid = slot.load(); pid > 0) ::kill(pid, signal);
}

// Holds a running step's pid in a slot while it runs; a step started after
// a stop was asked for is stopped at once.
class RunningStep {
 public:
  explicit RunningStep(pid_t pid) {
    for (auto& slot : running_steps) {
      pid_t free = 0;
      if (slot.compare_exchange_strong(free, pid)) {
        slot_ = &slot;
        break;
      }
    }
    if (const int signal = stop_requested.load(); signal != 0) ::kill(pid, signal);
  }
  ~RunningStep() {
    if (slot_ != nullptr) slot_->store(0);
  }
  RunningStep(const RunningStep&) = delete;
  RunningStep& operator=(const RunningStep&) = delete;

 private:
  std::atomic<pid_t>* slot_ = nullptr;
};

void write_log(int fd, std::string_view text) {
  if (!write_all(fd, text))
    throw BatchError(std::string("cannot write a step's log: ") + std::strerror(errno));
}

void keep_tail(std::string& tail, std::string_view more) {
  tail.append(more);
  if (tail.size() > kTailBytes) tail.erase(0, tail.size() - kTailBytes);
}

std::string_view trimmed(std::string_view line) {
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

// The lines of `text` that hold more than blanks, in order.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (const auto line = trimmed(text.substr(0, end)); !line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Copies what the program prints to the log, in the order it comes, and
// keeps the end of each stream for the reason.
void copy_output(int out_fd, int err_fd, int log_fd, StepOutcome& outcome) {
  std::array<pollfd, 2> fds = {{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  std::array<std::string*, 2> tails = {&outcome.out_tail, &outcome.err_tail};
  char buffer[16384];
  int open = 2;
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw BatchError(std::string("cannot follow a step's output: ") + std::strerror(errno));
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      const std::string_view got(buffer, static_cast<std::size_t>(n));
      write_log(log_fd, got);
      keep_tail(*tails[i], got);
    }
  }
}

struct Pipe {
  Fd read, write;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw BatchError(std::string("cannot make a pipe: ") + std::strerror(errno));
  return {Fd(fds[0]), Fd(fds[1])};
}

// File actions that give the program its folder and its three streams.
class SpawnActions {
 public:
  SpawnActions(const fs::path& dir, int out_fd, int err_fd) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions_, err_fd, 2);
    posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str());
  }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

int wait_for(pid_t pid, StepOutcome& outcome) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw BatchError(std::string("waitpid: ") + std::strerror(errno));
  }
  if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
    return 128 + outcome.signal;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

}  // namespace

StepOutcome run_step(const std::vector<std::string>& argv, const fs::path& dir, int log_fd) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  StepOutcome outcome;
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  pid_t pid = 0;
  int started = 0;
  {
    const SpawnActions actions(dir, out.write.get(), err.write.get());
    started = ::posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), environ);
  }
  // Only the program holds the writing ends now: its exit ends the reads.
  out.write.close();
  err.write.close();
  if (started != 0) {
    const std::string why = argv[0] + ": cannot be started: " + std::strerror(started) + "\n";
    write_log(log_fd, why);
    outcome.err_tail = why;
    outcome.exit_status = 127;
    return outcome;
  }
  const RunningStep running(pid);
  try {
    copy_output(out.read.get(), err.read.get(), log_fd, outcome);
  } catch (...) {
    ::kill(pid, SIGKILL);
    StepOutcome ignored;
    wait_for(pid, ignored);
    throw;
  }
  outcome.exit_status = wait_for(pid, outcome);
  return outcome;
}

void enable_stop_signals() {
  struct sigaction action {};
  action.sa_handler = pass_on_stop;
  sigemptyset(&action.sa_mask);
  // Reads and waits of the steps go on after the handler: they are
  // restarted, and a wait that is not is retried.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int stop_signal() { return stop_requested.load(); }

std::string step_reason(std::string_view out_tail, std::string_view err_tail) {
  if (const auto err = text_lines(err_tail); !err.empty()) return printable(err.back());
  const auto out = text_lines(out_tail);
  auto end = out.end();
  for (auto it = out.begin(); it != out.end(); ++it)
    if (it->starts_with("USAGE:")) end = it;
  if (end == out.begin()) return out.empty() ? "" : "printed its usage text";
  return printable(*(end - 1));
}

bool is_crash_signal(int signal) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT:
    case SIGSYS:
    case SIGTRAP:
      return true;
    default:
      return false;
  }
}

std::string signal_text(int signal) {
  const char* name = ::sigdescr_np(signal);
  return "signal " + std::to_string(signal) +
         (name != nullptr ? " (" + std::string(name) + ")" : "");
}

}  // namespace raincorr::batch
