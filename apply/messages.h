// How raincorr-apply words its refusals: one line on standard error that
// starts with the program's name, and the exit status of the program's
// rules (1 a bad command line or a calibration that cannot be made, 2 bad or
// missing input or output).
#ifndef RAINCORR_APPLY_MESSAGES_H_
#define RAINCORR_APPLY_MESSAGES_H_

#include <string>
#include <string_view>
#include <utility>

#include "textio/run_stop.h"

namespace raincorr::apply {

inline constexpr std::string_view kProgram = "raincorr-apply";

// "raincorr-apply: <what>" and a line end, on standard error.
inline RunStop refusal(std::string_view what, int status) {
  std::string m(kProgram);
  m += ": ";
  m += what;
  m += '\n';
  return RunStop{std::move(m), true, status};
}

// `name` in double quotes, non-printable bytes shown as \xNN.
inline std::string in_quotes(std::string_view name) { return shown_text(name); }

}  // namespace raincorr::apply

#endif  // RAINCORR_APPLY_MESSAGES_H_
