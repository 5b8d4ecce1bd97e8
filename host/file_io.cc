/*
 * Reads whole regular files into memory, and writes outputs through a temporary file that is
 * renamed over its target. A write goes through Open, Append as often as needed, Finish and
 * Commit; Discard, which Open and the destructor also call, drops what was not committed. The
 * temporary name stays registered from its creation until the rename or the removal, so that an
 * interrupt can clean it up. Failures come back as 1 with a message in *error.
 */
#include "file_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "interrupt.h"
#include "text_checks.h"

namespace bcpolar::host {

namespace {

std::string Shown(const std::string& path) { return Printable(path); }

// The permissions a new file gets from the process's file creation mask.
mode_t NewFileMode() {
  // The mask can only be read by setting it, so it is put back at once. This happens on the first
  // call only; a later change of the mask is not seen. A mask of 022 gives 0666 & ~022 = 0644.
  static const mode_t mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

}  // namespace

std::string SystemMessage(int code) { return std::strerror(code); }

int ReadWholeFile(const std::string& path, std::string* content, std::string* error,
                  uint64_t maxBytes) {
  // O_NONBLOCK keeps the open of a pipe without a writer from waiting forever, so that the type
  // check below can refuse it. Type and size are asked of the descriptor, not the path, so they
  // belong to the very file that is read.
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    *error = "cannot read " + Shown(path) + ": " + SystemMessage(errno);
    return 1;
  }
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    const bool directory = S_ISDIR(status.st_mode);
    close(descriptor);
    *error = "cannot read " + Shown(path) + ": " +
             (directory ? "it is a directory" : "it is not a regular file (a device, a pipe or a socket)");
    return 1;
  }
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  if (size > maxBytes) {
    close(descriptor);
    *error = "cannot read " + Shown(path) + ": it has " + std::to_string(size) +
             " bytes, more than the " + std::to_string(maxBytes) + " bytes a table of the largest size needs";
    return 1;
  }
  std::string data;
  try {
    data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    close(descriptor);
    *error = "out of memory: reading " + Shown(path) + " needs " + std::to_string(size) + " bytes";
    return 1;
  }
  // The file may grow while it is read: no more than its size is taken.
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t count = read(descriptor, data.data() + done, data.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // Saved first, because close may overwrite errno.
      const int code = errno;
      close(descriptor);
      *error = "cannot read " + Shown(path) + ": " + SystemMessage(code);
      return 1;
    }
    if (count == 0) break;
    done += static_cast<size_t>(count);
  }
  close(descriptor);
  // A file that shrank ends the loop early: 100 bytes expected and 60 read give 60 bytes and
  // success. *content is assigned only after this, so a failure leaves it untouched.
  data.resize(done);
  *content = std::move(data);
  return 0;
}

AtomicFile::~AtomicFile() { Discard(); }

int AtomicFile::Open(const std::string& path, std::string* error) {
  Discard();
  path_ = path;
  committed_ = false;
  // The temporary file goes in the target's own directory, since rename cannot cross file systems:
  // "out/a.csv" gives "out/.bcpolar-tmp-a.csv-XXXXXX". A bare name gives the current directory.
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = directory + ".bcpolar-tmp-" + name + "-XXXXXX";
  // Ctrl-C and SIGTERM wait while the file is made and registered, so that
  // a handler that removes the registered files at once (bcpolar-mpi's)
  // never misses one just made.
  sigset_t interrupts, before;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &interrupts, &before);
  // mkostemp creates the name exclusively (O_EXCL): a symbolic link planted
  // under it makes the call fail instead of being followed.
  const int descriptor = mkostemp(pattern.data(), O_CLOEXEC);
  // Kept before the signals are let through, as a handler that runs then could change errno.
  const int made = errno;
  if (descriptor >= 0) RegisterTemporaryFile(pattern);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (descriptor < 0) {
    *error = "cannot write " + Shown(path) + ": " + SystemMessage(made);
    return 1;
  }
  // mkostemp gives the file mode 0600; this widens it to what an ordinary new file would get.
  if (fchmod(descriptor, NewFileMode()) != 0) {
    // The file stays readable by its owner; nothing else depends on it.
  }
  descriptor_ = descriptor;
  temporary_ = pattern;
  return 0;
}

int AtomicFile::Append(std::string_view data, std::string* error) {
  if (descriptor_ < 0) {
    *error = "cannot write " + Shown(path_) + ": the file is not open";
    return 1;
  }
  // write may take fewer bytes than asked, so the rest is offered again. A count of 0 is reported
  // as a full disk, which keeps the loop from spinning without progress.
  while (!data.empty()) {
    const ssize_t count = write(descriptor_, data.data(), data.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      *error = "cannot write " + Shown(path_) + ": " + SystemMessage(count < 0 ? errno : ENOSPC);
      return 1;
    }
    data.remove_prefix(static_cast<size_t>(count));
  }
  return 0;
}

int AtomicFile::Finish(std::string* error) {
  if (descriptor_ < 0) {
    *error = "cannot write " + Shown(path_) + ": the file is not open";
    return 1;
  }
  int code = 0;
  // EINVAL and EROFS mean that the target cannot be synced, not that data was lost. The first
  // error is the one reported, and the descriptor is given up either way, so it is not closed
  // twice.
  if (fsync(descriptor_) != 0 && errno != EINVAL && errno != EROFS) code = errno;
  if (close(descriptor_) != 0 && code == 0 && errno != EINTR) code = errno;
  descriptor_ = -1;
  if (code != 0) {
    *error = "cannot write " + Shown(path_) + ": " + SystemMessage(code);
    return 1;
  }
  return 0;
}

// Finishes the file if it is still open. It does not know of an earlier failed Append or Finish,
// so call it only after those returned 0. When the rename fails, the temporary name is kept for
// Discard to remove.
int AtomicFile::Commit(std::string* error) {
  if (descriptor_ >= 0 && Finish(error) != 0) return 1;
  if (temporary_.empty() || rename(temporary_.c_str(), path_.c_str()) != 0) {
    *error = "cannot write " + Shown(path_) + ": " + SystemMessage(errno);
    return 1;
  }
  UnregisterTemporaryFile(temporary_);
  committed_ = true;
  temporary_.clear();
  return 0;
}

void AtomicFile::Discard() {
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
  if (!committed_ && !temporary_.empty()) {
    unlink(temporary_.c_str());
    UnregisterTemporaryFile(temporary_);
  }
  temporary_.clear();
}

int WriteWholeFile(const std::string& path, const std::string& content, std::string* error) {
  AtomicFile file;
  // The chain stops at the first failure, and the destructor of `file` then removes the temporary
  // file.
  return file.Open(path, error) || file.Append(content, error) || file.Finish(error) ||
                 file.Commit(error)
             ? 1
             : 0;
}

// A final line end adds no empty line: "a\n\nb\n" gives "a", "" and "b", and empty text gives no
// lines. One CR is dropped per line. The views are valid only as long as the text behind them.
std::vector<std::string_view> SplitLineViews(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string_view line : SplitLineViews(text)) lines.emplace_back(line);
  return lines;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

}  // namespace bcpolar::host
