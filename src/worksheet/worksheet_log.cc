/*
 * Builds each log line in memory and passes it to the file in one write. Open comes first: while
 * no file is held, Line and Finish return at once, so callers need no check of their own.
 */
#include "worksheet/worksheet_log.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "worksheet/wk1_record.h"

namespace bcpolar {

void LogItem::AppendTo(std::string* out) const {
  // The longest int64_t takes 20 characters and the longest shortest-form double 24, so to_chars
  // cannot run out of room.
  char buffer[40];
  std::to_chars_result result{buffer, std::errc()};
  switch (kind_) {
    case kInteger:
      result = std::to_chars(buffer, buffer + sizeof buffer, integer_);
      break;
    case kReal:
      // Shortest round-trip form: the logged value identifies the double.
      result = std::to_chars(buffer, buffer + sizeof buffer, real_);
      break;
    case kText:
      out->append(text_);
      return;
  }
  out->append(buffer, static_cast<size_t>(result.ptr - buffer));
}

WorksheetLog::~WorksheetLog() = default;

bool WorksheetLog::Open(bool append) {
  file_ = OutputFile::Open(kWorksheetLogFileName,
                           append ? OutputFile::Mode::kAppend : OutputFile::Mode::kReplace);
  return file_ != nullptr;
}

void WorksheetLog::Line(std::initializer_list<LogItem> items) {
  if (file_ == nullptr) return;
  std::string line;
  for (const LogItem& item : items) {
    line.push_back(' ');
    item.AppendTo(&line);
  }
  line.push_back('\n');
  file_->Write(line);
}

void WorksheetLog::Finish(int32_t status) {
  if (file_ == nullptr) return;
  file_->Close();
  // Dropping the file turns later Line and Finish calls into no-ops.
  file_.reset();
  if (status == 0) std::remove(kWorksheetLogFileName);
}

}  // namespace bcpolar
