// Damaged worksheets of every kind must end the read with a status: no
// crash, no hang, nothing written outside the arrays (run under the
// sanitizers to see the last).
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_run.h"
#include "support/temp_dir.h"
#include "support/wk1_builder.h"
#include "worksheet/worksheet.h"

namespace bcpolar {
namespace {

using testing::Wk1Matrix;

class DamagedWorksheetTest : public testing::WorkingDirectoryTest {
 protected:
  // READ1 then, on success and for counts small enough to allocate here,
  // READ24; returns the first non-zero status.
  int32_t ReadBoth(const std::string& bytes) {
    testing::WriteFile("WORK.WK1", bytes);
    std::FILE* file = std::fopen("WORK.WK1", "rb");
    WorksheetHeader header;
    int32_t errorItem = 0;
    Name8 errorName;
    int32_t status = READ1(file, &header, &errorItem, &errorName);
    if (status == 0 && static_cast<int64_t>(header.rowCount) * header.columnCount <= 1 << 20) {
      std::vector<float> values(static_cast<size_t>(header.rowCount) * header.columnCount);
      std::vector<Name8> rowNames(header.rowCount), columnNames(header.columnCount);
      std::vector<char> types(header.columnCount);
      status = READ24(testing::TestRun(), file, header.rowCount, header.columnCount,
                      {values.data(), rowNames.data(), columnNames.data(), types.data()},
                      &errorItem, &errorName);
    }
    std::fclose(file);
    EXPECT_EQ(testing::FileExists("READTMP.LOG"), status != 0);
    std::remove("READTMP.LOG");
    return status;
  }
};

TEST_F(DamagedWorksheetTest, RandomDamageEndsWithAStatus) {
  Wk1Matrix matrix;
  matrix.columnNames = {"Abies", "Betula", "Carex"};
  for (int i = 0; i < 40; ++i) {
    matrix.rowNames.push_back("P" + std::to_string(i));
    matrix.values.push_back({i * 0.5, 1.0 * i, 2.0});
  }
  const std::string valid = testing::ValidWorksheet(matrix);
  ASSERT_EQ(ReadBoth(valid), 0);

  std::mt19937 random(20240611);
  for (int round = 0; round < 400; ++round) {
    std::string bytes = valid;
    int flips = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < flips; ++k) bytes[random() % bytes.size()] = static_cast<char>(random());
    if (round % 4 == 0) bytes.resize(random() % bytes.size());
    ReadBoth(bytes);
  }
  for (int round = 0; round < 100; ++round) {
    std::string bytes(random() % 3000, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 20);  // mostly known opcodes
    ReadBoth(bytes);
  }
}

}  // namespace
}  // namespace bcpolar
