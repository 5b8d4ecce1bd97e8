// Reads the lines of a text file one by one, keeping only their first
// columns, so that any bytes (NUL bytes, lines of any length) are safe.
#ifndef BCPOLAR_OPTIONS_LINE_READER_H_
#define BCPOLAR_OPTIONS_LINE_READER_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace bcpolar {

class LineReader {
 public:
  // Columns kept of each line: more than the widest field (A128).
  static constexpr size_t kKeptColumns = 256;

  // Reads from `file`, which stays owned by the caller.
  explicit LineReader(std::FILE* file) : file_(file) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Sets *line to the next line without its line end (LF, or CR LF), cut to
  // kKeptColumns. A last line without a line feed still counts. Returns
  // false at the end of the file or on a read error.
  bool ReadLine(std::string* line);

 private:
  bool Fill();

  std::FILE* file_;
  char buffer_[8192];
  size_t position_ = 0;
  size_t end_ = 0;
};

}  // namespace bcpolar

#endif  // BCPOLAR_OPTIONS_LINE_READER_H_
