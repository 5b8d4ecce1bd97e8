/*
 * Tests the extraction of ordination axes from a distance matrix. For each axis RunAxisLoop shows
 * a caption, picks two endpoints, stores the scores of the rows and replaces the matrix by its
 * residuals, so the next axis works on what the last one left. It stops at the number of axes
 * asked for, when no distance is left, on a cancel, on a failed write or on a refused option. Most
 * tests run the whole loop through the fixture; two call EXTRACTAXIS directly with a state of
 * their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/test_run.h"
#include "errors/error_report.h"
#include "ordination/ordination.h"
#include "ordination_fixtures.h"
#include "support/temp_dir.h"

namespace bcpolar {
namespace {

using testing::FromPoints;
using testing::FromUpper;
using testing::RandomMatrix;
using testing::ReadFile;
using testing::RecordingGauge;
using testing::Square;

constexpr const char* kAllInformation = " All of the possible information has been extracted.";

class AxisLoopTest : public testing::WorkingDirectoryTest {
 protected:
  void SetUp() override {
    WorkingDirectoryTest::SetUp();
    RecordingGauge::Bind();
    options_.Title.fill(' ');
    options_.VersionText.fill(' ');
    options_.EndpointMethod = 1;
    options_.ProjectionGeometry = 1;
    options_.ResidualGeometry = 1;
    options_.DistanceMinimized = 1;
    options_.NumberOfAxes = 3;
  }
  void TearDown() override {
    RecordingGauge::Unbind();
    WorkingDirectoryTest::TearDown();
  }

  // Runs the loop on `m` as the driver does; the result file is RESULT.TXT
  // unless another path is given.
  int32_t Run(Square& m, const char* resultPath = "RESULT.TXT") {
    const size_t n = static_cast<size_t>(m.n);
    // Names R1, R2 and so on are made only when the count does not fit, so names of an earlier run
    // of the same size stay.
    if (rowNames_.size() != n) {
      rowNames_.clear();
      for (size_t i = 0; i < n; ++i) rowNames_.push_back(MakeName("R" + std::to_string(i + 1)));
    }
    axisScores_.assign(n, 0.0f);
    // Holds one block of n scores per axis. The maximum with 0 keeps a negative axis count from
    // becoming a huge size_t.
    rowScores_.assign(n * static_cast<size_t>(std::max(options_.NumberOfAxes, 0)), 0.0f);
    OrdinationState& state = testing::TestState();
    state.cumulativePercent = 0.0f;
    // Has to come before the loop, which overwrites m with residuals. The state is shared between
    // runs, so the percentage is reset as well.
    state.originalSumOfSquares = OriginalSumOfSquares(testing::TestRun(), m.data(), m.n);
    ResultReport report;
    EXPECT_TRUE(report.Open(resultPath));
    int32_t cancelFlag = 0;
    AxisLoopInput input{testing::TestRun(), &state, nullptr, &options_,         m.data(),           m.n,
                        rowNames_.data(),  &subjectiveNames_,  axisScores_.data(),
                        rowScores_.data(), &report,            &cancelFlag};
    axesExtracted_ = -1;
    const int32_t status = RunAxisLoop(input, &axesExtracted_);
    report.Close();
    return status;
  }
  float RowScore(int32_t row, int32_t axis) const {
    // Row and axis count from 1: with four rows, row 2 on axis 2 is element 1 * 4 + 1 = 5.
    return rowScores_[static_cast<size_t>(axis - 1) * rowNames_.size() + (row - 1)];
  }
  bool ResultHasAllInformationLine() const {
    return ReadFile("RESULT.TXT").find(kAllInformation) != std::string::npos;
  }
  // The text comes from ErrorMessageLines itself, so a comparison with it checks the code and the
  // context, not the wording.
  std::string ErrorFileFor(int32_t code, int32_t context) const {
    std::string text;
    for (const std::string& line : ErrorMessageLines(code, context, 0, BlankName()))
      text += line + "\n";
    return text;
  }

  RunOptions options_;
  std::vector<Name8> rowNames_;
  std::vector<Name8> subjectiveNames_;
  std::vector<float> axisScores_;
  std::vector<float> rowScores_;
  int32_t axesExtracted_ = -1;
};

TEST_F(AxisLoopTest, ThreeRowsOnALineGiveOneFullAxis) {
  // The values fill the upper triangle row by row: d(1,2) = 1, d(1,3) = 2, d(2,3) = 1. The squares
  // sum to 1 + 4 + 1 = 6, and row 2 scores (4 + 1 - 1) / (2 * 2) = 1, which leaves no residual.
  Square m = FromUpper(3, {1, 2, 1});
  EXPECT_EQ(OriginalSumOfSquares(testing::TestRun(), m.data(), m.n), 6.0f);
  ASSERT_EQ(Run(m), 0);
  EXPECT_EQ(axesExtracted_, 1);
  const OrdinationState& state = testing::TestState();
  EXPECT_EQ(state.firstEndpoint, 1);
  EXPECT_EQ(state.secondEndpoint, 3);
  EXPECT_EQ(state.cumulativePercent, 100.0f);
  EXPECT_EQ(state.axisPercent, 100.0f);
  EXPECT_EQ(state.residualSumOfSquares, 0.0f);
  EXPECT_EQ(rowScores_, (std::vector<float>{0, 1, 2, 0, 0, 0, 0, 0, 0}));
  for (float r : m.d) EXPECT_EQ(r, 0.0f);
  // Axis 2 is announced before the loop finds that nothing is left, so there is one caption more
  // than axes.
  EXPECT_EQ(RecordingGauge::captions,
            (std::vector<std::string>{"Calculating axis 1", "Calculating axis 2"}));
  EXPECT_TRUE(ResultHasAllInformationLine());
}

TEST_F(AxisLoopTest, EndpointsScoreZeroAndDInEveryGeometry) {
  for (int32_t projection : {1, 2}) {
    for (int32_t residual : {1, 2}) {
      Square m = RandomMatrix(9, 5);
      OrdinationState state;
      state.originalSumOfSquares = OriginalSumOfSquares(testing::TestRun(), m.data(), m.n);
      // Saved first, because EXTRACTAXIS sets this distance to 0. Rows 2 and 7 count from 1, the
      // scores from 0, hence the indices 1 and 6.
      const float d = m.at(2, 7);
      std::vector<float> scores(m.n);
      EXTRACTAXIS(testing::TestRun(), m.data(), m.n, 2, 7, projection, residual, d, scores.data(), &state);
      SCOPED_TRACE(::testing::Message() << projection << "/" << residual);
      EXPECT_EQ(scores[1], 0.0f);
      EXPECT_EQ(scores[6], d);
      EXPECT_EQ(m.at(2, 7), 0.0f);
      float sum = 0.0f;
      for (int32_t i = 1; i <= m.n; ++i) {
        EXPECT_EQ(m.at(i, i), 0.0f);
        for (int32_t j = i + 1; j <= m.n; ++j) {
          EXPECT_EQ(m.at(i, j), m.at(j, i));
          EXPECT_GE(m.at(i, j), 0.0f);
          // Multiplies in double and rounds to float after each addition. The exact comparison
          // below needs the same rounding and the same row-by-row order.
          sum = static_cast<float>(sum + static_cast<double>(m.at(i, j)) * m.at(i, j));
        }
      }
      EXPECT_EQ(state.residualSumOfSquares, sum);
    }
  }
}

TEST_F(AxisLoopTest, EuclideanResidualsOfOverstretchedPairsAreZero) {
  // Not a metric: row 2 projects farther from both ends than its distances.
  for (int32_t residual : {1, 2}) {
    Square m = FromUpper(3, {1, 2, 0.5f});
    OrdinationState state;
    state.originalSumOfSquares = 5.25f;
    std::vector<float> scores(3);
    EXTRACTAXIS(testing::TestRun(), m.data(), 3, 1, 3, 1, residual, 2.0f, scores.data(), &state);
    EXPECT_EQ(scores[1], 1.1875f);  // (4 + 1 - 0.25) / 4
    // With scores 0, 1.1875 and 2, a Euclidean residual would need the root of 1 - 1.1875^2, which
    // is negative, so it becomes 0. City-block residuals are absolute differences: |1 - 1.1875| =
    // 0.1875 and |0.5 - 0.8125| = 0.3125.
    if (residual == 1) {
      EXPECT_EQ(m.at(1, 2), 0.0f);
      EXPECT_EQ(m.at(2, 3), 0.0f);
      EXPECT_EQ(state.cumulativePercent, 100.0f);
    } else {
      EXPECT_EQ(m.at(1, 2), 0.1875f);
      EXPECT_EQ(m.at(2, 3), 0.3125f);
    }
  }
}

// An absolute difference can exceed the distance it comes from: a distance of 1 between rows whose
// scores differ by 3 leaves 2. The sum of squares can therefore grow from one axis to the next,
// which gives that axis a negative share.
TEST_F(AxisLoopTest, CityBlockResidualsCanMakeAxisPercentNegative) {
  Square m = FromUpper(5, {7, 2, 4, 3, 8, 4, 3, 6, 4, 8});
  options_.ProjectionGeometry = 2;
  options_.ResidualGeometry = 2;
  options_.NumberOfAxes = 2;
  ASSERT_EQ(Run(m), 0);
  EXPECT_EQ(axesExtracted_, 2);
  const OrdinationState& state = testing::TestState();
  EXPECT_EQ(state.firstEndpoint, 4);
  EXPECT_EQ(state.secondEndpoint, 5);
  EXPECT_LT(state.axisPercent, 0.0f);
  EXPECT_NEAR(state.axisPercent, -0.53f, 0.01f);
  EXPECT_NEAR(state.cumulativePercent, 78.45f, 0.01f);
}

TEST_F(AxisLoopTest, CaptionShowsAnAsteriskFromAxisTen) {
  Square m = RandomMatrix(16, 7, 12);
  options_.NumberOfAxes = 11;
  ASSERT_EQ(Run(m), 0);
  ASSERT_EQ(axesExtracted_, 11);
  ASSERT_EQ(RecordingGauge::captions.size(), 11u);
  // Index 8 is axis 9, the last number of one digit. Eleven captions for eleven axes show that
  // nothing is announced after the last axis asked for.
  EXPECT_EQ(RecordingGauge::captions[8], "Calculating axis 9");
  EXPECT_EQ(RecordingGauge::captions[9], "Calculating axis *");
  EXPECT_EQ(RecordingGauge::captions[10], "Calculating axis *");
  EXPECT_FALSE(ResultHasAllInformationLine());
}

TEST_F(AxisLoopTest, CancelAtACaptionEndsWith50) {
  Square m = RandomMatrix(6, 8);
  RecordingGauge::cancelAtCaption = "Calculating axis 2";
  EXPECT_EQ(Run(m), 50);
  EXPECT_EQ(ReadFile("VELTA.ERR"), "Program interrupted by user.\n");
  EXPECT_EQ(RowScore(testing::TestState().firstEndpoint, 1), 0.0f);
  // The cancel arrives before axis 2 is extracted, so this score still has the 0 that Run filled
  // in.
  EXPECT_EQ(RowScore(1, 2), 0.0f);
}

TEST_F(AxisLoopTest, NoAxesAskedForDoesNothing) {
  Square m = RandomMatrix(4, 9);
  options_.NumberOfAxes = 0;
  ASSERT_EQ(Run(m), 0);
  EXPECT_EQ(axesExtracted_, 0);
  EXPECT_TRUE(RecordingGauge::captions.empty());
  EXPECT_EQ(ReadFile("RESULT.TXT"), "");
}

TEST_F(AxisLoopTest, FailedWriteOfTheResultFileEndsWithMinus4) {
  Square m = FromUpper(3, {1, 2, 1});
  // /dev/full can be opened but refuses written data for lack of space, so the failure comes from
  // the write, not from Open.
  EXPECT_EQ(Run(m, "/dev/full"), -4);
  EXPECT_EQ(ReadFile("VELTA.ERR"), ErrorFileFor(-4, 16));
}

// Subjective endpoints on four points of a plane named R1..R4.
class SubjectiveLoopTest : public AxisLoopTest {
 protected:
  void SetUp() override {
    AxisLoopTest::SetUp();
    options_.EndpointMethod = 4;
    options_.NumberOfAxes = 2;
  }
  Square Plane() { return FromPoints({{0, 0}, {4, 0}, {0, 3}, {1, 1}}, false); }
  void Names(std::vector<const char*> names) {
    subjectiveNames_.clear();
    for (const char* name : names) subjectiveNames_.push_back(MakeName(name));
  }
};

TEST_F(SubjectiveLoopTest, NamedPairsThenTheLaterMethod) {
  Square m = Plane();
  options_.SubjectiveAxes = 1;
  options_.LaterEndpointMethod = 3;
  // The first name of a pair becomes the zero end. R3 at (0, 3) and R2 at (4, 0) are 5 apart, so
  // R2 scores 5.
  Names({"R3", "R2"});
  ASSERT_EQ(Run(m), 0);
  EXPECT_EQ(axesExtracted_, 2);
  EXPECT_EQ(RowScore(3, 1), 0.0f);
  EXPECT_EQ(RowScore(2, 1), 5.0f);
  EXPECT_EQ(options_.EndpointMethod, 3);  // for the rest of the run
}

TEST_F(SubjectiveLoopTest, NoSubjectiveAxesUsesTheLaterMethodThroughout) {
  Square subjective = Plane();
  options_.SubjectiveAxes = 0;
  options_.LaterEndpointMethod = 1;
  ASSERT_EQ(Run(subjective), 0);
  const std::vector<float> scores = rowScores_;
  Square original = Plane();
  options_.EndpointMethod = 1;
  ASSERT_EQ(Run(original), 0);
  EXPECT_EQ(scores, rowScores_);
}

TEST_F(SubjectiveLoopTest, PairsThatLeaveNoAxisEndTheLoop) {
  struct Case {
    const char* label;
    std::vector<const char*> names;
    int32_t subjectiveAxes, laterMethod, axesExtracted;
  } cases[] = {
      {"same name twice", {"R2", "R2"}, 2, 0, 0},
      // Later method 0 keeps the last named pair, whose residual is 0.
      {"later method 0", {"R1", "R2"}, 1, 0, 1},
  };
  for (const Case& c : cases) {
    Square m = Plane();
    Names(c.names);
    // Set again for each case, because the loop can replace the method in options_ with the later
    // one. The matrix is fresh too, since a run leaves residuals in it.
    options_.EndpointMethod = 4;
    options_.SubjectiveAxes = c.subjectiveAxes;
    options_.LaterEndpointMethod = c.laterMethod;
    EXPECT_EQ(Run(m), 0) << c.label;
    EXPECT_EQ(axesExtracted_, c.axesExtracted) << c.label;
    EXPECT_TRUE(ResultHasAllInformationLine()) << c.label;
  }
}

// Unlike an exhausted matrix, which ends with status 0, a refused choice ends with 58 or 60. Later
// method 4 is refused only when axis 2 needs it, so the block for axis 1 is already in the result
// file. Names must match in letter case, so r2 is not R2.
TEST_F(SubjectiveLoopTest, RefusedChoicesEndTheRun) {
  const std::string notRecognized = "Options read from VELTA4.TMP not recognized\n";
  struct Case {
    const char* label;
    int32_t method, subjectiveAxes, laterMethod;
    std::vector<const char*> names;
    int32_t status, axesBlocks;
    std::string errorFile;
  } cases[] = {
      {"letter case", 4, 2, 0, {"R1", "r2"}, 58, 0,
       " Variable name in CHOICES.TMP doesn`t match data.\n"},
      {"later method 4", 4, 1, 4, {"R1", "R2"}, 60, 1, notRecognized},
      {"method above 4", 5, 0, 0, {}, 60, 0, notRecognized},
      {"method 0 on axis 1", 0, 0, 0, {}, 60, 0, notRecognized},
      {"later method 0, no axes named", 4, 0, 0, {}, 60, 0, notRecognized},
  };
  for (const Case& c : cases) {
    Square m = Plane();
    Names(c.names);
    options_.EndpointMethod = c.method;
    options_.SubjectiveAxes = c.subjectiveAxes;
    options_.LaterEndpointMethod = c.laterMethod;
    // Without this, a case that wrote no error file could pass on the text of the case before.
    std::remove("VELTA.ERR");
    EXPECT_EQ(Run(m), c.status) << c.label;
    EXPECT_EQ(ReadFile("VELTA.ERR"), c.errorFile) << c.label;
    const std::string result = ReadFile("RESULT.TXT");
    EXPECT_EQ(result.find("Endpoints for axis 1") != std::string::npos, c.axesBlocks == 1)
        << c.label;
    EXPECT_EQ(result.find(kAllInformation), std::string::npos) << c.label;
  }
}

}  // namespace
}  // namespace bcpolar
