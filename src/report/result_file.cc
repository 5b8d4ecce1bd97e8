#include "report/result_report.h"

namespace bcpolar {

namespace {

// Lines collect in memory and go to the file in chunks of this size, so that
// a large matrix block costs a few big writes instead of one per value.
constexpr size_t kChunkSize = size_t{1} << 20;

}  // namespace

ResultReport::~ResultReport() { Close(); }

bool ResultReport::Open(const char* path) {
  Close();
  failed_ = false;
  buffer_.clear();
  // Text mode: lines end with the platform's line end (CR LF on Windows,
  // where the package's host reads the report). The report does its own
  // buffering; stdio would only copy it again.
  file_ = OutputFile::Open(path, OutputFile::Mode::kReplace, /*unbuffered=*/true);
  if (file_ == nullptr) return false;
  buffer_.reserve(kChunkSize + 4096);
  return true;
}

void ResultReport::OpenText(std::string* text) {
  Close();
  failed_ = false;
  buffer_.clear();
  text->clear();
  text_ = text;
}

bool ResultReport::Close() {
  if (text_ != nullptr) {
    WriteOut();
    text_ = nullptr;
    return true;
  }
  if (file_ == nullptr) return !failed_;
  Flush();
  if (!file_->Close()) failed_ = true;
  file_.reset();
  buffer_.clear();
  return !failed_;
}

void ResultReport::WriteLine(std::string_view line) {
  if (!is_open() || failed_) return;
  buffer_.append(line);
  buffer_.push_back('\n');
  WriteOutIfFull();
}

void ResultReport::WriteLines(std::string_view lines) {
  if (!is_open() || failed_) return;
  buffer_.append(lines);
  WriteOutIfFull();
}

bool ResultReport::Flush() {
  if (text_ != nullptr) {
    WriteOut();
    return true;
  }
  if (file_ != nullptr && !failed_) {
    WriteOut();
    if (!failed_ && !file_->Flush()) failed_ = true;
  }
  return !failed_;
}

void ResultReport::WriteOutIfFull() {
  if (buffer_.size() >= kChunkSize) WriteOut();
}

void ResultReport::WriteOut() {
  if (text_ != nullptr) {
    text_->append(buffer_);
    buffer_.clear();
    return;
  }
  if (!buffer_.empty() && !file_->Write(buffer_)) failed_ = true;
  buffer_.clear();
}

}  // namespace bcpolar
