// The error file VELTA.ERR: the module's only channel to tell the host that a
// run failed.
#ifndef BCPOLAR_ERRORS_ERROR_REPORT_H_
#define BCPOLAR_ERRORS_ERROR_REPORT_H_

#include <string>
#include <vector>

#include "base/module_types.h"
#include "base/run_context.h"

namespace bcpolar {

// The message lines for one failure: the context's lines (with the " Row:"
// line for contexts 1, 2, 11 and 12 when errorItem is not 0), then the code's
// lines with their number and name lines under the table's conditions.
// Undefined codes and contexts contribute no line. No line ends with '\n'.
std::vector<std::string> ErrorMessageLines(ErrorCode code, ErrorContext context,
                                           int32_t errorItem, const Name8& errorName);

// Hands the lines of this failure to the run's error sink (nothing when
// it has none).
void REPORTERROR(RunContext* run, ErrorCode code, ErrorContext context, int32_t errorItem,
                 const Name8& errorName);

// Shorthand for a report with no number and a blank name.
inline void REPORTERROR(RunContext* run, ErrorCode code, ErrorContext context) {
  REPORTERROR(run, code, context, 0, BlankName());
}

// The module's error sink: each report rewrites VELTA.ERR in the working
// directory, each line ended by a line feed. The file is written even when
// no line results, so it always holds the last report and a stale message
// never survives a later one. When the file cannot be written the report
// is dropped quietly: the module has no other channel to the host.
class ErrorFileSink : public ErrorSink {
 public:
  void Report(const std::vector<std::string>& lines) override;
};

// Keeps the lines of the last report (the engine's error sink).
class LastErrorSink : public ErrorSink {
 public:
  void Report(const std::vector<std::string>& lines) override { lines_ = lines; }
  const std::vector<std::string>& lines() const { return lines_; }
  // The lines joined by line feeds.
  std::string Text() const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace bcpolar

#endif  // BCPOLAR_ERRORS_ERROR_REPORT_H_
