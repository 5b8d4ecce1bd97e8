// The options reader on arbitrary bytes as VELTA4.TMP. Besides the
// sanitizers' findings it checks the reader's promises: a status of 0 or 15,
// the failure log exactly when the read failed, an item number of the
// table, and that a file read successfully, written back by
// FormatOptionsFile, reads back with the same integers and texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "options/options.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "options_fuzzer: %s\n", what);
  std::abort();
}

bool SameIntegersAndTexts(const bcpolar::RunOptions& a, const bcpolar::RunOptions& b) {
  if (a.VersionText != b.VersionText || a.Title != b.Title ||
      a.DistanceMeasure != b.DistanceMeasure || a.EndpointMethod != b.EndpointMethod ||
      a.ProjectionGeometry != b.ProjectionGeometry || a.ResidualGeometry != b.ResidualGeometry ||
      a.NumberOfAxes != b.NumberOfAxes || a.ResidualMatrixAxis != b.ResidualMatrixAxis ||
      a.WriteDistanceMatrix != b.WriteDistanceMatrix ||
      a.DistanceMinimized != b.DistanceMinimized || a.SubjectiveAxes != b.SubjectiveAxes ||
      a.LaterEndpointMethod != b.LaterEndpointMethod || a.ColumnScores != b.ColumnScores ||
      a.SharedItems.size() != b.SharedItems.size())
    return false;
  for (size_t i = 0; i < a.SharedItems.size(); ++i) {
    const bcpolar::SharedItem& x = a.SharedItems[i];
    const bcpolar::SharedItem& y = b.SharedItems[i];
    if (x.itemNumber != y.itemNumber || x.integers != y.integers || x.text != y.text)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  bcpolar::fuzz::EnterScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::remove("TMPERR.TMP");
  bcpolar::fuzz::WriteWholeFile("VELTA4.TMP", data, size);
  bcpolar::RunOptions options;
  bcpolar::ErrorContext context = -1;
  int32_t item = -1;
  int32_t status = bcpolar::READOPTIONS(&options, &context, &item);
  if (status != 0) {
    Require(status == bcpolar::kOptionsReadFailed && context == bcpolar::kOptionsVersionContext,
            "a failed read returns 15 with context 6");
    Require(item >= 1 && item <= 175 && item != 135, "the failing item is one of the table");
    Require(bcpolar::fuzz::Exists("TMPERR.TMP"), "a failed read leaves TMPERR.TMP");
    return 0;
  }
  Require(context == 0 && item == 0, "a successful read returns context 0 and item 0");
  Require(!bcpolar::fuzz::Exists("TMPERR.TMP"), "a successful read writes no TMPERR.TMP");

  bcpolar::fuzz::WriteWholeFile("VELTA4.TMP", bcpolar::FormatOptionsFile(options));
  bcpolar::RunOptions again;
  status = bcpolar::READOPTIONS(&again, &context, &item);
  Require(status == 0, "the written options file reads back");
  Require(SameIntegersAndTexts(options, again), "the written options file keeps every value");
  return 0;
}
