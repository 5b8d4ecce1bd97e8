// A regular file's bytes mapped into memory for reading: the pages the
// system already holds are used where they lie, with neither a copy nor
// fresh pages to fill, and threads read any part of them at once.
#ifndef BCPOLAR_PLATFORM_MAPPED_FILE_H_
#define BCPOLAR_PLATFORM_MAPPED_FILE_H_

#include <cstddef>
#include <string_view>

namespace bcpolar {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();  // unmaps
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the first `size` bytes of the open file `descriptor` (size > 0).
  // False when the file cannot be mapped (or the system has no mapping of
  // files, or too many files are mapped at once): read it instead.
  bool Map(int descriptor, size_t size);

  // The mapped bytes.
  std::string_view text() const { return std::string_view(data_, size_); }

  // Whether the file was cut short while it was mapped. Reading a mapped
  // page the file no longer holds would end the process; the pages from
  // the first such one on read as zeros instead, and this says so, so that
  // the reading is refused rather than trusted.
  bool Changed() const;

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
  int slot_ = -1;  // of the guard against reads past a cut
};

}  // namespace bcpolar

#endif  // BCPOLAR_PLATFORM_MAPPED_FILE_H_
