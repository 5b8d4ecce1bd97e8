// Reading on many threads gives what reading on one gives, bit for bit:
// the values, the names, the record and every message, over texts with the
// features that make cutting a text into pieces hard (quoted fields with
// line feeds inside, line ends of every kind, faults in the middle); and
// the fast paths of the number parser and of the hash agree with the
// general ones.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bcpolar/prepare.h"
#include "prepare/cell_values.h"
#include "prepare/readers.h"
#include "prepare/sha256.h"

namespace bcpolar {
namespace {

// Numbers as people and programs write them, with the shortest and the
// longest texts of a float.
const char* const kCells[] = {"0",      "1",          "12.5",        "-0",        "-3.25",     "1e-5",
                              "2.5E+3", "3.4028235e38", "1e-45",     "0.1",       "5.",        "+2",
                              ".75",    "123456789",  "0.30000001192092896", "99999999999999999999", "7.0e0",
                              "0.000123456", "65504",  "1.17549435e-38"};

struct Shape {
  std::string separator = ",";
  std::string lineEnd = "\n";
  bool quoteNames = false;
  bool decimalComma = false;
};

// A header of `columns` names and `rows` rows of cells from kCells and
// random decimals; row r's text comes from `row` when it gives one.
std::string MakeTable(const Shape& shape, int rows, int columns,
                  const std::function<std::string(int)>& row = nullptr) {
  std::mt19937 random(17);
  auto name = [&](const std::string& text) { return shape.quoteNames ? "\"" + text + "\"" : text; };
  std::string text = name("");
  for (int j = 0; j < columns; ++j) text += shape.separator + name("sp" + std::to_string(j + 1));
  text += shape.lineEnd;
  for (int r = 0; r < rows; ++r) {
    std::string given = row ? row(r) : "";
    if (!given.empty()) {
      text += given + shape.lineEnd;
      continue;
    }
    text += name("plot" + std::to_string(r + 1));
    for (int j = 0; j < columns; ++j) {
      std::string cell = random() % 3 == 0 ? kCells[random() % std::size(kCells)]
                                           : std::to_string(random() % 100000) + "." +
                                                 std::to_string(random() % 1000);
      if (shape.decimalComma)
        for (char& c : cell)
          if (c == '.') c = ',';
      text += shape.separator + cell;
    }
    text += shape.lineEnd;
  }
  return text;
}

struct Case {
  const char* name;
  std::string text;
  ReadOptions options;
};

struct Reading {
  Status status;
  Table table;
  PreparationRecord record;
};

void ExpectSame(const Reading& serial, const Reading& parallel, const std::string& what) {
  ASSERT_EQ(serial.status.ok(), parallel.status.ok()) << what << ": " << parallel.status.message();
  EXPECT_EQ(serial.status.kind(), parallel.status.kind()) << what;
  EXPECT_EQ(serial.status.message(), parallel.status.message()) << what;
  if (!serial.status.ok()) return;
  EXPECT_EQ(serial.table.rowNames, parallel.table.rowNames) << what;
  EXPECT_EQ(serial.table.columnNames, parallel.table.columnNames) << what;
  ASSERT_EQ(serial.table.values.size(), parallel.table.values.size()) << what;
  EXPECT_EQ(std::memcmp(serial.table.values.data(), parallel.table.values.data(),
                        serial.table.values.size() * sizeof(float)),
            0)
      << what << ": the values differ in their bits";
  const PreparationRecord& a = serial.record;
  const PreparationRecord& b = parallel.record;
  EXPECT_EQ(a.separator, b.separator) << what;
  EXPECT_EQ(a.headerHasCornerCell, b.headerHasCornerCell) << what;
  EXPECT_EQ(a.fileRows, b.fileRows) << what;
  EXPECT_EQ(a.fileColumns, b.fileColumns) << what;
  EXPECT_EQ(a.missingCells, b.missingCells) << what;
  EXPECT_EQ(a.rowsDroppedMissing, b.rowsDroppedMissing) << what;
  EXPECT_EQ(a.warnings, b.warnings) << what;
  EXPECT_EQ(a.input.sha256, b.input.sha256) << what;
  ASSERT_EQ(a.excludedColumnCells.size(), b.excludedColumnCells.size()) << what;
  for (size_t k = 0; k < a.excludedColumnCells.size(); ++k)
    EXPECT_EQ(a.excludedColumnCells[k].cells, b.excludedColumnCells[k].cells) << what;
}

class ScratchFile {
 public:
  explicit ScratchFile(const std::string& text) {
    char name[] = "/tmp/bcpolar-parallel-XXXXXX";
    const int descriptor = mkstemp(name);
    if (descriptor >= 0) close(descriptor);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~ScratchFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// From memory under the name of `path`, so that the messages read as those
// of the file.
Reading ReadText(const Case& c, const std::string& path, int threads) {
  Reading reading;
  ReadOptions options = c.options;
  options.threads = threads;
  reading.status = ReadTableText(c.text, path, options, &reading.table, &reading.record);
  return reading;
}

// The file mapped and read whole, or read in blocks as where it cannot be
// mapped.
Reading ReadFile(const Case& c, const std::string& path, int threads, bool mapped = true) {
  Reading reading;
  ReadOptions options = c.options;
  options.threads = threads;
  prepare::MapFilesForReading(mapped);
  reading.status = ReadTableFile(path, options, &reading.table, &reading.record);
  prepare::MapFilesForReading(true);
  return reading;
}

constexpr int kRows = 6000, kColumns = 40;

// Every case is 0.5 to 1.5 MB, cut into up to a dozen pieces; the faults
// and the quoted line feeds lie at many places, so that some fall at the
// cuts of each thread count.
TEST(ParallelReadingTest, ManyThreadsGiveTheTableAndTheMessagesOfOne) {
  // Rows given by `row` where r % step == step / 2.
  auto every = [](int step, std::function<std::string(int)> row) {
    return [step, row](int r) { return r % step == step / 2 ? row(r) : std::string(); };
  };
  auto cells = [](const std::string& separator, const std::string& cell, int count = kColumns) {
    std::string text;
    for (int j = 0; j < count; ++j) text += separator + cell;
    return text;
  };
  auto numbered = [](const std::string& name) { return [name](int r) { return name + std::to_string(r); }; };
  Shape comma, quoted, crlf, cr, semicolon, tab, blanks;
  quoted.quoteNames = true;
  crlf.lineEnd = "\r\n";
  cr.lineEnd = "\r";
  semicolon.separator = ";";
  semicolon.decimalComma = true;
  tab.separator = "\t";
  blanks.separator = "  ";
  // Names holding line feeds, separators and quotes, every 97 rows; and one
  // name of 300 KB of lines, which spans cuts whatever the thread count.
  auto awkwardName = [&](int r) -> std::string {
    if (r == 2500) {
      std::string name = "\"long";
      for (int k = 0; k < 20000; ++k) name += "\nline " + std::to_string(k) + ",\"\",";
      return name + "\"" + cells(",", "1.5");
    }
    if (r % 97 != 5) return "";
    return "\"plot\n" + std::to_string(r) + ", \"\"quoted\"\"\r\n\"" + cells(",", "0.25");
  };
  ReadOptions none, zero, dropRows, transpose, exclude, idColumn;
  zero.missing = MissingValues::kZero;
  dropRows.missing = MissingValues::kDropRows;
  transpose.transpose = true;
  exclude.exclude = {"sp3", "sp17"};
  idColumn.idColumn = "sp40";
  idColumn.exclude = {"1"};  // the column of the plot names
  auto missing = [&](int r) {
    return r % 211 == 3 ? "plot " + std::to_string(r + 1) + cells(",", r % 2 ? "NA" : "1") : std::string();
  };
  auto namedLast = [&](int r) { return "plot" + cells(",", "1.5", kColumns - 1) + ",name " + std::to_string(r); };
  auto blankLines = [&](int r) {
    return r % 301 == 7 ? std::string(r % 2 ? "\n\n" : "  \n") + "plot " + std::to_string(r + 1) + cells(",", "2")
                        : std::string();
  };
  auto separatorsOnly = [&](int r) {
    return r % 401 == 9 ? cells(",", "") + "\nplot " + std::to_string(r + 1) + cells(",", "3") : std::string();
  };
  auto emptyTail = [&](int r) { return "plot " + std::to_string(r + 1) + cells(",", "4") + ",,"; };
  std::string emptyColumns = MakeTable(comma, kRows, kColumns, emptyTail);
  emptyColumns.replace(emptyColumns.find('\n'), 0, ",,");
  std::string noLastLineEnd = MakeTable(comma, kRows, kColumns, blankLines);
  noLastLineEnd.pop_back();

  std::vector<Case> cases = {
      {"plain", MakeTable(comma, kRows, kColumns), none},
      {"quoted names and header", MakeTable(quoted, kRows, kColumns), none},
      {"CRLF and a byte order mark", "\xEF\xBB\xBF" + MakeTable(crlf, kRows, kColumns), none},
      {"carriage returns alone", MakeTable(cr, kRows, kColumns, blankLines), none},
      {"no line end after the last record", noLastLineEnd, none},
      {"semicolons and decimal commas", MakeTable(semicolon, kRows, kColumns), none},
      {"tabs", MakeTable(tab, kRows, kColumns), none},
      {"blanks", MakeTable(blanks, kRows, kColumns), none},
      {"names with line feeds and quotes", MakeTable(comma, kRows, kColumns, awkwardName), none},
      {"names with line feeds, CRLF", MakeTable(crlf, kRows, kColumns, awkwardName), none},
      {"empty lines", MakeTable(comma, kRows, kColumns, blankLines), none},
      {"lines of separators only", MakeTable(comma, kRows, kColumns, separatorsOnly), none},
      {"empty trailing columns", emptyColumns, none},
      {"missing values refused", MakeTable(comma, kRows, kColumns, missing), none},
      {"missing values as zero", MakeTable(comma, kRows, kColumns, missing), zero},
      {"missing values drop rows", MakeTable(comma, kRows, kColumns, missing), dropRows},
      {"transposed", MakeTable(comma, kRows, kColumns), transpose},
      {"excluded columns", MakeTable(comma, kRows, kColumns), exclude},
      {"names from a column", MakeTable(comma, kRows, kColumns, namedLast), idColumn},
      // Faults in the middle: the first one is reported, with its line.
      {"short row", MakeTable(comma, kRows, kColumns, every(3001, [](int r) { return "short" + std::to_string(r) + ",1"; })), none},
      {"text in a column",
       MakeTable(comma, kRows, kColumns, every(2999, [&](int r) { return numbered("plot")(r) + cells(",", "5", kColumns - 1) + ",x"; })),
       none},
      {"unclosed quote",
       MakeTable(comma, kRows, kColumns, every(4001, [&](int r) { return "\"" + numbered("plot")(r) + cells(",", "5"); })), none},
      {"text after a closing quote",
       MakeTable(comma, kRows, kColumns, every(3500, [&](int r) { return "\"plot\"x" + std::to_string(r) + cells(",", "5"); })),
       none},
      {"too large", MakeTable(comma, kRows, kColumns, every(3333, [&](int r) { return numbered("big")(r) + cells(",", "1e39"); })),
       none},
      {"no name", MakeTable(comma, kRows, kColumns, every(2777, [&](int) { return cells(",", "1"); })), none},
      {"beyond the last column",
       MakeTable(comma, kRows, kColumns, every(3777, [&](int r) { return numbered("wide")(r) + cells(",", "1", kColumns + 1); })),
       none},
      {"literal quote in a cell",
       MakeTable(comma, kRows, kColumns, every(3100, [&](int r) { return numbered("plot")(r) + cells(",", "5\""); })), none},
      {"repeated name", MakeTable(comma, kRows, kColumns, [](int r) {
         return r == 5000 ? "plot12" + std::string(40, ',') + "1" : std::string();
       }), none},
  };
  for (const Case& c : cases) {
    ASSERT_GT(c.text.size(), size_t{1} << 19) << c.name;
    const ScratchFile file(c.text);
    const Reading serial = ReadText(c, file.path(), 1);
    ExpectSame(serial, ReadFile(c, file.path(), 1), std::string(c.name) + ", file, 1 thread");
    ExpectSame(serial, ReadFile(c, file.path(), 1, false), std::string(c.name) + ", file in blocks, 1 thread");
    for (int threads : {2, 3, 7, 16}) {
      const std::string what = std::string(c.name) + ", " + std::to_string(threads) + " threads";
      ExpectSame(serial, ReadText(c, file.path(), threads), what + ", text");
      ExpectSame(serial, ReadFile(c, file.path(), threads), what + ", file");
      ExpectSame(serial, ReadFile(c, file.path(), threads, false), what + ", file in blocks");
    }
  }
}

// The line named in a message counts the line feeds inside quoted fields
// before it, however the text was cut.
TEST(ParallelReadingTest, AFaultAfterQuotedLineFeedsNamesItsLine) {
  std::string text = ",a,b\n";
  size_t lines = 1;
  for (int r = 0; r < 40000; ++r) {
    if (r == 30000) {
      text += "p" + std::to_string(r) + ",1\n";  // one field short
      break;
    }
    text += r % 10 == 0 ? "\"p\n" + std::to_string(r) + "\",1,2\n" : "p" + std::to_string(r) + ",1,2\n";
    lines += r % 10 == 0 ? 2 : 1;
  }
  text += "last,1,2\n";
  for (int threads : {1, 4, 15}) {
    ReadOptions options;
    options.threads = threads;
    Table table;
    PreparationRecord record;
    const Status status = ReadTableText(text, "in", options, &table, &record);
    EXPECT_EQ(status.message(), "in line " + std::to_string(lines + 1) + " has 2 fields, the header has 3")
        << threads << " threads";
  }
}

// A quoted field with line feeds across the end of a block of the file
// reader (8 MB): the block is cut before the record that holds it.
TEST(ParallelReadingTest, AQuotedFieldAcrossTheEndOfABlockStaysWhole) {
  std::string text = ",a,b\n";
  const std::string row = ",1.5,2.25\n";
  int r = 0;
  while (text.size() < (size_t{8} << 20) - 100) text += "p" + std::to_string(r++) + row;
  text += "\"across\n";
  while (text.size() < (size_t{8} << 20) + 100) text += "the end of the block\n";
  text += "\"" + row;
  for (int k = 0; k < 1000; ++k) text += "q" + std::to_string(k) + row;
  const ScratchFile file(text);
  Case c{"across a block", text, ReadOptions()};
  const Reading serial = ReadText(c, file.path(), 1);
  ASSERT_TRUE(serial.status.ok()) << serial.status.message();
  ASSERT_EQ(serial.table.rowCount(), static_cast<size_t>(r) + 1001);
  EXPECT_EQ(serial.table.rowNames[static_cast<size_t>(r)].substr(0, 12), "across\nthe e");
  for (int threads : {1, 5, 15}) {
    ExpectSame(serial, ReadFile(c, file.path(), threads, false), "in blocks, threads " + std::to_string(threads));
    ExpectSame(serial, ReadFile(c, file.path(), threads), "mapped, threads " + std::to_string(threads));
  }
}

// Plain decimals take a path of their own; they read as the general
// parser reads them: the float nearest the decimal number.
TEST(ParallelReadingTest, DecimalsReadAsTheNearestFloat) {
  std::mt19937_64 random(5);
  for (int n = 0; n < 300000; ++n) {
    std::string text = random() % 2 ? "-" : "";
    const int whole = static_cast<int>(random() % 10), decimals = static_cast<int>(random() % 13);
    for (int k = 0; k < whole; ++k) text += static_cast<char>('0' + random() % 10);
    if (random() % 4 != 0) {
      text += '.';
      for (int k = 0; k < decimals; ++k) text += static_cast<char>('0' + random() % 10);
    }
    float expected = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), expected);
    if (text.empty() || end != text.data() + text.size() || error != std::errc()) continue;
    float read = 1.0f;
    ASSERT_EQ(prepare::ReadCell(text, false, &read), prepare::CellKind::kNumber) << text;
    ASSERT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << text;
    std::string comma = text;
    for (char& c : comma)
      if (c == '.') c = ',';
    ASSERT_EQ(prepare::ReadCell(comma, true, &read), prepare::CellKind::kNumber) << comma;
    ASSERT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << comma;
  }
}

// The processor's SHA instructions (where it has them) and the portable
// rounds give the same digest, fed in pieces of any size.
TEST(ParallelReadingTest, HashOfThePortableRoundsAndTheInstructionsAgree) {
  std::mt19937 random(3);
  std::string bytes(70000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  for (size_t length = 0; length < bytes.size(); length += 1 + length / 5) {
    prepare::Sha256 portable(true), fast;
    portable.Update(std::string_view(bytes).substr(0, length));
    for (size_t at = 0; at < length;) {
      const size_t piece = std::min<size_t>(length - at, random() % 300);
      fast.Update(std::string_view(bytes).substr(at, piece));
      at += piece;
    }
    ASSERT_EQ(portable.FinishHex(), fast.FinishHex()) << length << " bytes";
  }
}

}  // namespace
}  // namespace bcpolar
