#include "worksheet/worksheet_log.h"

#include <charconv>

#include "worksheet/wk1_record.h"

namespace bcpolar {

void LogItem::AppendTo(std::FILE* out) const {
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
      std::fwrite(text_.data(), 1, text_.size(), out);
      return;
  }
  std::fwrite(buffer, 1, static_cast<size_t>(result.ptr - buffer), out);
}

WorksheetLog::~WorksheetLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool WorksheetLog::Open(bool append) {
  file_ = std::fopen(kWorksheetLogFileName, append ? "a" : "w");
  return file_ != nullptr;
}

void WorksheetLog::Line(std::initializer_list<LogItem> items) {
  if (file_ == nullptr) return;
  for (const LogItem& item : items) {
    std::fputc(' ', file_);
    item.AppendTo(file_);
  }
  std::fputc('\n', file_);
}

void WorksheetLog::Finish(int32_t status) {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  if (status == 0) std::remove(kWorksheetLogFileName);
}

}  // namespace bcpolar
