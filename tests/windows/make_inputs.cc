// Writes the input files of one run, as the package's host would, into the
// current directory: VELTA4.TMP (the options) and WORK.WK1 (the worksheet).
//
//   make_inputs.exe CASE crlf|lf
//
// CASE picks the options (see kCases); the data are the same small matrix of
// plots by species for every case. "crlf" ends the options lines with CR LF,
// as a Windows host writes them; "lf" with a line feed alone.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "options/options.h"

namespace {

struct RunCase {
  const char* name;
  int32_t distanceMeasure;
  int32_t endpointMethod;
  int32_t projectionGeometry;
  int32_t residualGeometry;
  int32_t numberOfAxes;
  int32_t residualMatrixAxis;
  int32_t writeDistanceMatrix;
  int32_t columnScores;
};

// Between them the cases print the distance matrix and a residual matrix,
// use both geometries, a search method that calls the gauge per candidate,
// and write both graph files.
constexpr RunCase kCases[] = {
    {"sorensen", 1, 1, 1, 1, 3, 1, 2, 2},
    {"releuclid", 5, 2, 2, 2, 2, 0, 0, 2},
};

constexpr int kRows = 9;
constexpr int kColumns = 6;
constexpr const char* kRowNames[kRows] = {"Plot1", "Plot2", "Plot3", "Plot4", "Plot5",
                                          "Plot6", "Plot7", "Plot8", "Plot9"};
constexpr const char* kColumnNames[kColumns] = {"ACERRUB", "BETPAP", "PINSTR",
                                                "QUERUB", "TSUCAN", "FAGGRA"};
// Abundances with zeros and fractions, so that every measure has work to do.
constexpr double kValues[kRows][kColumns] = {
    {12, 0, 3.5, 7, 0, 1},    {10, 2, 0, 9, 1, 0},     {0, 15, 4, 0, 6, 2.25},
    {3, 11, 8, 1, 0, 5},      {7, 7, 7, 7, 7, 7},      {0, 0, 14, 2, 9, 3},
    {20, 1, 0, 12, 0, 0.5},   {1, 9, 6, 0, 13, 8},     {5, 4, 2.75, 6, 3, 4},
};

class Wk1Writer {
 public:
  void Word(int16_t value) {
    bytes_ += static_cast<char>(value & 0xff);
    bytes_ += static_cast<char>((value >> 8) & 0xff);
  }
  void Header(int16_t opcode, int16_t length) {
    Word(opcode);
    Word(length);
  }
  void Integer(int column, int row, int16_t value) {
    Header(13, 7);
    bytes_ += '\xff';
    Word(static_cast<int16_t>(column));
    Word(static_cast<int16_t>(row));
    Word(value);
  }
  void Number(int column, int row, double value) {
    Header(14, 13);
    bytes_ += '\xff';
    Word(static_cast<int16_t>(column));
    Word(static_cast<int16_t>(row));
    unsigned char raw[8];
    std::memcpy(raw, &value, sizeof raw);  // the target is little-endian
    bytes_.append(reinterpret_cast<const char*>(raw), sizeof raw);
  }
  void Label(int column, int row, const char* text) {
    size_t length = std::strlen(text);
    Header(15, static_cast<int16_t>(6 + length + 1));
    bytes_ += '\xff';
    Word(static_cast<int16_t>(column));
    Word(static_cast<int16_t>(row));
    bytes_ += '\'';
    bytes_.append(text, length);
    bytes_ += '\0';
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

std::string Worksheet() {
  Wk1Writer w;
  w.Header(0, 2);  // BOF
  w.Word(0x0406);
  w.Integer(0, 0, kRows);
  w.Label(1, 0, "plots");
  w.Integer(0, 1, kColumns);
  w.Label(1, 1, "species");
  for (int c = 1; c <= kColumns; ++c) w.Label(c, 2, "q");
  for (int c = 1; c <= kColumns; ++c) w.Label(c, 3, kColumnNames[c - 1]);
  for (int r = 0; r < kRows; ++r) {
    w.Label(0, 4 + r, kRowNames[r]);
    for (int c = 1; c <= kColumns; ++c) {
      double value = kValues[r][c - 1];
      // Whole values as INTEGER cells, the others as NUMBER cells: the host
      // writes both.
      if (value == static_cast<int16_t>(value))
        w.Integer(c, 4 + r, static_cast<int16_t>(value));
      else
        w.Number(c, 4 + r, value);
    }
  }
  w.Header(1, 0);  // EOF
  return w.bytes();
}

std::string OptionsFile(const RunCase& run) {
  bcpolar::RunOptions options;
  options.VersionText.fill(' ');
  options.Title.fill(' ');
  const char version[] = "Win test 4.0";
  const char title[] = "Nine plots, six species";
  std::memcpy(options.VersionText.data(), version, sizeof version - 1);
  std::memcpy(options.Title.data(), title, sizeof title - 1);
  options.DistanceMeasure = run.distanceMeasure;
  options.EndpointMethod = run.endpointMethod;
  options.ProjectionGeometry = run.projectionGeometry;
  options.ResidualGeometry = run.residualGeometry;
  options.NumberOfAxes = run.numberOfAxes;
  options.ResidualMatrixAxis = run.residualMatrixAxis;
  options.WriteDistanceMatrix = run.writeDistanceMatrix;
  options.DistanceMinimized = 1;
  options.ColumnScores = run.columnScores;
  return bcpolar::FormatOptionsFile(options);
}

bool WriteBinary(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "crlf") != 0 && std::strcmp(argv[2], "lf") != 0)) {
    std::fprintf(stderr, "usage: make_inputs CASE crlf|lf\n");
    return 2;
  }
  const RunCase* run = nullptr;
  for (const RunCase& candidate : kCases)
    if (std::strcmp(candidate.name, argv[1]) == 0) run = &candidate;
  if (run == nullptr) {
    std::fprintf(stderr, "make_inputs: no case %s\n", argv[1]);
    return 2;
  }
  std::string options = OptionsFile(*run);
  if (std::strcmp(argv[2], "crlf") == 0) {
    std::string crlf;
    for (char c : options) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    options = crlf;
  }
  if (!WriteBinary("VELTA4.TMP", options) || !WriteBinary("WORK.WK1", Worksheet())) {
    std::fprintf(stderr, "make_inputs: cannot write the input files\n");
    return 1;
  }
  return 0;
}
