// raincorr-report: run in a raincorr run's folder with the run's
// arguments, or given the output folder of a raincorr-apply run with
// --apply; writes one HTML page that shows what the correction did.
//
// main only parses the options and hands over to make_report() or
// make_apply_report(); the one failure type becomes a message on standard
// error and an exit status.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "report/apply_report.h"
#include "report/report.h"
#include "textio/run_stop.h"

int main(int argc, char** argv) {
  raincorr::report::ReportOptions options;
  raincorr::report::ApplyReportOptions apply;
  options.version = apply.version = RAINCORR_VERSION;
  CLI::App app{
      "Writes one self-contained HTML page that shows what a raincorr run did: verdict, monthly "
      "climatology, wet-day frequency, Q-Q panels, heavy days, statistics and, with --log, the "
      "truncation audit. Run it in the run's folder with the run's arguments. With --apply DIR, "
      "the page of a raincorr-apply run: the out-of-sample verdict of a cross-validation or the "
      "change signal of a scenario, the indices and the calibration.",
      "raincorr-report"};
  app.footer(
      "Exit status: 0 the page was written; 1 a bad command line, or an output that names a file "
      "of the run, another output, a link or a folder; 2 a missing, changed or mismatched file of "
      "the run, a log of another run or a cut log (run raincorr first with the same arguments), "
      "a raincorr-apply folder that is incomplete, damaged or not of one run, or an output that "
      "cannot be written. Outputs appear whole or not at all.");
  app.set_version_flag("--version", "raincorr-report " RAINCORR_VERSION);
  auto* arguments =
      app.add_option("arguments", options.args,
                     "the nine arguments of the run, as given to raincorr (the last two may be "
                     "left out as there)")
          ->expected(7, 9)
          ->type_name("file1 file2 year1 year2 DOY1 DOY2 thresh [emp_gamma [formt]]");
  auto* apply_dir =
      app.add_option("--apply", apply.dir,
                     "the output folder of a raincorr-apply run, in place of a raincorr run's "
                     "arguments")
          ->excludes(arguments);
  app.add_option("--log", options.log, "the run's console log (raincorr ... | tee RUN.LOG)")
      ->excludes(apply_dir);
  app.add_option("-o,--output", options.output,
                 "the page to write (default <gcm stem>_report.html; with --apply, "
                 "DIR/report.html)");
  app.add_option("--csv", options.csv,
                 "also write the days as date,station,gcm_raw,gcm_corrected (with --apply: the "
                 "change signal of a scenario)");
  app.add_option("--summary", options.summary, "also write the verdict figures as key=value lines");
  try {
    app.parse(argc, argv);
    if (options.args.empty() && apply.dir.empty())
      throw CLI::RequiredError("the run's arguments or --apply DIR");
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : 1;
  }
  // A FIFO whose reader has gone then fails the write with a message
  // instead of killing the program.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const std::string made_at =
        raincorr::report::report_time(std::getenv("SOURCE_DATE_EPOCH"), std::time(nullptr));
    if (apply.dir.empty()) {
      raincorr::report::make_report(options, made_at);
    } else {
      apply.output = options.output;
      apply.csv = options.csv;
      apply.summary = options.summary;
      raincorr::report::make_apply_report(apply, made_at);
    }
    return 0;
  } catch (const raincorr::RunStop& stop) {
    std::cerr << stop.message << std::flush;
    return stop.status;
  } catch (const std::exception& e) {
    std::cerr << "raincorr-report: " << e.what() << '\n';
    return 2;
  }
}
