// Writes the seed corpora of the fuzz targets from the test fixtures: the
// worksheets of the reader and loader tests (valid ones, the damaged and
// hostile shapes the tests try), the example data sets of examples/, and options
// files of several runs. Usage:
//   make_corpus SOURCE_DIR CORPUS_DIR
// writes CORPUS_DIR/{options,worksheet,run}_fuzzer/<name>. Files already
// there (found inputs, regression cases) are left alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "options/options.h"
#include "run/run_inputs.h"
#include "support/wk1_builder.h"

namespace {

namespace fs = std::filesystem;
using bcpolar::testing::Wk1Builder;
using bcpolar::testing::Wk1Matrix;

fs::path g_corpus;

void Write(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::path directory = g_corpus / target;
  fs::create_directories(directory);
  std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A worksheet seed goes to the worksheet target as it stands and to the run
// target behind the two setting bytes (Sorensen, method 1, no cancel; and a
// second variant when given).
void Worksheet(const std::string& name, const std::string& bytes, int runSelector = -1) {
  Write("worksheet_fuzzer", name, bytes);
  Write("run_fuzzer", name, std::string("\x00\x00", 2) + bytes);
  if (runSelector >= 0)
    Write("run_fuzzer", name + "-" + std::to_string(runSelector),
          std::string(1, static_cast<char>(runSelector)) + std::string(1, '\0') + bytes);
}

Wk1Matrix SmallMatrix() {
  Wk1Matrix matrix;
  matrix.columnNames = {"sp1", "sp2", "sp3"};
  matrix.rowNames = {"r1", "r2", "r3", "r4"};
  matrix.values = {{1, 0, 3}, {4, 2, 0}, {0, 5, 1}, {2, 2, 2}};
  return matrix;
}

void WorksheetSeeds() {
  const Wk1Matrix small = SmallMatrix();
  Worksheet("valid-4x3", bcpolar::testing::ValidWorksheet(small));
  // Every endpoint method, distance measure family and geometry once.
  for (int selector : {1, 3, 4, 6, 8, 16, 24, 96, 128 + 5, 128 + 7 + 16})
    Write("run_fuzzer", "valid-4x3-" + std::to_string(selector),
          std::string(1, static_cast<char>(selector)) + std::string(1, '\0') +
              bcpolar::testing::ValidWorksheet(small));
  Write("run_fuzzer", "valid-4x3-cancel-3",
        std::string("\x80\x03", 2) + bcpolar::testing::ValidWorksheet(small));

  Wk1Matrix mixedTypes = small;
  mixedTypes.types = "qCm";
  Worksheet("types-qCm", bcpolar::testing::ValidWorksheet(mixedTypes));

  Wk1Builder integers;
  integers.Bof().Definition(2, 1).LabelRow(2, {"q"}).LabelRow(3, {"OAK"});
  integers.Label(0, 4, "PLOT1").Integer(1, 4, 5).Label(0, 5, "PLOT2").Integer(1, 5, -5).Eof();
  Worksheet("integer-cells", integers.contents(), 3);

  Wk1Builder gaps;  // an empty worksheet row between data rows; a name missing
  gaps.Bof().Definition(4, 2).LabelRow(2, {"q", "c"}).LabelRow(3, {"A", "B"});
  gaps.DataRow(4, "P1", {1, 2}).DataRow(6, "P3", {3, 4}).DataRow(7, "P4", {0, 1});
  gaps.DataRow(8, "P5", {1, 1}).Eof();
  Worksheet("row-gap", gaps.contents());

  Wk1Builder extra;  // cells beyond the column count and negative columns
  extra.Bof().Definition(2, 1).LabelRow(2, {"q", "x"}).LabelRow(3, {"A", "B"});
  extra.DataRow(4, "P1", {1, 9}).Number(-1, 4, 7).DataRow(5, "P2", {2, 8}).Eof();
  Worksheet("extra-columns", extra.contents());

  Wk1Builder formula;
  formula.Bof().Definition(2, 1).LabelRow(2, {"q"}).LabelRow(3, {"A"});
  formula.DataRow(4, "P1", {1}).Formula(1, 5, 2.0).Eof();
  Worksheet("formula", formula.contents());

  Wk1Builder badType;
  badType.Bof().Definition(2, 1).LabelRow(2, {"x"}).LabelRow(3, {"A"}).Eof();
  Worksheet("bad-type", badType.contents());

  Wk1Builder noTypes;  // names row taken for the types row
  noTypes.Bof().Definition(2, 1).LabelRow(3, {"A"}).DataRow(4, "P1", {1}).Eof();
  Worksheet("no-types-row", noTypes.contents());

  Wk1Builder definitions;  // B1 missing, labels in A1, skipped records
  definitions.Bof().Label(0, 0, "count").Raw(24, 3, "abc").Number(0, 0, 2.9);
  definitions.Number(0, 1, 1).Label(1, 1, "SPECIES").Eof();
  Worksheet("definition-lines-without-b1", definitions.contents());

  Wk1Builder kinds;  // leading blanks and long kind names
  kinds.Bof().Number(0, 0, 3).Label(1, 0, "   plots").Number(0, 1, 1);
  kinds.Label(1, 1, "   speciesnames").LabelRow(2, {"q"}).LabelRow(3, {"   longcolumnname"});
  kinds.DataRow(4, "  r1", {1}).DataRow(5, "r2", {2}).DataRow(6, "r3", {3}).Eof();
  Worksheet("kind-names", kinds.contents(), 1);

  // A record across the 2048-byte block boundary and a 40-byte label at the
  // window's end.
  Wk1Builder boundary;
  boundary.Bof().Definition(2, 1).LabelRow(2, {"q"}).LabelRow(3, {"A"});
  boundary.PadTo(2040).Label(0, 4, std::string(29, 'n')).Number(1, 4, 1.5);
  boundary.DataRow(5, "P2", {2.5}).Eof();
  Worksheet("block-boundary", boundary.contents());

  Wk1Builder tooSmall;
  tooSmall.Bof().Number(0, 0, 1).Eof();
  Worksheet("too-small", tooSmall.contents());

  Wk1Builder noEof = Wk1Builder();
  noEof.Bof().Definition(2, 1).LabelRow(2, {"q"}).LabelRow(3, {"A"}).DataRow(4, "P1", {1});
  Worksheet("no-eof", noEof.contents());

  Wk1Builder truncated = noEof;
  truncated.DropLast(5);
  Worksheet("truncated", truncated.contents());

  Wk1Builder pastData;  // a row past the last matrix row runs the final check
  pastData.Bof().Definition(2, 1).LabelRow(2, {"q"}).LabelRow(3, {"A"});
  pastData.DataRow(4, "P1", {1}).DataRow(5, "P2", {0}).DataRow(6, "P3", {7}).Eof();
  Worksheet("past-last-row", pastData.contents());

  Worksheet("empty", "");

  // Hostile sizes: counts at the 32-bit limit, the longest label, lengths
  // that would move a reader backwards, cells at the 16-bit limits.
  Wk1Builder huge;
  huge.Bof().Definition(2147483647, 2147483647).Eof();
  Worksheet("huge-counts", huge.contents());

  std::string longLabel("\xFF\x01\x00\x00\x00'", 6);
  longLabel.append(32767 - 7, 'k');
  longLabel.push_back('\0');
  Wk1Builder longest;
  longest.Bof().Number(0, 0, 2).Raw(15, 32767, longLabel).Number(0, 1, 1).Label(1, 1, "S");
  longest.LabelRow(2, {"q"}).LabelRow(3, {"A"}).DataRow(4, "P1", {1}).DataRow(5, "P2", {2}).Eof();
  Worksheet("longest-label", longest.contents());

  Wk1Builder negative;
  negative.Bof().Definition(2, 1).LabelRow(2, {"q"}).LabelRow(3, {"A"});
  negative.Raw(15, -4, std::string(8, 'x')).DataRow(4, "P1", {1}).Eof();
  Worksheet("negative-length", negative.contents());

  Wk1Builder limits;
  limits.Bof().Definition(2, 2).LabelRow(32764, {"q", "q"}).LabelRow(32765, {"A", "B"});
  limits.DataRow(32766, "LOW", {1, 3}).Number(-32768, 32766, 9).Number(32767, 32766, 9);
  limits.DataRow(32767, "HIGH", {0, 2}).Number(1, -32768, 9).Eof();
  Worksheet("sixteen-bit-limits", limits.contents());
}

// The fields of one line of the examples' plain comma-separated tables.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) {
    if (!field.empty() && field.back() == '\r') field.pop_back();
    fields.push_back(field);
  }
  return fields;
}

// The example data sets as worksheets: a header line of column names, then
// one line per sample unit, its name and its values.
void ExampleSeeds(const fs::path& source) {
  for (const char* name : {"dune", "lichen"}) {
    std::ifstream in(source / "examples" / (std::string(name) + ".csv"), std::ios::binary);
    std::string line;
    if (!std::getline(in, line)) {
      std::fprintf(stderr, "make_corpus: cannot read example %s\n", name);
      continue;
    }
    Wk1Matrix matrix;
    std::vector<std::string> header = SplitFields(line);
    matrix.columnNames.assign(header.begin() + 1, header.end());
    while (std::getline(in, line)) {
      std::vector<std::string> fields = SplitFields(line);
      if (fields.size() < 2) continue;
      matrix.rowNames.push_back(fields[0]);
      std::vector<double> values;
      for (size_t k = 1; k < fields.size(); ++k) values.push_back(std::strtod(fields[k].c_str(), nullptr));
      matrix.values.push_back(values);
    }
    Worksheet(std::string("example-") + name, bcpolar::testing::ValidWorksheet(matrix), 128 + 16 + 1);
  }
}

// The small run of the driver tests, under a title of its own and with
// three axes.
bcpolar::RunOptions BaseOptions() {
  bcpolar::RunOptions options = bcpolar::testing::SmallRunOptions();
  options.Title.fill(' ');
  std::memcpy(options.Title.data(), "Seed options", 12);
  options.NumberOfAxes = 3;
  return options;
}

void OptionsSeeds() {
  const std::string base = bcpolar::FormatOptionsFile(BaseOptions());
  Write("options_fuzzer", "valid", base);

  bcpolar::RunOptions shared = BaseOptions();
  bcpolar::SharedItem reals;
  reals.itemNumber = 82;
  reals.kind = bcpolar::OptionKind::kF10_3;
  reals.reals = {1.5f, -2.25f, 0.001f, 1000.0f, 0, 0, 0, 0, 3};
  shared.SharedItems.push_back(reals);
  bcpolar::SharedItem text;
  text.itemNumber = 32;
  text.kind = bcpolar::OptionKind::kA128;
  text.text = std::string(128, 'x');
  shared.SharedItems.push_back(text);
  Write("options_fuzzer", "shared-items", bcpolar::FormatOptionsFile(shared));

  // The same file with CR LF line ends, with empty label lines, cut after
  // line 182, and with lines after line 361.
  std::string crlf, emptyLabels, cut, longer = base + "extra line\nmore\n";
  std::istringstream lines(base);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    crlf += line + "\r\n";
    const bool label = number <= bcpolar::kOptionsFileLineCount &&
                       bcpolar::OptionsFileLines()[number - 1].isLabel;
    emptyLabels += (label ? std::string() : line) + "\n";
    if (number <= 182) cut += line + "\n";
  }
  Write("options_fuzzer", "crlf", crlf);
  Write("options_fuzzer", "empty-labels", emptyLabels);
  Write("options_fuzzer", "cut-after-item-86", cut);
  Write("options_fuzzer", "longer-than-361-lines", longer);
  Write("options_fuzzer", "empty", "");
  Write("options_fuzzer", "implied-decimals",
        "version\nlabel\ntitle\nlabel\n   1\nlabel\n1500\nlabel\n1.5E3\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR CORPUS_DIR\n", argv[0]);
    return 2;
  }
  g_corpus = argv[2];
  WorksheetSeeds();
  ExampleSeeds(argv[1]);
  OptionsSeeds();
  return 0;
}
