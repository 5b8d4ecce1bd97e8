// READ1 and then READ24 on arbitrary bytes as the worksheet, with the
// arrays sized exactly as the run driver sizes them, so that the sanitizers
// see any access outside them. Also checks that READTMP.LOG is gone after a
// success and kept after a failure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "base/module_types.h"
#include "worksheet/worksheet.h"

namespace {

// Matrices above this many cells are not loaded: the arrays would cost more
// time to clear than the records to decode, and the sizes alone are the
// driver's concern (out of memory), not the loader's.
constexpr int64_t kMaxCells = 1 << 16;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "worksheet_fuzzer: %s\n", what);
  std::abort();
}

void CheckLog(int32_t status) {
  if (status == 0) Require(!bcpolar::fuzz::Exists("READTMP.LOG"), "the log is deleted on success");
  if (status != 0) Require(bcpolar::fuzz::Exists("READTMP.LOG"), "the log is kept on failure");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  bcpolar::fuzz::EnterScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* worksheet = bcpolar::fuzz::OpenMemoryStream(data, size);
  Require(worksheet != nullptr, "cannot open a memory stream");
  bcpolar::WorksheetHeader header;
  int32_t errorItem = 0;
  bcpolar::Name8 errorName = bcpolar::BlankName();
  int32_t status = bcpolar::READ1(worksheet, &header, &errorItem, &errorName);
  CheckLog(status);
  Require(bcpolar::IsBlankName(errorName), "READ1 leaves errorName blank");
  if (status == 0) {
    Require(header.rowCount >= 2 && header.columnCount >= 1, "accepted counts are at least 2 and 1");
    const int64_t rows = header.rowCount;
    const int64_t columns = header.columnCount;
    if (rows * columns <= kMaxCells) {
      std::vector<float> values(static_cast<size_t>(rows * columns));
      std::vector<bcpolar::Name8> rowNames(static_cast<size_t>(rows));
      std::vector<bcpolar::Name8> columnNames(static_cast<size_t>(columns));
      std::vector<char> variableTypes(static_cast<size_t>(rows > columns ? rows : columns));
      bcpolar::MatrixStorage storage{values.data(), rowNames.data(), columnNames.data(),
                                     variableTypes.data()};
      bcpolar::RunContext run;
      status = bcpolar::READ24(&run, worksheet, header.rowCount, header.columnCount, storage,
                               &errorItem, &errorName);
      CheckLog(status);
      Require(bcpolar::IsBlankName(errorName), "READ24 leaves errorName blank");
    }
  }
  std::fclose(worksheet);
  return 0;
}
