// One step of a pair: a program run in the pair's folder, its console kept
// in a log, and the reason it gives when it fails.
#ifndef RAINCORR_WORKFLOW_STEP_H_
#define RAINCORR_WORKFLOW_STEP_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace raincorr::batch {

struct StepOutcome {
  int exit_status = 0;   // its exit status; 128 + signal when a signal ended
                         // it; 127 when it could not be started
  int signal = 0;        // the signal that ended it, 0 when it exited
  std::string out_tail;  // the end (at most 64 KB) of its standard output
  std::string err_tail;  // and of its standard error
};

// Runs `argv` (argv[0] a path to the program) with `dir` as its working
// folder, standard input empty, and standard output and error both
// appended to the open file `log_fd` in the order they come. Safe to call
// from several threads at once (the program is started with posix_spawn,
// and every descriptor of the batch is closed on exec). A program that
// cannot be started gives status 127 and, in its log and err_tail,
// "<program>: cannot be started: <reason>". Throws BatchError only when the
// log cannot be written or no process can be made.
StepOutcome run_step(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                     int log_fd);

// Stops from outside. Once enable_stop_signals() has run (raincorr-batch
// run calls it once, before its first step), a SIGTERM, SIGINT or SIGHUP
// sent to the process is passed on to every step running then, and to any
// step started after it, which run_step stops at once: each ends as stopped
// from outside, so that no program of the batch outlives the process that
// started it.
void enable_stop_signals();
// The signal that asked the process to stop, or 0.
int stop_signal();

// The reason a failed step gives: the last line with text that it printed
// on standard error; without one, the last such line of its standard
// output, except that a usage text is never taken for a reason: when the
// output holds one (a line beginning "USAGE:"), the line before the last
// such line is the reason (raincorr prints the file it cannot open
// there), or "printed its usage text" when there is none. Leading and
// trailing blanks are dropped and control characters shown as \xNN; empty
// when the step printed nothing.
std::string step_reason(std::string_view out_tail, std::string_view err_tail);

// True for the signals of a program that failed by itself (a segmentation
// fault, an abort, a floating-point or bus error, ...); false for those
// that stop a program from outside (kill, terminate, interrupt, hang-up, a
// time limit), after which the step is to be run again.
bool is_crash_signal(int signal);

// "signal 9 (Killed)".
std::string signal_text(int signal);

}  // namespace raincorr::batch

#endif  // RAINCORR_WORKFLOW_STEP_H_
