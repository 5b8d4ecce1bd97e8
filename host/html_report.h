// The interactive report of a run: report.html, one self-contained page
// (style, script and data inline, no request to any address) that draws the
// scores of a finished run and lets a person explore them.
#ifndef BCPOLAR_HOST_HTML_REPORT_H_
#define BCPOLAR_HOST_HTML_REPORT_H_

#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "env_table.h"

namespace bcpolar::host {

// The file name of the page in an output directory.
constexpr const char* kReportPageName = "report.html";

// The files of a run that the page is made from, by their names in OUTDIR
// ("RESULT.TXT", "rows.csv", "columns.csv", "axes.csv", "env.csv",
// "env_factors.csv", "groups.csv", "names.csv", "VELTA.ERR", "run.json"),
// so that a run can hand over what it is about to write as well as
// `bcpolar report` what a directory holds.
struct ReportSources {
  // The texts by file name. They stay with their owner (a run's result, or
  // `owned` below), so that a large report is never copied.
  std::map<std::string, std::string_view> files;
  std::vector<std::string> notes;  // files that were there but could not be read
  std::deque<std::string> owned;   // the texts read by ReadReportSources
};

// groups.csv: "name" and one column per factor of `env` (the variable
// named `first` leading), one line per sample unit with its level of each.
// Empty when `env` has no factor. With `csvSafe`, names that a spreadsheet
// would take for a formula are quoted as in rows.csv.
std::string FormatGroupsCsv(const EnvTable& env, const std::string& first, bool csvSafe);

// The names ReadReportSources looks for.
const std::vector<std::string>& ReportFileNames();

// Reads the files of ReportFileNames that `runDirectory` holds. A file
// that is there but cannot be read is noted. Returns 0, or 1 with a message
// when the directory does not exist or holds no RESULT.TXT.
int ReadReportSources(const std::string& runDirectory, ReportSources* sources,
                      std::string* error);

// The data of the page as one JSON object, from RESULT.TXT and rows.csv
// (required) and the other sources when present. A source that is there
// but damaged is left out with a warning in the data (and in *warnings).
// Returns 0, or 1 with a message when the sources are no finished run: no
// completed report, no rows.csv, or a run.json whose status is not
// "complete". The tables are made on up to `threads` threads (0: the CPUs
// the process may use).
int FormatReportData(const ReportSources& sources, std::string* json,
                     std::vector<std::string>* warnings, std::string* error, int threads = 0);

// The page: the template of html/ with its style, its script and `json`
// (as FormatReportData gives it) inlined.
std::string RenderReportPage(const std::string& json);

// `bcpolar report`: reads the sources of `runDirectory`, and writes the
// page to `htmlPath` atomically, so that a failed write never leaves a
// partial page. Returns 0, or 1 with a message.
int WriteRunReport(const std::string& runDirectory, const std::string& htmlPath,
                   std::vector<std::string>* warnings, std::string* error);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_HTML_REPORT_H_
