// Results with many threads are those of one thread, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/test_run.h"
#include "ordination/ordination.h"
#include "ordination_fixtures.h"
#include "support/temp_dir.h"
#include "base/sound_sum.h"
#include "report/result_report.h"

namespace bcpolar {
namespace {

using testing::RandomMatrix;
using testing::RecordingGauge;
using testing::Square;

bool SameState(const OrdinationState& a, const OrdinationState& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

class ThreadsTest : public testing::WorkingDirectoryTest {
 protected:
  void SetUp() override {
    WorkingDirectoryTest::SetUp();
    RecordingGauge::Bind();
  }
  void TearDown() override {
    testing::SetTestThreads(0);
    RecordingGauge::Unbind();
    WorkingDirectoryTest::TearDown();
  }
  struct Outcome {
    int32_t result;
    OrdinationState state;
    std::vector<int32_t> positions;
  };
  // ENDPOINTS from a fixed starting state.
  Outcome Choose(int32_t threads, int32_t method, int32_t distanceMinimized, Square m) {
    testing::SetTestThreads(threads);
    testing::TestState() = OrdinationState{};
    RecordingGauge::positions.clear();
    std::vector<float> scratch(m.n);
    Outcome outcome;
    EndpointOutcome result = EndpointOutcome::kChosen;
    ENDPOINTS(testing::TestRun(), method, &result, distanceMinimized, m.data(), m.n,
              scratch.data(), &testing::TestState());
    outcome.result = testing::OutcomeCode(result);
    outcome.state = testing::TestState();
    outcome.positions = RecordingGauge::positions;
    return outcome;
  }
};

TEST_F(ThreadsTest, VarianceRegressionProgressAndCancelMatchOneThread) {
  Square m = RandomMatrix(41, 11, 2, 4);
  for (int32_t cancelAt : {-1, 500}) {
    RecordingGauge::cancelAtPosition = cancelAt;
    // Start each from the same gauge position: the first candidate then
    // sends 0.
    Choose(1, 2, 1, m);
    const Outcome one = Choose(1, 2, 1, m);
    Choose(1, 2, 1, m);
    const Outcome many = Choose(8, 2, 1, m);
    EXPECT_EQ(one.result, cancelAt < 0 ? 0 : 50);
    EXPECT_EQ(many.result, one.result);
    EXPECT_EQ(many.positions, one.positions);
    EXPECT_EQ(one.positions.front(), 0);
    EXPECT_EQ(one.positions.back(), cancelAt < 0 ? 1000 : 500);
    EXPECT_TRUE(SameState(many.state, one.state));
  }
}

TEST_F(ThreadsTest, UnorderedValuesChooseAsThePlainLoopDoes) {
  // Sums that are not numbers never compare; where one seeds a statistic
  // the choice depends on the order, which threads must keep.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (uint32_t seed = 0; seed <= 6; ++seed) {
    Square m = RandomMatrix(23, seed, 2, 3);
    if (seed == 0) {
      // Row 2's first pair is not a number, its pair with row 4 the best.
      m = testing::FromPoints({{5, 1}, {0, 0}, {3, 2}, {10, 0}, {6, -1}}, false);
      m.Set(3, 5, nan);
    } else {
      m.Set(seed == 1 ? 1 : 1 + static_cast<int32_t>(seed * 3), 2 + static_cast<int32_t>(seed),
            nan);
    }
    if (seed > 3) m.Set(1, 2, std::numeric_limits<float>::infinity());
    for (int32_t method : {1, 2, 3}) {
      for (int32_t minimized : {1, 2}) {
        if (method != 3 && minimized == 2) continue;
        OrdinationState expected;
        const int32_t expectedResult = testing::ReferenceEndpoints(method, minimized, m, &expected);
        for (int32_t threads : {1, 5}) {
          const Outcome outcome = Choose(threads, method, minimized, m);
          SCOPED_TRACE(::testing::Message() << seed << " " << method << "/" << minimized << " "
                                            << threads);
          EXPECT_EQ(outcome.result, expectedResult);
          EXPECT_TRUE(SameState(outcome.state, expected));
        }
      }
    }
  }
}

TEST_F(ThreadsTest, ExtractionMatchesOneThread) {
  for (int32_t projection : {1, 2}) {
    for (int32_t residual : {1, 2}) {
      Square one = RandomMatrix(70, 21, 4, projection == 1 ? 0 : 5);
      Square many = one;
      OrdinationState oneState, manyState;
      oneState.originalSumOfSquares = OriginalSumOfSquares(testing::TestRun(), one.data(), one.n);
      manyState = oneState;
      std::vector<float> oneScores(one.n), manyScores(one.n);
      for (int32_t axis = 1; axis <= 3; ++axis) {
        const int32_t a = axis, b = 70 - axis;
        testing::SetTestThreads(1);
        EXTRACTAXIS(testing::TestRun(), one.data(), one.n, a, b, projection, residual, one.at(a, b), oneScores.data(),
                    &oneState);
        testing::SetTestThreads(6);
        EXTRACTAXIS(testing::TestRun(), many.data(), many.n, a, b, projection, residual, many.at(a, b),
                    manyScores.data(), &manyState);
      }
      SCOPED_TRACE(::testing::Message() << projection << "/" << residual);
      EXPECT_EQ(std::memcmp(one.data(), many.data(), one.d.size() * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(oneScores.data(), manyScores.data(), one.n * sizeof(float)), 0);
      EXPECT_TRUE(SameState(oneState, manyState));
      for (int32_t i = 1; i <= one.n; ++i)
        for (int32_t j = 1; j <= one.n; ++j) ASSERT_EQ(many.at(i, j), many.at(j, i));
    }
  }
}

// A gauge that says stop whenever it is asked, as the engine's callback
// does once the user has asked.
class StoppingGauge : public Gauge {
 public:
  void Update(const char*, int32_t*) override {}
  void Move(const int32_t*, int32_t*) override {}
  void Poll(int32_t* cancelFlag) override { *cancelFlag = 1; }
};

TEST_F(ThreadsTest, EveryMethodStopsInItsRowLoopsWhenAsked) {
  // The row sums of methods 1 and 2 and the pairs of method 3 ask the
  // gauge between rows; a stop is reported as 50, on any thread count.
  Square m = RandomMatrix(60, 5);
  StoppingGauge gauge;
  for (int32_t method : {1, 2, 3}) {
    for (int32_t threads : {1, 5}) {
      SCOPED_TRACE(::testing::Message() << "method " << method << " threads " << threads);
      std::remove("VELTA.ERR");
      RunContext run = *testing::TestRun();
      run.gauge = &gauge;
      run.threads = threads;
      run.forceThreads = true;
      run.stopRequested = false;
      run.lastPollNanoseconds = 0;  // the first look asks the gauge
      std::vector<float> scratch(m.n);
      OrdinationState state;
      EndpointOutcome result = EndpointOutcome::kChosen;
      ENDPOINTS(&run, method, &result, 1, m.data(), m.n, scratch.data(), &state);
      EXPECT_EQ(testing::OutcomeCode(result), 50);
      EXPECT_EQ(testing::ReadFile("VELTA.ERR"), "Program interrupted by user.\n");
    }
  }
}

// Three axes of the loop as the driver runs them: the result file, the
// scores, the running state and which sums went to double.
struct LoopRun {
  int32_t status = 0;
  int32_t axes = 0;
  std::string report;
  std::vector<float> rowScores;
  OrdinationState state;
  bool residualSumInDouble = false;
};

LoopRun RunLoop(Square m, int32_t method, int32_t threads, int32_t residualMatrixAxis = 3) {
  testing::SetTestThreads(threads);
  SumLog log;
  testing::TestRun()->sums = &log;
  RunOptions options;
  options.Title.fill(' ');
  options.VersionText.fill(' ');
  options.EndpointMethod = method;
  options.ProjectionGeometry = 1;
  options.ResidualGeometry = 1;
  options.DistanceMinimized = 1;
  options.NumberOfAxes = 3;
  options.ResidualMatrixAxis = residualMatrixAxis;
  const size_t n = static_cast<size_t>(m.n);
  std::vector<Name8> names;
  for (size_t i = 0; i < n; ++i) names.push_back(MakeName("R" + std::to_string(i + 1)));
  std::vector<float> axisScores(n);
  LoopRun run;
  run.rowScores.assign(n * 3, 0.0f);
  OrdinationState state;
  state.originalSumOfSquares = OriginalSumOfSquares(testing::TestRun(), m.data(), m.n);
  ResultReport report;
  EXPECT_TRUE(report.Open("RESULT.TXT"));
  int32_t cancelFlag = 0;
  std::vector<Name8> noNames;
  AxisLoopInput input{testing::TestRun(), &state,      nullptr,           &options,
                      m.data(),           m.n,         names.data(),      &noNames,
                      axisScores.data(),  run.rowScores.data(), &report,  &cancelFlag};
  run.status = RunAxisLoop(input, &run.axes);
  report.Close();
  run.report = testing::ReadFile("RESULT.TXT");
  run.state = state;
  run.residualSumInDouble = log.noted(RunningSum::kResidualSumOfSquares);
  testing::TestRun()->sums = nullptr;
  return run;
}

// All distances 1/3 but those among the first rows: the same square added
// over and over, where a 4-byte chain drifts fastest, and a few pairs that
// give the endpoints something to choose.
Square DriftingMatrix(int32_t n, int32_t randomRows) {
  Square m(n);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> spread(0.2f, 0.5f);
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = i + 1; j <= n; ++j)
      m.Set(i, j, j <= randomRows ? spread(random) : 1.0f / 3.0f);
  return m;
}

TEST_F(ThreadsTest, AxisLoopGivesTheSameBytesOnEveryThreadCount) {
  // The residual sum's chain runs on a thread of its own behind the
  // workers, and past the extraction while the next endpoints are chosen:
  // kept to the end on the first matrix, dropped part way on the second.
  struct Case {
    Square m;
    bool drifts;
  } cases[] = {{RandomMatrix(150, 31), false}, {DriftingMatrix(300, 8), true}};
  for (Case& c : cases) {
    for (int32_t method : {1, 2, 3}) {
      const LoopRun one = RunLoop(c.m, method, 1);
      ASSERT_EQ(one.status, 0);
      ASSERT_EQ(one.axes, 3);
      // The chain of 1/9 drifts past 1e-4 after some 8,600 pairs, here
      // about row 30.
      EXPECT_EQ(one.residualSumInDouble, c.drifts);
      for (int32_t threads : {2, 5, 15}) {
        SCOPED_TRACE(::testing::Message() << "drifts " << c.drifts << " method " << method
                                          << " threads " << threads);
        const LoopRun many = RunLoop(c.m, method, threads);
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.axes, one.axes);
        EXPECT_EQ(many.report, one.report);
        EXPECT_EQ(many.rowScores, one.rowScores);
        EXPECT_TRUE(SameState(many.state, one.state));
        EXPECT_EQ(many.residualSumInDouble, one.residualSumInDouble);
      }
    }
  }
}

TEST_F(ThreadsTest, AnAxisMadeWhileTheChainBeforeRunsKeepsItsRows) {
  // The residuals of an axis are made while the chain of the axis before
  // still reads: its rows are copied aside, or, with no room for them,
  // waited for; an axis whose block prints its residuals is finished
  // first. Every way gives the bytes of one thread.
  for (Square m : {RandomMatrix(150, 31), DriftingMatrix(300, 8)}) {
    for (int32_t residualMatrixAxis : {1, 3}) {
      const LoopRun one = RunLoop(m, 1, 1, residualMatrixAxis);
      ASSERT_EQ(one.status, 0);
      for (int64_t room : {int64_t{-1}, int64_t{0}, int64_t{500}}) {
        SCOPED_TRACE(::testing::Message() << "residual matrix axis " << residualMatrixAxis
                                          << " room " << room);
        SetMostSavedFloatsForTesting(room);
        const LoopRun many = RunLoop(m, 1, 5, residualMatrixAxis);
        SetMostSavedFloatsForTesting(-1);
        EXPECT_EQ(many.report, one.report);
        EXPECT_EQ(many.rowScores, one.rowScores);
        EXPECT_TRUE(SameState(many.state, one.state));
      }
    }
  }
}

}  // namespace
}  // namespace bcpolar
