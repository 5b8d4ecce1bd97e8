// Reading inputs and writing outputs for the command line. Inputs must be
// regular files of a bounded size; outputs are written under a temporary
// name, checked, and renamed into place only when complete, so that a
// reader never sees a partial file and an earlier file survives a failed
// write.
#ifndef BCPOLAR_HOST_FILE_IO_H_
#define BCPOLAR_HOST_FILE_IO_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bcpolar::host {

// The largest input file read: the largest table a run takes (32763 sample
// units by 32766 columns) at 8 bytes a cell, about 8 GiB.
constexpr uint64_t kMaxInputBytes = uint64_t{32764} * 32767 * 8;

// Reads the file at `path` into *content. Refuses what is not a regular
// file (a directory, a device such as /dev/zero, a pipe) and files larger
// than `maxBytes`. Returns 0, or 1 with a message ("cannot read PATH:
// reason"; "out of memory: reading PATH needs N bytes").
int ReadWholeFile(const std::string& path, std::string* content, std::string* error,
                  uint64_t maxBytes = kMaxInputBytes);

// A file written under a temporary name beside its final path, opened so
// that no symbolic link is followed (the temporary name is created
// exclusively), and moved into place by Commit. A writer that is destroyed
// before Commit removes its temporary file.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Creates the temporary file for `path`. Returns 0, or 1 with a message.
  int Open(const std::string& path, std::string* error);
  // Appends `data`, checking that all of it was written.
  int Append(std::string_view data, std::string* error);
  // Flushes the data to the disk and closes the file; a failure (a full
  // disk) is reported here at the latest.
  int Finish(std::string* error);
  // Renames the finished file to its path, replacing what is there (a
  // symbolic link there is replaced, never followed).
  int Commit(std::string* error);
  // Removes the temporary file unless committed.
  void Discard();

  const std::string& path() const { return path_; }
  const std::string& temporaryPath() const { return temporary_; }

 private:
  std::string path_;
  std::string temporary_;
  int descriptor_ = -1;
  bool committed_ = false;
};

// Writes `content` to `path` through an AtomicFile: on failure the file at
// `path` is as it was. Returns 0, or 1 with a message.
int WriteWholeFile(const std::string& path, const std::string& content, std::string* error);

// The lines of `text` without their line ends (CR LF or LF).
std::vector<std::string> SplitLines(const std::string& text);

// The same lines as views into `text`.
std::vector<std::string_view> SplitLineViews(std::string_view text);

// `directory` and `name` joined with one separator.
std::string JoinPath(const std::string& directory, const std::string& name);

// The message of the last system call's failure, for `errno` `code`.
std::string SystemMessage(int code);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_FILE_IO_H_
