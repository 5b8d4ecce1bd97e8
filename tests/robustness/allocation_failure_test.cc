// Every working array of a run made to fail in turn, first its allocation,
// then its release: each such run must end with 9 "Out of memory." or 12
// "Error deallocating memory.", keep the lines already in the result file,
// and leave no descriptor open (and, under LeakSanitizer, no memory).
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "robustness/robustness_support.h"

namespace bcpolar {
namespace {

using testing::RunFiles;
using testing::StartsWith;
using testing::WriteFile;

struct RunShape {
  const char* name;
  std::function<void(RunOptions*)> adjust;
};

// Runs that between them reach every allocating step: the matrix passes,
// the distance work arrays (with the column totals of Chi-square), the
// square matrix and scores, the subjective names, the column scores.
const RunShape kShapes[] = {
    {"sorensen-original-column-scores", [](RunOptions*) {}},
    {"chisquare-varregression-matrices",
     [](RunOptions* o) {
       o->DistanceMeasure = 7;
       o->EndpointMethod = 2;
       o->WriteDistanceMatrix = 2;
       o->ResidualMatrixAxis = 1;
     }},
    {"relative-euclidean-minimum-deviation",
     [](RunOptions* o) {
       o->DistanceMeasure = 5;
       o->EndpointMethod = 3;
       o->DistanceMinimized = 2;
       o->ProjectionGeometry = 2;
       o->ColumnScores = 1;
     }},
    {"subjective-then-original",
     [](RunOptions* o) {
       o->EndpointMethod = 4;
       o->SubjectiveAxes = 1;
       o->LaterEndpointMethod = 1;
       o->NumberOfAxes = 3;
     }},
};

void PrintTo(const RunShape& shape, std::ostream* out) { *out << shape.name; }

class AllocationFailureTest : public testing::RobustnessTest,
                              public ::testing::WithParamInterface<RunShape> {
 protected:
  void WriteInputs() {
    RunOptions options = testing::SmallRunOptions();
    GetParam().adjust(&options);
    testing::WriteSmallRun(options);
    WriteFile("CHOICES.TMP", "p1\np4\n");
  }

  // Runs in a fresh subdirectory with the seam set by `arm`; returns the
  // status and the files.
  RunFiles RunWith(const std::string& name, const std::function<void()>& arm, int32_t* status) {
    return RunInSubdirectory(name, [&] {
      WriteInputs();
      allocation_seam::Reset();
      arm();
    }, status);
  }

  // One walk: fail the n-th allocation (or release) for every n the clean
  // run makes.
  void Walk(bool releases) {
    int32_t status = -1;
    const RunFiles reference = RunWith("reference", [] {}, &status);
    ASSERT_EQ(status, 0);
    const int64_t steps =
        releases ? allocation_seam::ReleaseCount() : allocation_seam::AllocationCount();
    ASSERT_GT(steps, 0);
    const int32_t expectedCode = releases ? kReleaseFailed : kOutOfMemory;
    const std::string expectedError =
        releases ? "Error deallocating memory.\n" : "Out of memory.\n";
    const int descriptors = testing::OpenDescriptorCount();
    for (int64_t n = 1; n <= steps; ++n) {
      SCOPED_TRACE((releases ? "release " : "allocation ") + std::to_string(n));
      const RunFiles files = RunWith("step" + std::to_string(n), [&] {
        if (releases) {
          allocation_seam::FailReleaseAt(n);
        } else {
          allocation_seam::FailAllocationAt(n);
        }
      }, &status);
      EXPECT_EQ(status, expectedCode);
      EXPECT_EQ(files.error, expectedError);
      ASSERT_TRUE(files.result);
      EXPECT_TRUE(StartsWith(*reference.result, *files.result));
      EXPECT_EQ(testing::OpenDescriptorCount(), descriptors);
    }
    // One step past the last: the run completes as the clean one did.
    const RunFiles past = RunWith("past", [&] {
      if (releases) {
        allocation_seam::FailReleaseAt(steps + 1);
      } else {
        allocation_seam::FailAllocationAt(steps + 1);
      }
    }, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(past.result, reference.result);
    EXPECT_EQ(past.rowGraph, reference.rowGraph);
  }
};

TEST_P(AllocationFailureTest, EveryAllocationFailsWithOutOfMemory) { Walk(false); }

TEST_P(AllocationFailureTest, EveryReleaseFailsWithReleaseError) { Walk(true); }

INSTANTIATE_TEST_SUITE_P(Runs, AllocationFailureTest, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<RunShape>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace bcpolar
