/*
 * Has WriteRunReport build a run's page, then turns its outcome into messages and an exit status.
 */
#include "report_command.h"

#include <cstdio>
#include <vector>

#include "file_io.h"
#include "html_report.h"
#include "run_command.h"

namespace bcpolar::host {

int ExecuteReport(const std::string& runDirectory, const std::string& htmlPath) {
  const std::string target = htmlPath.empty() ? JoinPath(runDirectory, kReportPageName) : htmlPath;
  std::vector<std::string> warnings;
  std::string error;
  if (WriteRunReport(runDirectory, target, &warnings, &error) != 0) {
    std::fprintf(stderr, "bcpolar: %s\n", error.c_str());
    // Warnings gathered before a failure are not printed; the error alone is.
    return kExitUsage;
  }
  // Warnings leave the exit status at success, because the page was written.
  for (const std::string& warning : warnings)
    std::fprintf(stderr, "bcpolar: warning: %s\n", warning.c_str());
  std::printf("Wrote %s (the interactive report; open it in a browser)\n", target.c_str());
  return kExitSuccess;
}

}  // namespace bcpolar::host
