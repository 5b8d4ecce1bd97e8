// `bcpolar run` on the tables ecologists have, and `bcpolar prepare`: every
// format of the same data gives the rows.csv of the plain CSV; what a
// measure cannot take is refused before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "e2e/cli_process.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

// Runs the command line on several spellings of the same table and compares result files, warnings
// and exit codes. SplitCsv takes an example apart, Formats writes its cells in other layouts, and
// a run of each layout must give the same rows.csv, byte for byte, as the plain CSV. The same
// helpers build a table with an added zero column, whose results must match the plain run once
// that column is taken out. The refusals use small tables written in place, and must exit with
// status 2 and leave no output directory.
class PreparedInputTest : public WorkingDirectoryTest {};

std::string Source(const std::string& relative) { return std::string(BCPOLAR_SOURCE_DIR) + "/" + relative; }

// Cuts at each comma and knows nothing of quotes, so it suits tables without commas inside cells.
// An empty first cell is kept, which holds the header in line with the rows: ",a,b" gives "", "a",
// "b". An empty last cell is lost: "p1,1," gives two fields.
std::vector<std::vector<std::string>> SplitCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    rows.emplace_back();
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) rows.back().push_back(field);
  }
  return rows;
}

// Puts the separator before each field but the first, so no line ends in one; no fields give an
// empty string.
std::string Join(const std::vector<std::string>& fields, const std::string& separator) {
  std::string text;
  for (size_t k = 0; k < fields.size(); ++k) text += (k ? separator : "") + fields[k];
  return text;
}

// The same data written as other programs write it, each with the options
// it needs.
struct Format {
  std::string file;
  std::string content;  // empty: copy of `source`
  std::string source;
  std::vector<std::string> options;
  // Empty where no warning is expected; stderr is then not searched.
  std::string note;  // a line stderr must hold
};

// Builds the text layouts from the same cell strings, so apart from the split values of the
// triples the digits stay the same, and a difference in rows.csv comes from how the layout was
// read. The rows must be as wide as the header: the transposing loop takes its width from rows[0]
// and indexes each row with it.
std::vector<Format> Formats(const std::string& example) {
  const auto rows = SplitCsv(ReadFile(Source("examples/" + example)));
  std::vector<Format> formats;
  std::string tsv, rTable, semicolons, transposed, triples = "plot,species,cover\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    tsv += Join(rows[i], "\t") + "\n";
    std::vector<std::string> quoted = rows[i];
    for (size_t j = 0; j < quoted.size(); ++j)
      if (i == 0 || j == 0) quoted[j] = "\"" + quoted[j] + "\"";
    // The header then has one field fewer than the rows, as R's write.table leaves it: "a" "b"
    // stands above "p1" 1 2.
    if (i == 0) quoted.erase(quoted.begin());  // no corner cell
    rTable += Join(quoted, " ") + "\n";
    // Joined with semicolons first, so that the commas put in afterwards can be decimal marks:
    // p1;0.5;2 becomes p1;0,5;2. The swap runs over names as well as numbers.
    std::string line = Join(rows[i], ";");
    for (char& c : line)
      if (c == '.') c = ',';
    semicolons += line + "\r\n";
  }
  // Cell j of each row goes into line j, so the corner cell stays first and the sample names
  // become the header.
  for (size_t j = 0; j < rows[0].size(); ++j) {
    std::vector<std::string> column;
    for (const auto& row : rows) column.push_back(row[j]);
    transposed += Join(column, ",") + "\n";
  }
  // Counts the split pairs, because the expected warning quotes their number.
  size_t repeated = 0;
  for (size_t i = 1; i < rows.size(); ++i)
    for (size_t j = 1; j < rows[i].size(); ++j) {
      // Zeros are left out except in the first sample, whose lines name each species in the CSV's
      // order. The comparison is on text, so a cell written 0.0 would still be listed.
      if (rows[i][j] == "0" && i > 1) continue;
      // The pair then stands on two lines with cover 1 each, and the reader has to add them;
      // keeping just one would give 1 and change the scores.
      if (rows[i][j] == "2") {  // given as 1 + 1
        triples += rows[i][0] + "," + rows[0][j] + ",1\n" + rows[i][0] + "," + rows[0][j] + ",1\n";
        ++repeated;
      } else {
        triples += rows[i][0] + "," + rows[0][j] + "," + rows[i][j] + "\n";
      }
    }
  formats.push_back({"table.tsv", tsv, "", {}, ""});
  formats.push_back({"table.txt", rTable, "", {}, ""});
  // The first three bytes are the UTF-8 byte order mark. A reader that kept them would see them as
  // part of the corner cell.
  formats.push_back({"table-semicolon.csv", "\xEF\xBB\xBF" + semicolons, "", {}, ""});
  formats.push_back({"species-by-plots.csv", transposed, "", {"--transpose"}, ""});
  formats.push_back({"triples.csv", triples, "", {"--long", "plot,species,cover"},
                     "warning: " + std::to_string(repeated) + " repeated (sample, feature) pairs were summed"});
  if (example == "dune.csv") {
    formats.push_back({"dune.biom", "", Source("tests/prepare/fixtures/dune.biom"), {}, ""});
    formats.push_back({"dune-v1.biom", "", Source("tests/prepare/fixtures/dune-v1.biom"), {}, ""});
  }
  return formats;
}

TEST_F(PreparedInputTest, EveryFormatOfTheDataGivesTheScoresOfThePlainCsv) {
  for (const char* example : {"dune.csv", "lichen.csv"}) {
    CliResult plain = RunCli({"run", Source("examples/" + std::string(example)), "-o", "plain"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Compared as text further down, so a difference in the last digit of one score fails the
    // test.
    const std::string expected = ReadFile("plain/rows.csv");
    for (const Format& format : Formats(example)) {
      SCOPED_TRACE(std::string(example) + " as " + format.file);
      WriteFile(format.file, format.content.empty() ? ReadFile(format.source) : format.content);
      std::vector<std::string> args = {"run", format.file, "-o", "out-" + format.file};
      args.insert(args.end(), format.options.begin(), format.options.end());
      CliResult run = RunCli(args);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(ReadFile("out-" + format.file + "/rows.csv"), expected);
      if (!format.note.empty()) EXPECT_NE(run.err.find(format.note), std::string::npos) << run.err;
    }
    // Both examples use the same directory names, and a run refuses a directory with earlier
    // results unless given --force, so these must go before the next example. Formats is called
    // again just for the file names.
    std::filesystem::remove_all("plain");
    for (const Format& format : Formats(example)) std::filesystem::remove_all("out-" + format.file);
  }
}

TEST_F(PreparedInputTest, ThePreparedTableRunsAsThePreparedRun) {
  const std::string dune = Source("examples/dune.csv");
  CliResult prepared = RunCli({"prepare", dune, "-o", "table.csv", "--transform", "sqrt,wisconsin"});
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  EXPECT_NE(prepared.out.find("Wrote table.csv: 20 sample units by 30 columns, transformed by sqrt, wisconsin"),
            std::string::npos)
      << prepared.out;
  CliResult direct = RunCli({"run", dune, "-o", "direct", "--transform", "sqrt,wisconsin", "--column-scores"});
  ASSERT_EQ(direct.status, 0) << direct.err;
  // No --transform here: table.csv already holds the transformed values, and the option would
  // transform them a second time. Equal results also show that the written table keeps enough
  // digits.
  CliResult again = RunCli({"run", "table.csv", "-o", "again", "--column-scores"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadFile("direct/rows.csv"), ReadFile("again/rows.csv"));
  EXPECT_EQ(ReadFile("direct/columns.csv"), ReadFile("again/columns.csv"));
  EXPECT_NE(ReadFile("direct/rows.csv"), ReadFile(Source("examples/dune.csv")));
  // An existing file is kept unless --force.
  CliResult refused = RunCli({"prepare", dune, "-o", "table.csv"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("table.csv exists; give --force to replace it"), std::string::npos);
}

TEST_F(PreparedInputTest, AnAllZeroColumnGetsNoScoreAndTheRunGoesOn) {
  auto rows = SplitCsv(ReadFile(Source("examples/dune.csv")));
  std::string text;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Index 3 comes after the corner cell and two species, so the new column is the third of the
    // data. Its scores are therefore expected in columns[3], with the header in columns[0].
    rows[i].insert(rows[i].begin() + 3, i == 0 ? "Nothing" : "0");
    text += Join(rows[i], ",") + "\n";
  }
  WriteFile("with-empty.csv", text);
  CliResult plain = RunCli({"run", Source("examples/dune.csv"), "-o", "plain", "--column-scores"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  CliResult run = RunCli({"run", "with-empty.csv", "-o", "out", "--column-scores"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("warning: 1 column is zero in every row (\"Nothing\"): left out of the distances, "
                         "which do not change, and gets no column score"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile("out/rows.csv"), ReadFile("plain/rows.csv"));
  std::vector<std::string> columns = ReadLines("out/columns.csv"), plainColumns = ReadLines("plain/columns.csv");
  // Stops the test on a wrong count, since entry 3 is read and erased next.
  ASSERT_EQ(columns.size(), plainColumns.size() + 1);
  // No score on any axis (empty cells), no correlation with the axes (NA).
  EXPECT_EQ(columns[3], "Nothing,,,,NA,NA,NA,NA,NA,NA");
  // With its line gone the rest must equal the plain run, so the zero column moves no other score
  // or correlation.
  columns.erase(columns.begin() + 3);
  EXPECT_EQ(columns, plainColumns);
  // The run record says what was left out and why.
  const std::string record = ReadFile("out/run.json");
  // The next two searches start from this position, so the same text earlier in the record does
  // not count.
  const size_t preparation = record.find("\"preparation\": {");
  ASSERT_NE(preparation, std::string::npos) << record;
  EXPECT_NE(record.find("\"columns_dropped_empty\": [", preparation), std::string::npos);
  EXPECT_NE(record.find("\"Nothing\"", preparation), std::string::npos);
  EXPECT_NE(record.find("1 column is zero in every row (\\\"Nothing\\\")"), std::string::npos) << record;
}

TEST_F(PreparedInputTest, WhatTheMeasureCannotTakeIsRefusedBeforeTheRun) {
  WriteFile("empty-row.csv", ",a,b\np1,1,2\np2,0,0\np3,3,1\np4,2,2\n");
  // Cut after 300 bytes, all on one line, so the parser runs out of input at column 301, the place
  // the message names.
  WriteFile("cut.biom", ReadFile(Source("tests/prepare/fixtures/dune-v1.biom")).substr(0, 300));
  WriteFile("treatment.csv", ",a,treatment,b\np1,1,grazed,2\np2,0,open,1\np3,3,grazed,1\np4,2,open,2\n");
  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  };
  // The standardized value can be checked by hand: column a holds 1, 0, 3, 2, with mean 1.5 and
  // sample standard deviation sqrt(5/3), about 1.291, so p1 becomes -0.5 / 1.291, about -0.387.
  // Each message is searched for as a part of stderr, so some entries give just its beginning or
  // its end.
  const std::vector<Refusal> refusals = {
      {{"run", "empty-row.csv", "-o", "out"},
       "bcpolar: empty-row.csv: 1 row is zero in every column (\"p2\"), and the sorensen distance is "
       "undefined for them; leave them out with --drop-empty, or remove them from the data"},
      {{"run", "empty-row.csv", "-o", "out", "--transform", "column-standardize"},
       "bcpolar: empty-row.csv: --transform column-standardize leaves negative values (row \"p1\", column "
       "\"a\": -0.38729835), and the sorensen distance needs non-negative data"},
      {{"run", "treatment.csv", "-o", "out"},
       "bcpolar: treatment.csv: 1 column holds text, not numbers: \"treatment\" (line 2, row \"p1\": \"grazed\"). Leave "
       "it out with --exclude treatment"},
      {{"run", "empty-row.csv", "-o", "out", "--na", "sometimes"},
       "bcpolar: --na \"sometimes\" is not a choice; use error, zero or drop-rows"},
      {{"run", Source("tests/prepare/fixtures/dune-v3.biom"), "-o", "out"},
       "dune-v3.biom: BIOM format version 3.0 is not supported; expected 2.1 (or 2.0)"},
      {{"run", "cut.biom", "-o", "out"}, "cut.biom line 1, column 301: not valid JSON"},
      {{"prepare", "treatment.csv", "-o", "out"}, "bcpolar: treatment.csv: 1 column holds text"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.args[1]);
    CliResult result = RunCli(refusal.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(CountLines(result.err), 1u) << result.err;
    EXPECT_NE(result.err.find(refusal.message), std::string::npos) << result.err;
    // The cases share this name, so a directory left behind by one would fail the later ones too.
    EXPECT_FALSE(FileExists("out"));
  }
  CliResult dropped = RunCli({"run", "empty-row.csv", "-o", "dropped", "--drop-empty"});
  ASSERT_EQ(dropped.status, 0) << dropped.err;
  EXPECT_NE(dropped.err.find("warning: 1 row is zero in every column (\"p2\"): left out (--drop-empty)"),
            std::string::npos);
  // The header and p1, p3 and p4; p2 was dropped.
  EXPECT_EQ(ReadLines("dropped/rows.csv").size(), 4u);
  CliResult excluded = RunCli({"run", "treatment.csv", "-o", "excluded", "--exclude", "treatment"});
  EXPECT_EQ(excluded.status, 0) << excluded.err;
}

}  // namespace
}  // namespace bcpolar::testing
