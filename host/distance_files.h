// Distance matrices as files: the matrix a run used, written for other
// programs, and a precomputed matrix read for an ordination. Two formats,
// chosen by the extension: `.csv`, square with a header row of the sample
// names and each line starting with its name, and `.npy`, a square float32
// array in row order (numpy's format, read by numpy and by R's RcppCNPy or
// reticulate) whose names come from a separate file.
#ifndef BCPOLAR_HOST_DISTANCE_FILES_H_
#define BCPOLAR_HOST_DISTANCE_FILES_H_

#include <functional>
#include <string>
#include <vector>

namespace bcpolar::host {

enum class MatrixFormat { kCsv, kNpy };

// The format of `path` from its extension. Returns 0, or 1 with a message
// naming `option` and the valid extensions.
int MatrixFormatOf(const std::string& path, const std::string& option, MatrixFormat* format,
                   std::string* error);

class AtomicFile;

// Appends the text of a square matrix (n x n floats, row-major, n =
// names.size()) labelled with `names` to `file`: a header line of the
// names, then each row's name and values, every value the shortest text
// that reads back as the same float. Names are written as they are, so
// that the file reads back. The rows are formatted in blocks of a few
// megabytes on up to `threads` threads and written in order, so that the
// text is never held whole. `stop` is asked between blocks. Returns 0, 1
// with a message, or 2 when `stop` said stop.
int AppendDistanceCsv(AtomicFile* file, const std::vector<std::string>& names,
                      const float* values, int threads, const std::function<bool()>& stop,
                      std::string* error);

// Appends the bytes of an .npy file (format 1.0) holding the n x n float32
// matrix, straight from `values` in blocks, `stop` asked between them.
// Returns as AppendDistanceCsv.
int AppendDistanceNpy(AtomicFile* file, size_t n, const float* values,
                      const std::function<bool()>& stop, std::string* error);

// The header of that file, which the n x n floats follow (a multiple of 64
// bytes long).
std::string DistanceNpyHeader(size_t n);

// A square matrix read from a file.
struct DistanceMatrixFile {
  std::vector<std::string> names;
  std::vector<float> values;  // row-major, names.size() squared
};

// Reads the labelled CSV matrix in `text` (from `path`, for messages): the
// header's names must be the row names in the same order, every row as
// long as the header, every cell a number. Returns 0, or 1 with a message
// naming the line and cell.
int ParseDistanceCsv(const std::string& path, const std::string& text, DistanceMatrixFile* matrix,
                     std::string* error);

// Reads an .npy file: a little-endian float32 or float64 array of shape
// (n, n), C or Fortran order. Fills values (names left empty). Returns 0,
// or 1 with a message.
int ParseDistanceNpy(const std::string& path, const std::string& bytes,
                     DistanceMatrixFile* matrix, std::string* error);

// The names for an .npy matrix: one per line in a text file, or the first
// column of a CSV file after its header line (the rows.csv of a run).
// Returns 0, or 1 with a message.
int ParseNamesFile(const std::string& path, const std::string& text,
                   std::vector<std::string>* names, std::string* error);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_DISTANCE_FILES_H_
