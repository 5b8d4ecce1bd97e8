// READTMP.LOG, the diagnostic log of the worksheet readers: free-form lines,
// kept only when a read fails.
#ifndef BCPOLAR_WORKSHEET_WORKSHEET_LOG_H_
#define BCPOLAR_WORKSHEET_WORKSHEET_LOG_H_

#include <memory>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "base/module_types.h"
#include "platform/output_file.h"

namespace bcpolar {

// One item of a log line: an integer, a real or a text.
class LogItem {
 public:
  LogItem(int value) : kind_(kInteger), integer_(value) {}  // NOLINT
  LogItem(double value) : kind_(kReal), real_(value) {}     // NOLINT
  LogItem(std::string_view text) : kind_(kText), text_(text) {}  // NOLINT
  LogItem(const char* text) : kind_(kText), text_(text) {}       // NOLINT
  LogItem(const Name8& name) : kind_(kText), text_(name.data(), name.size()) {}  // NOLINT

  // Writes the item's free-form text to `out`.
  void AppendTo(std::string* out) const;

 private:
  enum Kind { kInteger, kReal, kText };
  Kind kind_;
  int64_t integer_ = 0;
  double real_ = 0.0;
  std::string_view text_;
};

class WorksheetLog {
 public:
  WorksheetLog() = default;
  WorksheetLog(const WorksheetLog&) = delete;
  WorksheetLog& operator=(const WorksheetLog&) = delete;
  ~WorksheetLog();

  // Opens READTMP.LOG in the working directory, replacing its content or,
  // with `append`, adding to it (creating it when missing). False when the
  // file cannot be opened.
  bool Open(bool append);

  // Writes one line: a blank, then the items separated by single blanks;
  // integers in plain decimal, reals in the shortest form that reads back to
  // the same double, texts as they stand. A failed write is not reported:
  // the log is a diagnostic only.
  void Line(std::initializer_list<LogItem> items);

  // Closes the log; deletes it when `status` is 0, keeps it otherwise.
  void Finish(int32_t status);

 private:
  std::unique_ptr<OutputFile> file_;
};

}  // namespace bcpolar

#endif  // BCPOLAR_WORKSHEET_WORKSHEET_LOG_H_
