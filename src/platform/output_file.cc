/*
 * Writes files through stdio and remembers the first failure: once failed_ is set, Write takes no
 * more data, and Flush and Close return false. A seam shared by the whole process, guarded by its
 * mutex, holds file names that are to fail. Open looks a name up once and copies the verdict on
 * writes into the object, so later changes to the seam do not reach an open file. The destructor
 * also closes but drops the result, so a caller who needs it must call Close.
 */
#include "platform/output_file.h"

#include <mutex>
#include <set>

namespace bcpolar {
namespace {

// A test seam, not run state: tests arm it around a run.
struct Seam {
  std::mutex mutex;
  std::set<std::string> failOpening;
  std::set<std::string> failWriting;
};

Seam& TheSeam() {
  static Seam seam;
  return seam;
}

std::string LastComponent(const char* path) {
  const std::string text = path;
  const size_t slash = text.find_last_of("/\\");
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::Open(const char* path, Mode mode, bool unbuffered) {
  bool failOpen = false, failWrites = false;
  {
    Seam& seam = TheSeam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    if (!seam.failOpening.empty() || !seam.failWriting.empty()) {
      const std::string name = LastComponent(path);
      failOpen = seam.failOpening.count(name) != 0;
      failWrites = seam.failWriting.count(name) != 0;
    }
  }
  if (failOpen) return nullptr;
  std::FILE* file = std::fopen(path, mode == Mode::kAppend ? "a" : "w");
  if (file == nullptr) return nullptr;
  // Set before anything else touches the stream, as setvbuf requires.
  if (unbuffered) std::setvbuf(file, nullptr, _IONBF, 0);
  return std::unique_ptr<OutputFile>(new OutputFile(file, failWrites));
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Write(std::string_view data) {
  if (file_ == nullptr || failed_) return false;
  if (failWrites_ && !data.empty()) {
    failed_ = true;
    return false;
  }
  if (std::fwrite(data.data(), 1, data.size(), file_) != data.size()) failed_ = true;
  return !failed_;
}

bool OutputFile::Flush() {
  if (file_ != nullptr && !failed_ && std::fflush(file_) != 0) failed_ = true;
  return !failed_;
}

bool OutputFile::Close() {
  if (file_ == nullptr) return !failed_;
  Flush();
  // fclose gives up the stream even when it fails, so file_ is cleared either way and a second
  // Close only repeats the result.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

namespace output_seam {

void FailOpening(const std::string& name) {
  std::lock_guard<std::mutex> lock(TheSeam().mutex);
  TheSeam().failOpening.insert(name);
}

void FailWriting(const std::string& name) {
  std::lock_guard<std::mutex> lock(TheSeam().mutex);
  TheSeam().failWriting.insert(name);
}

void Reset() {
  std::lock_guard<std::mutex> lock(TheSeam().mutex);
  TheSeam().failOpening.clear();
  TheSeam().failWriting.clear();
}

}  // namespace output_seam
}  // namespace bcpolar
