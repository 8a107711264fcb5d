// How raincorr-report words its refusals: one place for the program's
// prefix, quoted names and the system's reasons.
//
// Pure functions, except that open_failure() reads file metadata (and may
// open the file for reading, to learn why it cannot be). Nothing here
// prints or throws.
#ifndef RAINCORR_REPORT_MESSAGES_H_
#define RAINCORR_REPORT_MESSAGES_H_

#include <string>
#include <string_view>

#include "textio/run_stop.h"

namespace raincorr::report {

// The message start for every refusal of the report.
inline constexpr const char* kProgram = "raincorr-report: ";

// A refusal on standard error: kProgram, `text` and a line end.
RunStop refusal(std::string_view text, int status);

// A file name in double quotes, with control characters (a line feed, a
// NUL, an escape) written as \xNN so that a message stays one readable
// line; other bytes, UTF-8 letters among them, are kept.
std::string in_quotes(std::string_view name);

// The system's words for the error number `error` ("No such file or
// directory").
std::string system_reason(int error);

// Why the file `path` could not be opened for reading as a regular file:
// the system's reason, "it is a folder" or "it is not a regular file"
// ("it cannot be read" when it opens now).
std::string open_failure(const std::string& path);

}  // namespace raincorr::report

#endif  // RAINCORR_REPORT_MESSAGES_H_
