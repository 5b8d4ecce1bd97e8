// STUB
#include "report/result_report.h"

namespace bcpolar {
ResultReport::~ResultReport() { Close(); }
bool ResultReport::Open(const char* path) {
  file_ = std::fopen(path, "w");
  return file_ != nullptr;
}
// Closing twice does no harm: the pointer is cleared after fclose, so a later call, or the
// destructor's, finds nothing to do and returns true.
bool ResultReport::Close() {
  if (file_ == nullptr) return true;
  // fclose writes out what stdio still buffers, so a full disk may show only here.
  bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok;
}
void ResultReport::WriteLine(std::string_view line) {
  if (file_ == nullptr || failed_) return;
  // The length is passed because a string_view need not end in a null byte. After a short write
  // the line feed is not tried, and failed_ makes later lines drop.
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fputc('\n', file_) == EOF)
    failed_ = true;
}
bool ResultReport::Flush() {
  if (file_ != nullptr && !failed_ && std::fflush(file_) != 0) failed_ = true;
  return !failed_;
}
void WriteReportHeader(ResultReport*, const ReportHeaderInput&) {}
void DATELINE(ResultReport*, const RunOptions&) {}
void WriteDistanceMatrixBlock(ResultReport*, const std::array<char, 80>&, const Name8*, int32_t,
                              const float*) {}
void AXISREPORT(ResultReport*, const RunOptions&, const OrdinationState&, int32_t, const Name8*,
                int32_t, const float*, const float*, int32_t) {}
void WriteAllInformationLine(ResultReport*) {}
void WriteColumnScoreLines(ResultReport*, int32_t, int32_t, const Name8&) {}
void WriteClosingLine(ResultReport*, int32_t) {}
int32_t WRITEGRAPH(const char*, const std::array<char, 80>&, int32_t, int32_t, const float*,
                   const Name8*) {
  return 0;
}
}  // namespace bcpolar
