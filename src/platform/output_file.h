// The one place where the module creates and writes files: the result
// file, the graph files, the error file and the read logs all go through
// OutputFile. Tests make the opening or the writing of a named file fail
// through the seam below, so that every failed write runs without a full
// disk or a read-only directory.
#ifndef BCPOLAR_PLATFORM_OUTPUT_FILE_H_
#define BCPOLAR_PLATFORM_OUTPUT_FILE_H_

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace bcpolar {

// A file open for writing in text mode (the platform's line ends). Writes
// are buffered by stdio unless opened unbuffered; a failure is remembered
// and reported by Flush and Close. Closed when destroyed.
class OutputFile {
 public:
  enum class Mode { kReplace, kAppend };

  // Opens `path`; null when it cannot be opened.
  static std::unique_ptr<OutputFile> Open(const char* path, Mode mode = Mode::kReplace,
                                          bool unbuffered = false);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends `data`; false (and failed() from then on) when it was not all
  // written.
  bool Write(std::string_view data);
  // Pushes buffered data to the file; false when any write failed.
  bool Flush();
  // Flushes and closes; false when any write failed or the close did.
  bool Close();
  bool failed() const { return failed_; }

 private:
  OutputFile(std::FILE* file, bool failWrites) : file_(file), failWrites_(failWrites) {}

  std::FILE* file_;
  bool failWrites_;
  bool failed_ = false;
};

namespace output_seam {
// Makes every later Open of a file named `name` (its last path component)
// fail, or every write to it; Reset() turns all of it off.
void FailOpening(const std::string& name);
void FailWriting(const std::string& name);
void Reset();
}  // namespace output_seam

}  // namespace bcpolar

#endif  // BCPOLAR_PLATFORM_OUTPUT_FILE_H_
