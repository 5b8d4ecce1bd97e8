// RESULT.TXT, the report of a run, and the graph files.
#ifndef BCPOLAR_REPORT_RESULT_REPORT_H_
#define BCPOLAR_REPORT_RESULT_REPORT_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/error_codes.h"
#include "options/options.h"
#include "base/ordination_state.h"
#include "base/module_types.h"
#include "base/run_context.h"
#include "platform/output_file.h"

namespace bcpolar {

// The result file, written strictly forward line by line. A failed write
// is remembered: failed() turns true and later writes are dropped, so that
// the caller can end the run with context 16, code -4.
class ResultReport {
 public:
  ResultReport() = default;
  ResultReport(const ResultReport&) = delete;
  ResultReport& operator=(const ResultReport&) = delete;
  ~ResultReport();

  // Creates or truncates `path`. Returns false when it cannot be opened.
  bool Open(const char* path);
  // Writes into *text (cleared first) instead of a file; never fails.
  void OpenText(std::string* text);
  // Flushes and closes; returns false when the data did not reach the file.
  bool Close();
  bool is_open() const { return file_ != nullptr || text_ != nullptr; }

  // Writes `line` and a line feed.
  void WriteLine(std::string_view line);
  // Writes `lines`, text made of whole lines each already ended by a line
  // feed (the bulk path of the matrix blocks).
  void WriteLines(std::string_view lines);
  bool failed() const { return failed_; }
  // Pushes buffered lines to the file; returns false (and sets failed())
  // when they could not be written. The driver calls it after each block.
  bool Flush();

 private:
  // Writes the buffer out when it has grown past one chunk.
  void WriteOutIfFull();
  // Hands the whole buffer to the file; sets failed_ on a short write.
  void WriteOut();

  std::unique_ptr<OutputFile> file_;
  std::string* text_ = nullptr;
  bool failed_ = false;
  std::string buffer_;
};


// What the header blocks print.
struct ReportHeaderInput {
  const RunOptions* options;
  Name8 AROWS, ACOLS;
  int32_t rowCount, columnCount;
  ClockTime time;  // of the date line
  // Shown as the distance measure in place of the measure's name (a
  // precomputed matrix); null for the measure of the options.
  const char* measureText = nullptr;
};

// The name of distance measure `measure` (1..8) as the report shows it;
// "" for any other code.
const char* DistanceMeasureText(int32_t measure);

// The head of the report: banner, version and date lines, title, the
// "Ordination of" line, the options and the output options.
void WriteReportHeader(ResultReport* report, const ReportHeaderInput& input);

// The version line and the date line of `time`.
void DATELINE(ResultReport* report, const RunOptions& options, const ClockTime& time);

// The local time from the system clock.
ClockTime ReadSystemClock();

// The date line: day, month abbreviation, year, hour, minute.
std::string FormatDateLine(const ClockTime& time);

// The distance matrix (n x n row-major) under `title`.
void WriteDistanceMatrixBlock(ResultReport* report, const std::array<char, 80>& title,
                              const Name8* rowNames, int32_t n, const float* distances);

// The rows of a printed matrix (the distances or the residuals): for each
// row i = 1..n its name on a line of its own, then d(i,1) .. d(i,i) of the
// n x n row-major `matrix` in 6(Ew.d 1X).
void WriteMatrixRows(ResultReport* report, const Name8* rowNames, int32_t n, const float* matrix,
                     int width, int decimals);

// The section of axis `axis`: title, endpoints, the original sum of
// squares (axis 1), the endpoint statistics of `methodInForce` (the method
// used for this axis), the percents, the scores and, when asked for, the
// residual matrix.
void AXISREPORT(ResultReport* report, const RunOptions& options, const OrdinationState& state,
                int32_t methodInForce, const Name8* rowNames, int32_t n, const float* axisScores,
                const float* distances, int32_t axis);

// An empty line and " All of the possible information has been extracted."
void WriteAllInformationLine(ResultReport* report);
// The two lines that announce the column scores.
void WriteColumnScoreLines(ResultReport* report, int32_t numberOfAxes, int32_t columnCount,
                           const Name8& ACOLS);
// The closing line with the number of axes extracted.
void WriteClosingLine(ResultReport* report, int32_t axesExtracted);

// The text of a graph file: title, item count, one line per item with its
// name and its scores on the first min(axisCount, 6) axes in F12.5, each
// line ended by a line feed. `scores` is itemCount x axisCount
// column-major: (i, k) at (k-1)*itemCount + (i-1).
std::string FormatGraphFile(const std::array<char, 80>& title, int32_t axisCount,
                            int32_t itemCount, const float* scores, const Name8* names);

// Writes the text of a graph file to `fileName` (replaced whole). Returns 0;
// -6 when the file cannot be opened (reported, nothing written); 13 when
// the text cannot be written (reported as context 13, code 0).
int32_t WriteGraphFile(RunContext* run, const char* fileName, const std::string& text);

// FormatGraphFile, then WriteGraphFile.
int32_t WRITEGRAPH(RunContext* run, const char* fileName, const std::array<char, 80>& title,
                   int32_t axisCount, int32_t itemCount, const float* scores, const Name8* names);

}  // namespace bcpolar

#endif  // BCPOLAR_REPORT_RESULT_REPORT_H_
