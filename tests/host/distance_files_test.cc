// The distance-matrix exports are written in blocks straight from the
// square: a .csv formatted in parts on several threads has the bytes of
// the one-thread text and reads back as the same floats; an .npy larger
// than one block reads back bit for bit; a stop between blocks is told.
#include "distance_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "file_io.h"
#include "support/temp_dir.h"

namespace bcpolar::host {
namespace {

class DistanceFilesTest : public testing::WorkingDirectoryTest {};

// Floats of every kind of length (0, integers, long fractions, tiny ones).
std::vector<float> Square(size_t n) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::vector<float> square(n * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      square[i * n + j] = i == j ? 0.0f : (i + j) % 5 == 0 ? 1.0f + (i % 3) : value(random) * 1e-3f;
  return square;
}

std::string Written(const std::string& path, const std::function<int(AtomicFile*, std::string*)>& write,
                    int* status) {
  AtomicFile file;
  std::string error;
  EXPECT_EQ(file.Open(path, &error), 0) << error;
  *status = write(&file, &error);
  if (*status != 0) return "";
  EXPECT_EQ(file.Finish(&error), 0) << error;
  EXPECT_EQ(file.Commit(&error), 0) << error;
  return testing::ReadFile(path);
}

TEST_F(DistanceFilesTest, BlockwiseExportsReadBackExactly) {
  // 700 rows: the .csv goes in parts of fewer rows than the matrix has.
  const size_t n = 700;
  const std::vector<float> square = Square(n);
  std::vector<std::string> names;
  for (size_t i = 0; i < n; ++i) names.push_back("plot " + std::to_string(i + 1));
  int status = -1;
  const std::string one = Written("one.csv", [&](AtomicFile* f, std::string* e) {
    return AppendDistanceCsv(f, names, square.data(), 1, nullptr, e);
  }, &status);
  ASSERT_EQ(status, 0);
  for (int threads : {3, 15}) {
    const std::string many = Written("many.csv", [&](AtomicFile* f, std::string* e) {
      return AppendDistanceCsv(f, names, square.data(), threads, nullptr, e);
    }, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(many == one) << threads << " threads";
  }
  DistanceMatrixFile csv;
  std::string error;
  ASSERT_EQ(ParseDistanceCsv("one.csv", one, &csv, &error), 0) << error;
  EXPECT_EQ(csv.names, names);
  ASSERT_EQ(csv.values.size(), square.size());
  EXPECT_EQ(std::memcmp(csv.values.data(), square.data(), square.size() * sizeof(float)), 0);

  // 4200 x 4200 floats are 70 MB: more than one 64 MB block.
  const size_t large = 4200;
  const std::vector<float> big = Square(large);
  const std::string npy = Written("big.npy", [&](AtomicFile* f, std::string* e) {
    return AppendDistanceNpy(f, large, big.data(), nullptr, e);
  }, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(npy.size(), DistanceNpyHeader(large).size() + big.size() * sizeof(float));
  DistanceMatrixFile array;
  ASSERT_EQ(ParseDistanceNpy("big.npy", npy, &array, &error), 0) << error;
  ASSERT_EQ(array.values.size(), big.size());
  EXPECT_EQ(std::memcmp(array.values.data(), big.data(), big.size() * sizeof(float)), 0);

  // Asked to stop, each writer says so (2) before its next block.
  int asked = 0;
  auto stopAtSecond = [&asked] { return ++asked >= 2; };
  Written("stopped.npy", [&](AtomicFile* f, std::string* e) {
    return AppendDistanceNpy(f, large, big.data(), stopAtSecond, e);
  }, &status);
  EXPECT_EQ(status, 2);
  asked = 0;
  Written("stopped.csv", [&](AtomicFile* f, std::string* e) {
    return AppendDistanceCsv(f, names, square.data(), 1, stopAtSecond, e);
  }, &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace bcpolar::host
