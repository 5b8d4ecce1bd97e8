/*
 * Checks COLSCORES, which averages the row scores with a column's values as weights, through its
 * return code and the files it leaves in the working directory. Score runs it on the fixture's
 * names, title and row scores, and GraphScores then parses GRAPHCOL.GPH back into numbers. Success
 * is judged by that file, failure by the code and the text in VELTA.ERR.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_run.h"
#include "ordination/ordination.h"
#include "platform/allocation.h"
#include "support/temp_dir.h"

namespace bcpolar {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::ReadLines;

constexpr const char* kEmptyColumnLine = "Empty variables; attempt to divide by zero.\n";

class ColumnScoresTest : public testing::WorkingDirectoryTest {
 protected:
  void SetUp() override {
    WorkingDirectoryTest::SetUp();
    // A std::array member starts with unset chars, so the title is blanked before COLSCORES
    // receives it.
    title_.fill(' ');
    for (int j = 1; j <= 4; ++j) names_.push_back(MakeName("C" + std::to_string(j)));
  }
  void TearDown() override {
    allocation_seam::Reset();
    WorkingDirectoryTest::TearDown();
  }
  // 4 rows x `columns` values (row-major) against two axes of row scores.
  int32_t Score(const std::vector<float>& values, int32_t axes = 2) {
    // The column count follows from the length of values; more than 4 columns would outrun names_.
    return COLSCORES(testing::TestRun(), values.data(), 4, static_cast<int32_t>(values.size() / 4), rowScores_.data(),
                     axes, names_.data(), title_);
  }
  // The scores of item `item` (1-based) as GRAPHCOL.GPH shows them.
  std::vector<double> GraphScores(size_t item) {
    const std::vector<std::string> lines = ReadLines("GRAPHCOL.GPH");
    std::vector<double> scores;
    // Two lines come before the items, so item 1 is lines[2]; at() throws if the file is shorter.
    const std::string& line = lines.at(item + 1);
    // After the 8-byte name come fields 12 wide, so two axes end at character 32. An incomplete
    // last field is dropped.
    for (size_t at = 8; at + 12 <= line.size(); at += 12)
      scores.push_back(std::strtod(line.substr(at, 12).c_str(), nullptr));
    return scores;
  }

  std::array<char, 80> title_;
  std::vector<Name8> names_;
  // Column-major: axis 1 then axis 2.
  std::vector<float> rowScores_ = {1.25f, -3.5f, 0.5f, 6.0f, 2.0f, 0.0f, -1.0f, 4.5f};
};

TEST_F(ColumnScoresTest, WeightedAveragesOfTheRowScores) {
  const std::vector<float> values = {
      0, 2, 1, 1,  //
      0, 2, 0, 2,  //
      2.5f, 2, 3, 0,  //
      0, 2, 0, -1,  //
  };
  ASSERT_EQ(Score(values), 0);
  EXPECT_EQ(ReadLines("GRAPHCOL.GPH").at(1), "     4");
  // One value: the score of its row. A constant column: the plain mean.
  EXPECT_EQ(GraphScores(1), (std::vector<double>{0.5, -1.0}));
  EXPECT_EQ(GraphScores(2), (std::vector<double>{1.0625, 1.375}));
  // The weights 1, 0, 3, 0 sum to 4 and give 0.6875 and -0.25, both exact in binary, so the parsed
  // text can be compared without a tolerance.
  EXPECT_EQ(GraphScores(3), (std::vector<double>{(1.25 + 1.5) / 4, (2.0 - 3.0) / 4}));
  // Negative values are weights like any other.
  EXPECT_EQ(GraphScores(4), (std::vector<double>{(1.25 - 7.0 - 6.0) / 2, (2.0 - 4.5) / 2}));
  EXPECT_FALSE(FileExists("VELTA.ERR"));
}

TEST_F(ColumnScoresTest, EmptyColumnFailsWith63AndWritesNoGraph) {
  for (const std::vector<float>& values : {
           std::vector<float>{1, 0, 1, 0, 1, 0, 1, 0},   // zeros
           std::vector<float>{1, 1, 1, -1, 1, 0, 1, 0},  // cancels to 0
       }) {
    // In both tables the second of two columns sums to 0. The error file must hold just one line
    // on the second pass too.
    EXPECT_EQ(Score(values), 63);
    EXPECT_EQ(ReadFile("VELTA.ERR"), kEmptyColumnLine);
    EXPECT_FALSE(FileExists("GRAPHCOL.GPH"));
  }
}

TEST_F(ColumnScoresTest, NoAxesWritesTheNamesOnly) {
  // The second column is all zeros, which gives 63 with two axes, but with no axes the call must
  // succeed.
  ASSERT_EQ(Score({1, 0, 1, 0, 1, 0, 1, 0}, 0), 0);
  const std::vector<std::string> lines = ReadLines("GRAPHCOL.GPH");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "C1      ");
}

TEST_F(ColumnScoresTest, WorkArrayFailures) {
  const std::vector<float> good = {1, 1, 1, 1, 1, 1, 1, 1};
  const std::vector<float> empty = {1, 0, 1, 0, 1, 0, 1, 0};
  struct Case {
    const char* label;
    // Which allocation or release is to fail, counted from 1; 0 is given for the kind that should
    // not fail.
    int64_t failAllocation, failRelease;
    const std::vector<float>* values;
    int32_t status;
    const char* errorFile;
  } cases[] = {
      {"first allocation", 1, 0, &good, 9, "Out of memory.\n"},
      {"second allocation", 2, 0, &good, 9, "Out of memory.\n"},
      {"release after success", 0, 1, &good, 12, "Error deallocating memory.\n"},
      {"release after 63", 0, 2, &empty, 12, "Error deallocating memory.\n"},
  };
  for (const Case& c : cases) {
    allocation_seam::Reset();
    allocation_seam::FailAllocationAt(c.failAllocation);
    allocation_seam::FailReleaseAt(c.failRelease);
    // A failed release outranks the earlier status: the empty column that would give 63 ends with
    // 12, and only the release message is left in the file.
    EXPECT_EQ(Score(*c.values), c.status) << c.label;
    EXPECT_EQ(ReadFile("VELTA.ERR"), c.errorFile) << c.label;
  }
}

}  // namespace
}  // namespace bcpolar
