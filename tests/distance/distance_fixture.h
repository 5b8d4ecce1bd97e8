// Shared helpers of the distance tests: a fake gauge that records positions
// and can cancel, matrices built from literals or from a seeded generator,
// and a call of DISTMATRIX that returns the packed triangle.
#ifndef BCPOLAR_TESTS_DISTANCE_DISTANCE_FIXTURE_H_
#define BCPOLAR_TESTS_DISTANCE_DISTANCE_FIXTURE_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/test_run.h"
#include "distance/distance_kernel.h"
#include "distance/distance_matrix.h"
#include "errors/error_report.h"
#include "platform/allocation.h"
#include "base/gauge.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {

struct Matrix {
  int32_t rows = 0;
  int32_t columns = 0;
  std::vector<float> values;
  std::vector<Name8> columnNames;
};

inline Matrix MakeMatrix(int32_t rows, int32_t columns, std::vector<float> values) {
  Matrix m{rows, columns, std::move(values), {}};
  for (int32_t k = 0; k < columns; ++k) m.columnNames.push_back(MakeName("SP" + std::to_string(k + 1)));
  return m;
}

// Counts with many zeros (and, when asked, some negative and fractional
// values); every row and column holds at least one positive value.
inline Matrix RandomMatrix(int32_t rows, int32_t columns, uint32_t seed, bool negatives) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> die(0, 9);
  std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
  std::vector<float> values(static_cast<size_t>(rows) * columns);
  for (float& v : values) {
    int roll = die(generator);
    if (roll < 5) v = 0.0f;
    else if (roll < 8) v = static_cast<float>(die(generator) + 1);
    else v = fraction(generator) * 37.0f;
    if (negatives && die(generator) == 0) v = -v - 0.25f;
  }
  for (int32_t i = 0; i < rows; ++i) values[static_cast<size_t>(i) * columns + i % columns] = 3.0f + i % 5;
  for (int32_t k = 0; k < columns; ++k) values[static_cast<size_t>(k % rows) * columns + k] += 1.5f;
  return MakeMatrix(rows, columns, std::move(values));
}

class DistanceTest : public WorkingDirectoryTest {
 protected:
  void SetUp() override {
    WorkingDirectoryTest::SetUp();
    positions().clear();
    cancelAtPosition() = -1;
    testing::BindGauge({nullptr, &RecordingGauge});
    allocation_seam::Reset();
    testing::SetTestDistanceKernel(DistanceKernel::kReference, 0);
  }
  void TearDown() override {
    testing::BindGauge({});
    allocation_seam::Reset();
    testing::SetTestDistanceKernel(DistanceKernel::kAutomatic, 0);
    WorkingDirectoryTest::TearDown();
  }

  // Runs DISTMATRIX; *status gets its result.
  static std::vector<float> Distances(int32_t measure, const Matrix& m, int32_t* status) {
    size_t pairs = static_cast<size_t>(m.rows) * (m.rows > 0 ? m.rows - 1 : 0) / 2;
    std::vector<float> packed(pairs, -7.0f);
    *status = DISTMATRIX(testing::TestRun(), measure, m.values.data(), m.rows, m.columns, m.columnNames.data(),
                         packed.data());
    return packed;
  }

  // The lines VELTA.ERR must hold for this failure.
  static std::vector<std::string> Report(int32_t code, int32_t number = 0,
                                         const Name8& name = BlankName()) {
    return ErrorMessageLines(code, 0, number, name);
  }
  static std::vector<std::string> ErrorFile() {
    return FileExists("VELTA.ERR") ? ReadLines("VELTA.ERR") : std::vector<std::string>{};
  }

  static std::vector<int32_t>& positions() {
    static std::vector<int32_t> sent;
    return sent;
  }
  // The gauge sets the cancel flag when it is moved to this position.
  static int32_t& cancelAtPosition() {
    static int32_t position = -1;
    return position;
  }

 private:
  static void RecordingGauge(const int32_t* position, int32_t* cancelFlag) {
    positions().push_back(*position);
    if (*position == cancelAtPosition()) *cancelFlag = 1;
  }
};

}  // namespace bcpolar::testing

#endif  // BCPOLAR_TESTS_DISTANCE_DISTANCE_FIXTURE_H_
