// Transformations against vegan's decostand (fixtures/decostand_expected.txt,
// written by fixtures/make_decostand_expected.R), and the checks that ready
// a table for its distance measure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "bcpolar/prepare.h"

namespace bcpolar {
namespace {

// The slash is added here, so callers pass paths without a leading one. Fixtures and examples are
// found from the source directory set at build time, which keeps the tests independent of the
// directory they are started in as long as that setting is an absolute path.
std::string Source(const std::string& relative) { return std::string(BCPOLAR_SOURCE_DIR) + "/" + relative; }

// "data transform" -> rows of expected values.
std::map<std::string, std::vector<std::vector<double>>> ExpectedValues() {
  // A file that cannot be opened is not reported here: the loop reads nothing and the map comes
  // back empty, which the size check in the calling test then catches.
  std::ifstream in(Source("tests/prepare/fixtures/decostand_expected.txt"));
  std::map<std::string, std::vector<std::vector<double>>> expected;
  std::string line, key;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match at the start of the line and nowhere else, so
    // this is a prefix test. The rest of the line becomes the key for the rows that follow, up to
    // the next heading.
    if (line.rfind("# ", 0) == 0) {
      key = line.substr(2);
      continue;
    }
    std::vector<double> row;
    std::stringstream split(line);
    std::string cell;
    while (std::getline(split, cell, ',')) row.push_back(std::strtod(cell.c_str(), nullptr));
    // The first row of a key creates its entry. Rows ahead of the first heading would land under
    // the empty key and raise the number of entries.
    expected[key].push_back(row);
  }
  return expected;
}

// The failure check is an EXPECT because a fatal ASSERT cannot be used in a function that returns
// a value. After a failed read the test therefore goes on with whatever the table holds, and the
// row count check is what stops it.
Table ReadExample(const std::string& name) {
  Table table;
  PreparationRecord record;
  Status status = ReadTableFile(Source("examples/" + name), {}, &table, &record);
  EXPECT_TRUE(status.ok()) << status.message();
  return table;
}

TEST(TransformsTest, EveryTransformationGivesWhatVeganGives) {
  const auto expected = ExpectedValues();
  // Without this count an empty or shortened fixture would run the loop fewer times and still
  // pass.
  ASSERT_EQ(expected.size(), 32u);
  for (const auto& [key, rows] : expected) {
    // The key is cut at its first space, so a data file name cannot contain one. The part after
    // the space is the comma-separated list, passed on whole to the parser.
    const std::string data = key.substr(0, key.find(' '));
    const std::string list = key.substr(key.find(' ') + 1);
    // The table is read again for each key because ApplyTransforms changes it in place; a shared
    // copy would carry one key's result into the next.
    Table table = ReadExample(data);
    std::vector<Transform> transforms;
    ASSERT_TRUE(ParseTransformList(list, &transforms).ok()) << list;
    PreparationRecord record;
    Status status = ApplyTransforms(transforms, &table, &record);
    ASSERT_TRUE(status.ok()) << key << ": " << status.message();
    ASSERT_EQ(rows.size(), table.rowCount()) << key;
    // One rounding to float per step, the sums in double on both sides:
    // a few units in the last place of a float.
    const double tolerance = (transforms.size() == 1 ? 2 : 6) * 5.97e-8;
    // The tolerance is relative to the expected value: about 1.2e-7 for a single transformation
    // and 3.6e-7 for a list. The row and column counts are compared before any cell, so the index
    // below stays inside the values.
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].size(), table.columnCount()) << key;
      for (size_t j = 0; j < rows[i].size(); ++j) {
        // Cells are stored row by row, so with 3 columns row 2, column 1 (both counted from 0) is
        // value 7.
        const double want = rows[i][j], got = table.values[i * table.columnCount() + j];
        // A relative bound shrinks to nothing at zero, so an expected zero has to be met exactly.
        if (want == 0) {
          ASSERT_EQ(got, 0.0) << key << " row " << i << " column " << j;
        } else {
          ASSERT_LE(std::fabs(got - want), tolerance * std::fabs(want))
              << key << " row " << i << " column " << j << ": " << got << " vs " << want;
        }
      }
    }
  }
}

// Values worked out by hand on a small table, where the rule is not vegan's
// or is easy to state.
TEST(TransformsTest, SmallTableByHand) {
  struct Case {
    const char* list;
    std::vector<float> values;  // 2 x 2
    std::vector<float> expected;
  };
  // Tables are written row by row. For "log" the values are divided by the smallest positive one,
  // then 1 plus the base 2 logarithm is taken and zeros stay: 0.5, 1, 4 become 1, 2, 8 and then 1,
  // 2, 4. For "wisconsin" the column maxima 2 and 4 turn 2, 4, 1, 1 into 1, 1, 0.5, 0.25, and the
  // row totals 2 and 0.75 give the expected shares. Column 1, 3 standardizes to -1 and 1 over the
  // sample deviation, the root of 2.
  const std::vector<Case> cases = {
      {"log", {0, 1, 2, 8}, {0, 1, 2, 4}},
      {"log", {0, 0.5f, 1, 4}, {0, 1, 2, 4}},  // divided by 0.5 first
      {"pa", {0, 0.2f, -1, 3}, {0, 1, 0, 1}},
      {"arcsine-sqrt", {0, 0.5f, 1, 0.25f}, {0, static_cast<float>(M_PI / 4), static_cast<float>(M_PI / 2),
                                             static_cast<float>(M_PI / 6)}},
      {"row-total", {0, 0, 1, 3}, {0, 0, 0.25f, 0.75f}},  // an all-zero row stays 0
      {"column-standardize", {1, 5, 3, 5}, {-0.70710677f, 0, 0.70710677f, 0}},  // constant column -> 0
      {"wisconsin", {2, 4, 1, 1}, {0.5f, 0.5f, 2.0f / 3, 1.0f / 3}},
  };
  for (const Case& c : cases) {
    Table table;
    table.rowNames = {"r1", "r2"};
    table.columnNames = {"c1", "c2"};
    table.values = c.values;
    std::vector<Transform> transforms;
    ASSERT_TRUE(ParseTransformList(c.list, &transforms).ok());
    PreparationRecord record;
    ASSERT_TRUE(ApplyTransforms(transforms, &table, &record).ok()) << c.list;
    // EXPECT_FLOAT_EQ accepts a difference of up to 4 units in the last place, which leaves room
    // for the order in which thirds and roots are rounded.
    for (size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(table.values[k], c.expected[k]) << c.list << " cell " << k;
  }
}

TEST(TransformsTest, DataATransformationIsNotDefinedForIsRefused) {
  // A null expected text marks a list that must be accepted; otherwise it is a part of the
  // message, not the whole of it.
  struct Case {
    const char* list;
    std::vector<float> values;
    const char* expected;
  };
  // The cell named is found by its place in the table: -2 is the second value, so row r1, column
  // c2, and -3 is the third, so r2, c1. The lower bound of log1p is exclusive, hence -1 itself is
  // refused. In the accepted list the logarithm sees the row shares, such as 1/3 and 2/3, not the
  // numbers given.
  const std::vector<Case> cases = {
      {"sqrt", {1, -2, 3, 4}, "--transform sqrt needs non-negative values; row \"r1\", column \"c2\": -2"},
      {"hellinger", {1, 2, -3, 4}, "--transform hellinger needs non-negative values; row \"r2\", column \"c1\": -3"},
      {"arcsine-sqrt", {0.5f, 1.5f, 0, 1}, "--transform arcsine-sqrt needs proportions, values from 0 to 1; row \"r1\", column \"c2\": 1.5"},
      {"log1p", {0, -1, 0, 0}, "--transform log1p needs values above -1"},
      {"row-total,log", {1, 2, 3, 4}, nullptr},
  };
  for (const Case& c : cases) {
    Table table;
    table.rowNames = {"r1", "r2"};
    table.columnNames = {"c1", "c2"};
    table.values = c.values;
    std::vector<Transform> transforms;
    // Each list is well formed, so parsing has to succeed; the refusal depends on the values and
    // comes from ApplyTransforms.
    ASSERT_TRUE(ParseTransformList(c.list, &transforms).ok());
    PreparationRecord record;
    Status status = ApplyTransforms(transforms, &table, &record);
    // This case has to leave the loop before the search below, since find must not be given a null
    // pointer.
    if (c.expected == nullptr) {
      EXPECT_TRUE(status.ok()) << c.list;
      continue;
    }
    EXPECT_NE(status.message().find(c.expected), std::string::npos) << status.message();
  }
  std::vector<Transform> transforms;
  // One unknown name fails the list even though the names before it are valid, and the message
  // quotes that name alone.
  Status status = ParseTransformList("sqrt,hellinger,relative", &transforms);
  EXPECT_NE(status.message().find("\"relative\" is not a transformation; use sqrt, fourth-root"),
            std::string::npos);
}

// The number of rows is taken from the number of values, so it must be worked out before the
// values are moved into the table. Twelve values in 3 columns give rows p1 to p4 and columns s1 to
// s3. The values must fill whole rows, and columns must not be 0.
Table Small(std::vector<float> values, size_t columns) {
  Table table;
  for (size_t i = 0; i < values.size() / columns; ++i) table.rowNames.push_back("p" + std::to_string(i + 1));
  for (size_t j = 0; j < columns; ++j) table.columnNames.push_back("s" + std::to_string(j + 1));
  table.values = std::move(values);
  return table;
}

TEST(PrepareTest, AllZeroRowsAreRefusedWhereTheMeasureIsUndefinedForThem) {
  for (DistanceMeasure measure :
       {DistanceMeasure::kSorensen, DistanceMeasure::kRelativeSorensen, DistanceMeasure::kJaccard,
        DistanceMeasure::kChiSquare, DistanceMeasure::kCorrelation}) {
    Table table = Small({1, 2, 0, 0, 0, 0, 3, 1, 0, 0, 0, 0}, 3);  // p2 and p4 empty
    PrepareOptions options;
    options.measure = measure;
    PreparationRecord record;
    Status status = PrepareTable(options, &table, &record);
    EXPECT_FALSE(status.ok());
    // Both empty rows are counted and named in one message, so a user need not repeat the run to
    // find the second.
    EXPECT_NE(status.message().find("2 rows are zero in every column (\"p2\", \"p4\")"), std::string::npos)
        << status.message();
    EXPECT_NE(status.message().find("--drop-empty"), std::string::npos);

    options.dropEmpty = true;
    // The same table goes in again after the refusal. The rows and names expected below hold only
    // if the refused call left them in place.
    ASSERT_TRUE(PrepareTable(options, &table, &record).ok());
    EXPECT_EQ(table.rowNames, (std::vector<std::string>{"p1", "p3"}));
    // s3 is then zero in every row left, and is left out too (but under
    // correlation, where it counts).
    if (measure == DistanceMeasure::kCorrelation) {
      EXPECT_EQ(table.values, (std::vector<float>{1, 2, 0, 3, 1, 0}));
    } else {
      EXPECT_EQ(table.values, (std::vector<float>{1, 2, 3, 1}));
      EXPECT_EQ(record.columnsDroppedEmpty, std::vector<std::string>{"s3"});
    }
    EXPECT_EQ(record.rowsDroppedEmpty, (std::vector<std::string>{"p2", "p4"}));
  }
  // Row p2 is zero throughout, but a Euclidean distance to it is defined, so the table is accepted
  // without dropEmpty and keeps its 3 rows.
  Table table = Small({1, 2, 0, 0, 0, 0, 3, 1, 0}, 3);
  PrepareOptions euclidean;
  euclidean.measure = DistanceMeasure::kEuclidean;
  PreparationRecord record;
  ASSERT_TRUE(PrepareTable(euclidean, &table, &record).ok());
  EXPECT_EQ(table.rowCount(), 3u);
}

TEST(PrepareTest, AnAllZeroColumnIsLeftOutAndHasNoScore) {
  Table table = Small({1, 0, 2, 0, 0, 3, 4, 0, 1}, 3);  // s2 empty
  PrepareOptions options;
  options.columnScores = true;
  PreparationRecord record;
  ASSERT_TRUE(PrepareTable(options, &table, &record).ok());
  EXPECT_EQ(table.columnNames, (std::vector<std::string>{"s1", "s3"}));
  EXPECT_EQ(table.values, (std::vector<float>{1, 2, 0, 3, 4, 1}));
  EXPECT_EQ(record.columnsDroppedEmpty, std::vector<std::string>{"s2"});
  ASSERT_EQ(record.warnings.size(), 1u);
  EXPECT_EQ(record.warnings[0], "1 column is zero in every row (\"s2\"): left out of the distances, "
                                "which do not change, and gets no column score");
  // The dropped name returns to its old place between s1 and s3, not to the end of the list.
  EXPECT_EQ(NamesOfAllColumns(record, table), (std::vector<std::string>{"s1", "s2", "s3"}));
  // The scores passed in belong to the kept columns in their order, here s1 and s3. They are
  // spread over the original three, with NaN where s2 was, so a missing score cannot be taken for
  // a score of 0.
  std::vector<float> scores = ScoresOfAllColumns(record, {0.5f, 0.25f});
  ASSERT_EQ(scores.size(), 3u);
  EXPECT_EQ(scores[0], 0.5f);
  EXPECT_TRUE(std::isnan(scores[1]));
  EXPECT_EQ(scores[2], 0.25f);

  // Under correlation the column counts among each row's values: kept.
  Table correlation = Small({1, 0, 2, 0, 0, 3, 4, 0, 1}, 3);
  // The options are reused with the measure alone changed, while the table and the record are new
  // because the first call altered both.
  options.measure = DistanceMeasure::kCorrelation;
  PreparationRecord correlationRecord;
  ASSERT_TRUE(PrepareTable(options, &correlation, &correlationRecord).ok());
  EXPECT_EQ(correlation.columnCount(), 3u);
  EXPECT_TRUE(correlationRecord.columnsDroppedEmpty.empty());
}

TEST(PrepareTest, NegativeValuesLeftByATransformationAreRefusedBeforeMeasuresNeedingNonNegativeData) {
  for (DistanceMeasure measure : {DistanceMeasure::kSorensen, DistanceMeasure::kJaccard,
                                  DistanceMeasure::kChiSquare, DistanceMeasure::kRelativeSorensen}) {
    // Column s1 holds 1, 3, 5. The roots 1, 1.732 and 2.236 have mean 1.656 and sample deviation
    // 0.622, so p1 becomes about -1.056. The text searched for stops after "-1", which leaves the
    // number of printed digits open. The message names column-standardize, the step that brought
    // in the negative values, and not sqrt.
    Table table = Small({1, 2, 3, 4, 5, 7}, 2);
    PrepareOptions options;
    options.measure = measure;
    ASSERT_TRUE(ParseTransformList("sqrt,column-standardize", &options.transforms).ok());
    PreparationRecord record;
    Status status = PrepareTable(options, &table, &record);
    EXPECT_NE(status.message().find("--transform column-standardize leaves negative values (row \"p1\", "
                                    "column \"s1\": -1"),
              std::string::npos)
        << status.message();
    EXPECT_NE(status.message().find("distance needs non-negative data"), std::string::npos);
  }
  // The raw data are the same as above; negative values after standardizing are no obstacle to a
  // Euclidean distance.
  Table table = Small({1, 2, 3, 4, 5, 7}, 2);
  PrepareOptions options;
  options.measure = DistanceMeasure::kEuclidean;
  ASSERT_TRUE(ParseTransformList("column-standardize", &options.transforms).ok());
  PreparationRecord record;
  EXPECT_TRUE(PrepareTable(options, &table, &record).ok());
  EXPECT_EQ(record.transforms, std::vector<std::string>{"column-standardize"});
}

TEST(PrepareTest, ThePreparedTableReadsBackAsTheSameFloats) {
  Table table = ReadExample("lichen.csv");
  PrepareOptions options;
  ASSERT_TRUE(ParseTransformList("hellinger", &options.transforms).ok());
  PreparationRecord record;
  ASSERT_TRUE(PrepareTable(options, &table, &record).ok());
  // The comma and the quotes would each break a plain comma-separated cell, so the name survives
  // the round trip only if it is quoted on writing and unquoted on reading.
  table.rowNames[0] = "plot, \"18\"";  // a name that must be quoted
  const std::string text = FormatPreparedTable(table);
  Table again;
  PreparationRecord againRecord;
  ASSERT_TRUE(ReadTableText(text, "prepared", {}, &again, &againRecord).ok());
  EXPECT_EQ(again.rowNames, table.rowNames);
  EXPECT_EQ(again.columnNames, table.columnNames);
  ASSERT_EQ(again.values.size(), table.values.size());
  // The comparison is exact, with no tolerance. The text must therefore carry enough digits to
  // give back each float, for which nine significant digits suffice.
  for (size_t k = 0; k < table.values.size(); ++k) ASSERT_EQ(again.values[k], table.values[k]) << k;
  EXPECT_NE(PreparationRecordJson(record).find("\"transforms\": [\"hellinger\"]"), std::string::npos);
}

}  // namespace
}  // namespace bcpolar
