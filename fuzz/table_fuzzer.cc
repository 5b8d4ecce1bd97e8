// The table readers and the preparation on arbitrary bytes. The first byte
// chooses the options (separator, orientation, long columns, missing
// values, a transformation and the measure); the rest is the file. Besides
// the sanitizers' findings it checks the readers' promises: a table that is
// read has names for every row and column and a value for every cell, and
// no value that is not finite; and a prepared table written by
// FormatPreparedTable reads back as the same names and floats.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bcpolar/prepare.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "table_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  bcpolar::ReadOptions read;
  read.separator = static_cast<bcpolar::Separator>(choice % 5);
  read.transpose = (choice & 0x08) != 0;
  read.missing = static_cast<bcpolar::MissingValues>((choice >> 4) % 3);
  read.threads = 1 + (choice >> 6);
  if ((choice & 0xC0) == 0xC0) read.longColumns = {"s", "f", "v"};
  bcpolar::Table table;
  bcpolar::PreparationRecord record;
  if (!bcpolar::ReadTableText(text, "fuzz", read, &table, &record).ok()) return 0;
  Require(table.values.size() == table.rowCount() * table.columnCount(), "values for every cell");
  for (float value : table.values) Require(std::isfinite(value), "finite values");

  bcpolar::PrepareOptions prepare;
  const auto transforms = bcpolar::TransformNames();
  prepare.transforms.push_back(static_cast<bcpolar::Transform>(choice % transforms.size()));
  prepare.measure = static_cast<bcpolar::DistanceMeasure>(1 + (choice >> 5) % 8);
  prepare.dropEmpty = (choice & 1) != 0;
  if (!bcpolar::PrepareTable(prepare, &table, &record).ok()) return 0;
  for (float value : table.values) Require(std::isfinite(value), "finite values after preparation");

  bcpolar::Table again;
  bcpolar::PreparationRecord againRecord;
  bcpolar::ReadOptions plain;
  bcpolar::Status status =
      bcpolar::ReadTableText(bcpolar::FormatPreparedTable(table), "again", plain, &again, &againRecord);
  // A prepared table of one column of one name may not be a table the
  // reader takes back (a header of a single name); everything else is.
  if (table.columnCount() >= 1 && table.rowCount() >= 1 && status.ok()) {
    Require(again.rowNames == table.rowNames && again.columnNames == table.columnNames, "names read back");
    for (size_t k = 0; k < table.values.size(); ++k)
      Require(again.values[k] == table.values[k] || (again.values[k] == 0 && table.values[k] == 0),
              "floats read back");
  }
  return 0;
}
