// A whole run in the process, as the host makes it, on a fuzzed worksheet.
// The input is two bytes of settings and then the bytes of WORK.WK1:
//   byte 0: bits 0-2 the distance measure (1-8), bits 3-4 the endpoint
//           method (1-4; 4 names rows r1, r2, r3 in CHOICES.TMP), bit 5 the
//           projection geometry, bit 6 the residual geometry, bit 7 column
//           scores and the printed distance and residual matrices;
//   byte 1: 0, or the gauge call (1-255) after which the user cancels.
// Checks besides the sanitizers: a failed run leaves VELTA.ERR, a successful
// one none and a complete report; no run leaves a file descriptor open.
#include <dirent.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "options/options.h"
#include "base/module_types.h"
#include "run/run_driver.h"
#include "worksheet/worksheet.h"

namespace {

// Larger matrices are skipped: the run is quadratic (cubic for minimum
// deviation) in the rows, and the allocation of huge sizes is tried by the
// robustness tests.
constexpr int32_t kMaxRows = 48;
constexpr int64_t kMaxCells = 4096;

std::array<std::string, 256> g_optionsFiles;
int g_writtenOptions = -1;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "run_fuzzer: %s\n", what);
  std::abort();
}

std::string OptionsFileFor(int selector) {
  bcpolar::RunOptions options;
  options.VersionText.fill(' ');
  std::memcpy(options.VersionText.data(), "fuzz 1.0", 8);
  options.Title.fill(' ');
  std::memcpy(options.Title.data(), "Fuzzed worksheet", 16);
  options.DistanceMeasure = 1 + (selector & 7);
  options.EndpointMethod = 1 + ((selector >> 3) & 3);
  options.ProjectionGeometry = 1 + ((selector >> 5) & 1);
  options.ResidualGeometry = 1 + ((selector >> 6) & 1);
  options.DistanceMinimized = options.ProjectionGeometry;
  options.NumberOfAxes = 3;
  options.SubjectiveAxes = 1;
  options.LaterEndpointMethod = 1 + (selector & 1);
  const bool extras = (selector & 128) != 0;
  options.ColumnScores = extras ? 2 : 1;
  options.WriteDistanceMatrix = extras ? 2 : 1;
  options.ResidualMatrixAxis = extras ? 1 : 0;
  return bcpolar::FormatOptionsFile(options);
}

int OpenDescriptors() {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  int count = 0;
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count;
}

// The sizes the worksheet asks for, when READ1 accepts it.
bool SmallEnough(const uint8_t* data, size_t size) {
  std::FILE* worksheet = bcpolar::fuzz::OpenMemoryStream(data, size);
  Require(worksheet != nullptr, "cannot open a memory stream");
  bcpolar::WorksheetHeader header;
  int32_t errorItem = 0;
  bcpolar::Name8 errorName;
  int32_t status = bcpolar::READ1(worksheet, &header, &errorItem, &errorName);
  std::fclose(worksheet);
  if (status != 0) return true;
  return header.rowCount <= kMaxRows &&
         static_cast<int64_t>(header.rowCount) * header.columnCount <= kMaxCells;
}

std::string ReadAll(const char* path) {
  std::string text;
  if (std::FILE* file = std::fopen(path, "rb")) {
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    std::fclose(file);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  bcpolar::fuzz::EnterScratchDirectory();
  for (int selector = 0; selector < 256; ++selector) g_optionsFiles[selector] = OptionsFileFor(selector);
  bcpolar::fuzz::WriteWholeFile("CHOICES.TMP", std::string("r1\nr2\nr3\nr1\n"));
  unsetenv("BCPOLAR_TEST_GAUGE_LOG");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int selector = data[0];
  const int cancelAt = data[1];
  data += 2;
  size -= 2;
  if (!SmallEnough(data, size)) return 0;

  if (selector != g_writtenOptions) {
    bcpolar::fuzz::WriteWholeFile("VELTA4.TMP", g_optionsFiles[selector]);
    g_writtenOptions = selector;
  }
  bcpolar::fuzz::WriteWholeFile("WORK.WK1", data, size);
  std::remove("VELTA.ERR");
  if (cancelAt != 0) {
    setenv("BCPOLAR_TEST_GAUGE_CANCEL_AT", std::to_string(cancelAt).c_str(), 1);
  } else {
    unsetenv("BCPOLAR_TEST_GAUGE_CANCEL_AT");
  }

  const int descriptors = OpenDescriptors();
  int32_t status = bcpolar::RunOrdination(BCPOLAR_FUZZ_GAUGE);
  Require(OpenDescriptors() == descriptors, "the run leaves no file descriptor open");
  if (status != 0) {
    Require(!ReadAll("VELTA.ERR").empty(), "a failed run leaves its report in VELTA.ERR");
  } else {
    Require(!bcpolar::fuzz::Exists("VELTA.ERR"), "a successful run writes no VELTA.ERR");
    Require(bcpolar::fuzz::Exists("GRAPHROW.GPH"), "a successful run writes GRAPHROW.GPH");
    const std::string result = ReadAll("RESULT.TXT");
    Require(result.find("Calculations completed.") != std::string::npos,
            "a successful run ends its report with the closing line");
  }
  return 0;
}
