// The readers: every way people write a table gives the table of the plain
// CSV, and every bad file gets one message naming where and what.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bcpolar/biom_hdf5.h"
#include "bcpolar/prepare.h"
#include "prepare/readers.h"

namespace bcpolar {
namespace {

// Reads in binary mode, so line ends and BIOM bytes arrive as they are on disk and the sizes and
// digests taken from the result are those of the file. A file that cannot be opened gives an empty
// string, not an error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A directory of its own for a test, removed with everything in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/bcpolar-prepare-XXXXXX";
    path_ = mkdtemp(name) != nullptr ? name : "/tmp";
  }
  ~TemporaryDirectory() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string Example(const std::string& name) { return std::string(BCPOLAR_SOURCE_DIR) + "/examples/" + name; }
std::string Fixture(const std::string& name) {
  return std::string(BCPOLAR_SOURCE_DIR) + "/tests/prepare/fixtures/" + name;
}

// A plain CSV (no quotes, corner cell) split by hand, independently of the
// readers under test: the reference each variant is compared with.
struct Plain {
  // The corner cell is not among the columns, so cells[i][j] belongs to rows[i] and columns[j].
  std::vector<std::string> rows, columns;
  // Kept as text so that Variants can write a cell back unchanged and can tell a zero by comparing
  // with "0".
  std::vector<std::vector<std::string>> cells;  // as written
};

// The first line gives the column names and each later line one row. Splitting with getline drops
// an empty field after a last comma ("p1,2," gives two fields) and keeps a carriage return, and an
// empty line would leave no fields[0] to take. The input therefore needs a value in the last cell
// of each row, line feeds alone and no blank lines.
Plain SplitPlain(const std::string& text) {
  Plain plain;
  std::stringstream lines(text);
  std::string line;
  bool header = true;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, ',')) fields.push_back(field);
    if (header) {
      // The header ",a,b" splits into "", "a" and "b"; the first is the corner cell and is
      // skipped.
      plain.columns.assign(fields.begin() + 1, fields.end());
      header = false;
    } else {
      plain.rows.push_back(fields[0]);
      plain.cells.emplace_back(fields.begin() + 1, fields.end());
    }
  }
  return plain;
}

// Values go in row by row, so cell (i, j) lands at i * columns + j. strtof turns the text straight
// into a float, without a step through double that could round twice.
Table Reference(const Plain& plain) {
  Table table;
  table.rowNames = plain.rows;
  table.columnNames = plain.columns;
  for (const auto& row : plain.cells)
    for (const std::string& cell : row) table.values.push_back(std::strtof(cell.c_str(), nullptr));
  return table;
}

// A failed ASSERT leaves this function only; the calling test goes on with its next table. The
// size check comes before the loop because the loop indexes both vectors by the expected size. The
// floats are compared with ==, so -0 equals 0 here, and a NaN would fail even against itself.
void ExpectSameTable(const Table& expected, const Table& actual, const std::string& what) {
  ASSERT_EQ(expected.rowNames, actual.rowNames) << what;
  ASSERT_EQ(expected.columnNames, actual.columnNames) << what;
  ASSERT_EQ(expected.values.size(), actual.values.size()) << what;
  for (size_t k = 0; k < expected.values.size(); ++k)
    ASSERT_EQ(expected.values[k], actual.values[k]) << what << " at cell " << k;
}

// The text of `plain` written in one of the ways found in the field.
using Writer = std::string (*)(const Plain&);

// With `corner` false, both the corner text and its separator are left out, so the header has one
// field fewer than the rows. `quoteNames` covers the corner, column and row names, `quoteValues`
// the cells. `eol` is appended as given and may hold more than a line end. With ";" and
// `decimalComma`, a cell 1.5 of row p1 comes out as "p1;1,5".
std::string Joined(const Plain& p, const std::string& sep, bool corner, const std::string& eol,
                   bool quoteNames, bool quoteValues, const std::string& cornerText = "",
                   bool decimalComma = false) {
  // A quote inside a quoted field is doubled: plot "x" becomes "plot ""x""".
  auto q = [](const std::string& s, bool quote) {
    if (!quote) return s;
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  };
  std::string text;
  if (corner) text += q(cornerText, quoteNames) + sep;
  for (size_t j = 0; j < p.columns.size(); ++j) text += (j ? sep : "") + q(p.columns[j], quoteNames);
  text += eol;
  for (size_t i = 0; i < p.rows.size(); ++i) {
    text += q(p.rows[i], quoteNames);
    // Taken by value because the decimal comma is written into the cell itself; `p` is shared by
    // the other variants and must keep its points.
    for (std::string cell : p.cells[i]) {
      if (decimalComma)
        for (char& c : cell)
          if (c == '.') c = ',';
      text += sep + q(cell, quoteValues);
    }
    text += eol;
  }
  return text;
}

struct Variant {
  const char* name;
  std::string text;
  ReadOptions options;
  // Stays 0 for tables that are not triples, where the test also checks that the reader reports no
  // summed pairs.
  size_t summedPairs = 0;
};

// Each text here must read back as exactly the table of `p`. Several variants write names without
// quotes or escapes, so the names in `p` must hold no blanks, tabs, commas, semicolons, quotes or
// backslashes. A new variant needs only a text and its options; the test loops over whatever is
// returned.
std::vector<Variant> Variants(const Plain& p) {
  std::vector<Variant> variants;
  variants.push_back({"tab-separated", Joined(p, "\t", true, "\n", false, false), {}});
  // R's write.table defaults: blanks, every name quoted, no corner cell.
  variants.push_back({"R write.table", Joined(p, " ", false, "\n", true, false), {}});
  // The header ends up one field shorter than the rows, and the reader has to see that its first
  // field names a column and not the row names.
  variants.push_back({"no corner cell, commas", Joined(p, ",", false, "\n", false, false), {}});
  // Three blanks in a row count as one separator, and the two before the header must not make an
  // empty first field. The corner holds a word because an empty one would vanish in the run of
  // blanks.
  variants.push_back({"runs of blanks", [&] {
                        std::string text = Joined(p, "   ", true, "\n", false, false, "corner");
                        return "  " + text;
                      }(), {}});
  // A spreadsheet export: BOM, CR LF, trailing empty columns and rows.
  variants.push_back({"spreadsheet export", [&] {
                        std::string text = "\xEF\xBB\xBF";
                        // The line end passed in carries three commas, so the header and the rows
                        // alike gain three empty fields. The two lines of commas and the empty
                        // line added below must not turn into rows.
                        std::string body = Joined(p, ",", true, ",,,\r\n", false, false);
                        return text + body + ",,,,\r\n,,,,\r\n\r\n";
                      }(), {}});
  // Every field quoted, separators and quotes inside a quoted corner cell.
  variants.push_back({"quoted fields", Joined(p, ",", true, "\n", true, true, "plot, \"id\"; x"), {}});
  variants.push_back({"semicolons", Joined(p, ";", true, "\r\n", false, false), {}});
  {
    // Records the fast path reads (zeros written as empty cells) between
    // ones it leaves to the scanner (blanks around the name or a cell, a
    // quoted cell), lines ended by CR alone.
    std::string text = ",";
    // The text already starts with the comma after the empty corner cell, so the first name gets
    // none of its own.
    for (size_t j = 0; j < p.columns.size(); ++j) text += (j ? "," : "") + p.columns[j];
    text += "\r";
    for (size_t i = 0; i < p.rows.size(); ++i) {
      // The rows take turns: 0 writes zeros as empty cells, 1 puts blanks around the name, 2 puts
      // blanks after the last cell, 3 quotes the first cell. Row 6 is of kind 2, for example, and
      // row 7 of kind 3.
      const size_t kind = i % 4;
      text += kind == 1 ? " " + p.rows[i] + " " : p.rows[i];
      for (size_t j = 0; j < p.cells[i].size(); ++j) {
        const std::string& cell = p.cells[i][j];
        const bool last = j + 1 == p.cells[i].size();
        // Only a cell written exactly "0" becomes empty. The options are the defaults, so an empty
        // cell has to read as 0 and not as a missing value.
        text += "," + (kind == 0 && cell == "0"   ? std::string()
                       : kind == 2 && last         ? cell + "  "
                       : kind == 3 && j == 0       ? "\"" + cell + "\""
                                                   : cell);
      }
      // Every third row ends in CR LF and the others in CR alone. As 3 and 4 share no factor,
      // within twelve rows each of the four kinds meets both line ends.
      text += i % 3 == 0 ? "\r\n" : "\r";
    }
    variants.push_back({"plain records among others", text, {}});
  }
  variants.push_back({"semicolons with decimal comma",
                      Joined(p, ";", true, "\n", false, false, "", true), {}});
  {
    // The text is that of the tab-separated variant, so the only difference is that the separator
    // is given in the options.
    Variant v{"given separator", Joined(p, "\t", true, "\n", false, false), {}};
    v.options.separator = Separator::kTab;
    variants.push_back(v);
  }
  {
    // Species by plots, read with --transpose.
    Plain turned;
    turned.rows = p.columns;
    turned.columns = p.rows;
    // Given its full size first, because the loop below walks `p` by rows and so writes across the
    // rows of `turned`.
    turned.cells.assign(p.columns.size(), std::vector<std::string>(p.rows.size()));
    for (size_t i = 0; i < p.rows.size(); ++i)
      for (size_t j = 0; j < p.columns.size(); ++j) turned.cells[j][i] = p.cells[i][j];
    Variant v{"transposed", Joined(turned, ",", true, "\n", false, false), {}};
    v.options.transpose = true;
    variants.push_back(v);
  }
  {
    // Triples: zeros left out (but for the first plot, whose triples give
    // the species their order), whole values of 2 or more given as 1 and
    // the rest (summed back), an extra column and the columns in another
    // order.
    Variant v{"long triples", "abundance;plot;note;species\n", {}};
    // Counts the cells split in two below; each gives one repeated pair, so this is the number the
    // reader must report.
    size_t summed = 0;
    for (size_t i = 0; i < p.rows.size(); ++i)
      for (size_t j = 0; j < p.columns.size(); ++j) {
        const std::string& cell = p.cells[i][j];
        // A plot after the first needs at least one cell other than "0"; without one it would have
        // no triple at all and be missing from the table read back.
        if (cell == "0" && i > 0) continue;
        const double value = std::strtod(cell.c_str(), nullptr);
        // 5 is written as 1 and 4, and 2 as 1 and 1, while 1 and 2.5 stay single triples. The two
        // halves differ in their note, x and y, so the pair must be matched on plot and species
        // alone.
        if (value >= 2 && value == std::floor(value)) {
          v.text += "1;" + p.rows[i] + ";x;" + p.columns[j] + "\n";
          // The cast to int makes to_string print "4" and not "4.000000".
          v.text += std::to_string(static_cast<int>(value) - 1) + ";" + p.rows[i] + ";y;" + p.columns[j] + "\n";
          ++summed;
        } else {
          v.text += cell + ";" + p.rows[i] + ";;" + p.columns[j] + "\n";
        }
      }
    // Sample, feature and value, in that order, whatever the order of the columns in the text:
    // here they are its second, fourth and first.
    v.options.longColumns = {"plot", "species", "abundance"};
    v.summedPairs = summed;
    variants.push_back(v);
  }
  {
    // BIOM 1.0, dense, observations as rows.
    std::string json = "{\"id\": null, \"format\": \"Biological Observation Matrix 1.0.0\", "
                       "\"type\": \"OTU table\", \"matrix_type\": \"dense\", "
                       "\"matrix_element_type\": \"float\", \"shape\": [" +
                       std::to_string(p.columns.size()) + ", " + std::to_string(p.rows.size()) +
                       "],\n \"rows\": [";
    // The species are the rows of a BIOM table, so the column names of `p` go there. The nested
    // metadata has to be passed over without disturbing the ids.
    for (size_t j = 0; j < p.columns.size(); ++j)
      json += std::string(j ? ", " : "") + "{\"id\": \"" + p.columns[j] + "\", \"metadata\": {\"taxonomy\": [\"k__\", \"p__\"]}}";
    json += "],\n \"columns\": [";
    for (size_t i = 0; i < p.rows.size(); ++i)
      json += std::string(i ? ", " : "") + "{\"id\": \"" + p.rows[i] + "\", \"metadata\": null}";
    json += "],\n \"data\": [";
    // One inner array per species, running over the plots, so the reader must turn the matrix
    // round. The cells are copied as written and have to be valid JSON numbers: 0.5 is one, .5 is
    // not.
    for (size_t j = 0; j < p.columns.size(); ++j) {
      json += j ? ",\n  [" : "[";
      for (size_t i = 0; i < p.rows.size(); ++i) json += (i ? ", " : "") + p.cells[i][j];
      json += "]";
    }
    json += "]}";
    // No option announces JSON and the name passed as the path has no extension, so the format
    // must be recognised from the text.
    variants.push_back({"BIOM 1.0 dense", json, {}});
  }
  return variants;
}

// The example itself is read first, which checks the reader against SplitPlain before any
// rewriting by Variants comes into play. A failure there points to the plain reading, a later one
// to the named variant.
TEST(ReadersTest, EveryWayOfWritingATableGivesThePlainTable) {
  for (const char* example : {"dune.csv", "lichen.csv"}) {
    const Plain plain = SplitPlain(Slurp(Example(example)));
    const Table expected = Reference(plain);
    Table table;
    PreparationRecord record;
    ASSERT_TRUE(ReadTableText(Slurp(Example(example)), example, {}, &table, &record).ok());
    ExpectSameTable(expected, table, std::string(example) + " plain");
    for (const Variant& variant : Variants(plain)) {
      Table read;
      PreparationRecord readRecord;
      Status status = ReadTableText(variant.text, variant.name, variant.options, &read, &readRecord);
      ASSERT_TRUE(status.ok()) << example << " " << variant.name << ": " << status.message();
      ExpectSameTable(expected, read, std::string(example) + " " + variant.name);
      EXPECT_EQ(readRecord.summedPairs, variant.summedPairs) << variant.name;
    }
  }
}

TEST(ReadersTest, BiomFilesWrittenByTheBiomLibraryGiveThePlainTable) {
  const Table expected = Reference(SplitPlain(Slurp(Example("dune.csv"))));
  ReadOptions options;
  // HDF5 reading is handed in as a function; without it the same dune.biom is refused, as
  // BadBiomFilesAreRefused checks.
  options.hdf5Reader = ReadBiomHdf5File;
  for (const char* fixture : {"dune.biom", "dune-v1.biom"}) {
    Table table;
    PreparationRecord record;
    Status status = ReadTableFile(Fixture(fixture), options, &table, &record);
    ASSERT_TRUE(status.ok()) << fixture << ": " << status.message();
    ExpectSameTable(expected, table, fixture);
    // Size and digest are those of the bytes on disk, not of the decoded table.
    EXPECT_EQ(record.input.size, Slurp(Fixture(fixture)).size());
    EXPECT_EQ(record.input.sha256, Sha256Hex(Slurp(Fixture(fixture))));
  }
}

// A table of several blocks, with quoted names, read from a file on one
// and on many threads, and from memory: the same table every time.
TEST(ReadersTest, LargeFilesReadTheSameInBlocksAndOnAnyNumberOfThreads) {
  TemporaryDirectory directory;
  std::string text = "\"\",\"a\",\"b\",\"c, d\",\"e\"\n";
  // A fixed start and unsigned arithmetic, which wraps modulo 2^32, give the same text on every
  // run. The first step gives 87628868, and so the first cell 868.5: the remainder by 1000, a
  // point, the remainder by 7.
  uint32_t state = 12345;
  for (int i = 0; i < 400000; ++i) {
    text += "\"plot " + std::to_string(i) + "\"";
    for (int j = 0; j < 4; ++j) {
      state = state * 1664525u + 1013904223u;
      text += "," + std::to_string(state % 1000) + "." + std::to_string(state % 7);
    }
    text += i % 1000 == 0 ? "\r\n" : "\n";
  }
  const std::string path = directory.path() + "/large.csv";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before anything reads it.
  std::ofstream(path, std::ios::binary) << text;
  // Guards the test itself: if the rows were made shorter or fewer, the file could fit in one
  // block and the reading in blocks would no longer be tested.
  ASSERT_GT(text.size(), size_t{9} << 20);  // more than one block

  Table fromMemory;
  PreparationRecord memoryRecord;
  ReadOptions one;
  // The reading from memory on one thread is the reference for all the readings of the file below.
  one.threads = 1;
  ASSERT_TRUE(ReadTableText(text, "large.csv", one, &fromMemory, &memoryRecord).ok());
  ASSERT_EQ(fromMemory.rowCount(), 400000u);
  EXPECT_EQ(fromMemory.rowNames[399999], "plot 399999");
  // Mapped and read whole, and in blocks as where the file cannot be mapped.
  for (bool mapped : {true, false}) {
    // This switch is not part of ReadOptions and stays as set for later reads, hence the call
    // after the loop that turns mapping on again.
    prepare::MapFilesForReading(mapped);
    for (int threads : {1, 7}) {
      ReadOptions options;
      options.threads = threads;
      Table table;
      PreparationRecord record;
      Status status = ReadTableFile(path, options, &table, &record);
      ASSERT_TRUE(status.ok()) << status.message();
      const std::string what = (mapped ? "mapped, threads " : "in blocks, threads ") + std::to_string(threads);
      ExpectSameTable(fromMemory, table, what);
      EXPECT_EQ(record.input.sha256, Sha256Hex(text)) << what;
      EXPECT_EQ(record.input.size, text.size()) << what;
    }
  }
  prepare::MapFilesForReading(true);
  // A digest left to finish after the reading is the same.
  {
    ReadOptions later;
    later.digestAfterReading = true;
    Table table;
    PreparationRecord record;
    ASSERT_TRUE(ReadTableFile(path, later, &table, &record).ok());
    ExpectSameTable(fromMemory, table, "digest after the reading");
    // The digest may still be unfinished when ReadTableFile returns, so it is compared only after
    // this wait has succeeded.
    EXPECT_TRUE(AwaitInputDigest(&record.input));
    EXPECT_EQ(record.input.sha256, Sha256Hex(text));
  }
  // A fault far into the file is reported with its own line.
  text.replace(text.find("\"plot 300000\"") + 14, 1, "x");
  std::ofstream(path, std::ios::binary) << text;
  ReadOptions options;
  Table table;
  PreparationRecord record;
  Status status = ReadTableFile(path, options, &table, &record);
  EXPECT_NE(status.message().find("1 column holds text, not numbers: \"a\" (line 300002, row \"plot 300000\": \"x"),
            std::string::npos)
      << status.message();
}

// The texts are read under the name "in", which is why many expected pieces begin with it.
struct Refusal {
  const char* name;
  std::string text;
  ReadOptions options;
  std::vector<std::string> expected;  // every piece appears in the message
};

TEST(ReadersTest, BadTablesAreRefusedWithOneMessageSayingWhereAndWhat) {
  ReadOptions none;
  ReadOptions longOptions;
  longOptions.longColumns = {"plot", "species", "n"};
  ReadOptions idColumn;
  idColumn.idColumn = "site";
  ReadOptions exclude;
  exclude.exclude = {"pH"};
  std::vector<Refusal> refusals = {
      {"text columns", ",a,treatment,b,block\np1,1,grazed,2,\"1\"\np2,0,ungrazed,3,\"2\"\n", none,
       {"in: 2 columns hold text, not numbers: \"treatment\" (line 2, row \"p1\": \"grazed\"), \"block\" (numbers in quotes",
        "--exclude treatment,block", "--groups"}},
      {"field count", ",a,b\np1,1,2\np2,1\n", none, {"in line 3 has 2 fields, the header has 3"}},
      {"beyond the names", ",a,b,,\np1,1,2,,\np2,1,2,5,\n", none,
       {"line 3, field 4: \"5\" lies beyond the last named column"}},
      {"quote", ",a,b\np1,1,\"2\np2,1,2\n", none, {"line 2: a quoted field has no closing quote"}},
      {"too large", ",a,b\np1,1,2\np2,1e39,2\n", none, {"line 3, column \"a\": \"1e39\" is beyond the range"}},
      {"not a number", ",a,b,c,d\np1,1,2,3,4\np2,+-5,inf,0x10,1.5.2\n", none,
       {"4 columns hold text, not numbers: \"a\" (line 3, row \"p2\": \"+-5\"), \"b\" (line 3, row "
        "\"p2\": \"inf\"), \"c\" (line 3, row \"p2\": \"0x10\"), \"d\" (line 3, row \"p2\": \"1.5.2\")"}},
      {"missing values", ",a,b\np1,NA,2\np2,1,\np3,#N/A,nan\n", none,
       {"line 2, row \"p1\", column \"a\": missing value \"NA\" (and 2 more missing cells)",
        "--na zero", "--na drop-rows"}},
      {"repeated row name", ",a,b\np1,1,2\np2,1,2\np1,0,1\n", none,
       {"the row name \"p1\" appears twice (lines 2 and 4)"}},
      {"repeated column name", ",a,b,a\np1,1,2,3\n", none, {"the column name \"a\" appears twice"}},
      {"no row name", ",a,b\np1,1,2\n,1,2\n", none, {"line 3: the row has no name"}},
      {"empty", "\n\n", none, {"in is empty"}},
      {"UTF-16", std::string("\xFF\xFE,\0a\0\n\0", 8), none, {"in is UTF-16 text; save it as UTF-8"}},
      {"header only", ",a,b\n", none, {"in: no sample units: the file holds only its header line"}},
      {"unnamed column", ",a,,b\np1,1,2,3\n", none, {"line 1, column 3: the column has no name"}},
      {"id column", ",a,b\np1,1,2\n", idColumn, {"no column \"site\" for --id-column"}},
      {"exclude", ",a,b\np1,1,2\n", exclude, {"no column \"pH\" to --exclude"}},
      {"long: no such column", "plot,species,count\np1,a,1\n", longOptions,
       {"line 1: no column \"n\" (the VALUE of --long)", "\"plot\", \"species\", \"count\""}},
      {"long: text value", "plot,species,n\np1,a,1\np1,b,many\n", longOptions,
       {"line 3, column \"n\": \"many\" is not a number"}},
      {"BIOM: not JSON", "{\"format\": \"Biological Observation Matrix 1.0.0\",\n \"rows\": [}", none,
       {"in line 2, column 11: not valid JSON"}},
      {"BIOM: version", "{\"format\": \"Biological Observation Matrix 2.1.0\", \"data\": []}", none,
       {"BIOM format \"Biological Observation Matrix 2.1.0\" is not supported"}},
      {"BIOM: entry outside", "{\"format\": \"Biological Observation Matrix 1.0.0\", \"matrix_type\": "
                              "\"sparse\", \"shape\": [1, 1], \"rows\": [{\"id\": \"a\"}], \"columns\": "
                              "[{\"id\": \"s\"}], \"data\": [[0, 3, 1]]}",
       none, {"data entry 1 is not [row, column, value] within the shape"}},
  };
  for (const Refusal& refusal : refusals) {
    Table table;
    // A marker to show that a refused text leaves the caller's table as it was; it is compared
    // again after the reading.
    table.rowNames = {"untouched"};
    PreparationRecord record;
    Status status = ReadTableText(refusal.text, "in", refusal.options, &table, &record);
    ASSERT_FALSE(status.ok()) << refusal.name;
    EXPECT_EQ(status.kind(), Status::Kind::kInvalidInput) << refusal.name;
    // Pieces are looked for, not the whole message, so the wording between them can change without
    // breaking the test.
    for (const std::string& piece : refusal.expected)
      EXPECT_NE(status.message().find(piece), std::string::npos)
          << refusal.name << ": " << status.message() << "\n  lacks: " << piece;
    EXPECT_EQ(table.rowNames, std::vector<std::string>{"untouched"}) << refusal.name;
  }
}

TEST(ReadersTest, BadBiomFilesAreRefused) {
  TemporaryDirectory directory;
  const std::string truncated = directory.path() + "/truncated.biom";
  std::string bytes = Slurp(Fixture("dune.biom"));
  // Cutting off the second half keeps the start of the file, by which it is still taken for HDF5,
  // while the contents it refers to are gone.
  std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  ReadOptions options;
  options.hdf5Reader = ReadBiomHdf5File;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {Fixture("dune-v3.biom"), "BIOM format version 3.0 is not supported; expected 2.1"},
      {truncated, "not a readable HDF5 file"},
  };
  for (const auto& [path, expected] : cases) {
    Table table;
    PreparationRecord record;
    Status status = ReadTableFile(path, options, &table, &record);
    // The path must stand directly before the reason, so that the message tells which file was
    // refused.
    EXPECT_NE(status.message().find(path + ": " + expected), std::string::npos) << status.message();
  }
  // Without an HDF5 reader the file is named and a way out given.
  Table table;
  PreparationRecord record;
  // The empty options leave hdf5Reader unset.
  Status status = ReadTableFile(Fixture("dune.biom"), {}, &table, &record);
  EXPECT_NE(status.message().find("is a BIOM 2.1 (HDF5) file, which this build cannot read"),
            std::string::npos);
  status = ReadTableFile(directory.path() + "/absent.csv", {}, &table, &record);
  // A file that cannot be opened is an I/O error, unlike the bad contents above, which count as
  // invalid input.
  EXPECT_EQ(status.kind(), Status::Kind::kIoError);
  EXPECT_NE(status.message().find("absent.csv"), std::string::npos);
}

TEST(ReadersTest, ColumnsChosenByName) {
  // R's write.csv of an environmental table: the names quoted, factors
  // quoted, numbers not.
  const std::string text = Slurp(Example("dune_env.csv"));
  ReadOptions options;
  // With these four left out, A1 is the only column of numbers that remains.
  options.exclude = {"Moisture", "Management", "Use", "Manure"};
  Table table;
  PreparationRecord record;
  Status status = ReadTableText(text, "dune_env.csv", options, &table, &record);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(table.columnNames, std::vector<std::string>{"A1"});
  EXPECT_EQ(table.values[0], 2.8f);
  ASSERT_EQ(record.excludedColumnCells.size(), 4u);
  // Index 1 is the second of the four excluded columns. Its cells are kept as text without their
  // quotes, one for each of the 20 rows.
  EXPECT_EQ(record.excludedColumnCells[1].name, "Management");
  EXPECT_EQ(record.excludedColumnCells[1].cells[0], "SF");
  EXPECT_EQ(record.excludedColumnCells[1].cells.size(), 20u);

  // The names from another column, chosen by name or number.
  for (const char* id : {"code", "3"}) {
    ReadOptions byId;
    byId.idColumn = id;
    Table chosen;
    PreparationRecord chosenRecord;
    ASSERT_TRUE(ReadTableText("n,x,code\n1,5,a\n2,6,b\n", "t", byId, &chosen, &chosenRecord).ok());
    EXPECT_EQ(chosen.rowNames, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(chosen.columnNames, (std::vector<std::string>{"n", "x"}));
    EXPECT_EQ(chosen.values, (std::vector<float>{1, 5, 2, 6}));
  }
}

TEST(ReadersTest, MissingValuesReadAsZeroOrTheirRowsLeftOut) {
  const std::string text = ",a,b\np1,NA,2\np2,1,3\np3,4,NaN\n";
  ReadOptions zero;
  zero.missing = MissingValues::kZero;
  Table table;
  PreparationRecord record;
  ASSERT_TRUE(ReadTableText(text, "t", zero, &table, &record).ok());
  // The NA of p1 and the NaN of p3 become 0 in their places; the table keeps all three rows.
  EXPECT_EQ(table.values, (std::vector<float>{0, 2, 1, 3, 4, 0}));
  EXPECT_EQ(record.missingCells, 2u);
  // Both cells share one warning, which gives the count and the place of the first only.
  ASSERT_EQ(record.warnings.size(), 1u);
  EXPECT_NE(record.warnings[0].find("2 missing cells (first: line 2, row \"p1\", column \"a\") read as 0"),
            std::string::npos);

  // Rows are dropped by sample unit, not by line of the file. In the transposed text the missing
  // cells lie in the file's columns p1 and p3, and both directions must leave p2 alone with 1 and
  // 3.
  for (bool transpose : {false, true}) {
    ReadOptions drop;
    drop.missing = MissingValues::kDropRows;
    drop.transpose = transpose;
    // Transposed, the file's columns are the sample units.
    const std::string input = transpose ? ",p1,p2,p3\na,NA,1,4\nb,2,3,NaN\n" : text;
    Table dropped;
    PreparationRecord dropRecord;
    ASSERT_TRUE(ReadTableText(input, "t", drop, &dropped, &dropRecord).ok());
    EXPECT_EQ(dropped.rowNames, std::vector<std::string>{"p2"});
    EXPECT_EQ(dropped.values, (std::vector<float>{1, 3}));
    EXPECT_EQ(dropRecord.rowsDroppedMissing, (std::vector<std::string>{"p1", "p3"}));
  }
}

TEST(ReadersTest, LongTablesSumRepeatedPairsAndFillAbsentOnesWithZero) {
  ReadOptions options;
  options.longColumns = {"site", "taxon", "count"};
  Table table;
  PreparationRecord record;
  Status status = ReadTableText("site\ttaxon\tcount\ns2\tb\t1.5\ns1\ta\t2\ns2\tb\t2.25\ns1\tc\t1\ns2\tb\t1\n",
                                "t", options, &table, &record);
  ASSERT_TRUE(status.ok()) << status.message();
  // Samples and features keep the order of their first appearance: s2 before s1, and b, a, c.
  EXPECT_EQ(table.rowNames, (std::vector<std::string>{"s2", "s1"}));
  EXPECT_EQ(table.columnNames, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(table.values, (std::vector<float>{4.75f, 0, 0, 0, 2, 1}));
  // Counts the repeats, not the distinct pairs: one pair given three times makes 2. The line in
  // the warning is that of the first repeat, not of the first occurrence.
  EXPECT_EQ(record.summedPairs, 2u);
  ASSERT_EQ(record.warnings.size(), 1u);
  EXPECT_EQ(record.warnings[0], "2 repeated (sample, feature) pairs were summed (the first on line 4)");
}

TEST(ReadersTest, OptionTextsAreParsedOrRefused) {
  Separator separator;
  // A separator can be given by name or as the character itself; the refusal below must list the
  // names that are accepted.
  EXPECT_TRUE(ParseSeparator("tab", &separator).ok());
  EXPECT_EQ(separator, Separator::kTab);
  EXPECT_TRUE(ParseSeparator(";", &separator).ok());
  EXPECT_EQ(separator, Separator::kSemicolon);
  EXPECT_NE(ParseSeparator("|", &separator).message().find("use comma, semicolon, tab, blanks or auto"),
            std::string::npos);
  MissingValues missing;
  EXPECT_TRUE(ParseMissingValues("drop-rows", &missing).ok());
  EXPECT_EQ(missing, MissingValues::kDropRows);
  EXPECT_FALSE(ParseMissingValues("skip", &missing).ok());
}

// The three lengths take different ways through the padding: no bytes at all, a text that shares
// its one 64-byte block with the padding, and a million bytes, which fill exactly 15625 blocks and
// leave the padding a block of its own.
TEST(ReadersTest, Sha256OfKnownTexts) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace bcpolar
