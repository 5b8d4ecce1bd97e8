// `bcpolar report`: rebuilds the interactive report page of a finished run.
#ifndef BCPOLAR_HOST_REPORT_COMMAND_H_
#define BCPOLAR_HOST_REPORT_COMMAND_H_

#include <string>

namespace bcpolar::host {

// Writes the report page of the run in `runDirectory` to `htmlPath`
// (report.html in the run directory when empty). Prints what it wrote on
// stdout and faults on stderr. Returns the program's exit status: 0, or 2
// when the directory holds no finished run or the page cannot be written.
int ExecuteReport(const std::string& runDirectory, const std::string& htmlPath);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_REPORT_COMMAND_H_
