// The worksheet file WORK.WK1: READ1 reads the matrix definition lines,
// READ24 loads the main matrix behind them.
#ifndef BCPOLAR_WORKSHEET_WORKSHEET_H_
#define BCPOLAR_WORKSHEET_WORKSHEET_H_

#include <cstdint>
#include <cstdio>

#include "base/error_codes.h"
#include "base/module_types.h"
#include "base/run_context.h"

namespace bcpolar {

// The opcodes of the records that the readers tell apart.
enum Wk1Opcode : int16_t {
  kWk1Bof = 0,
  kWk1Eof = 1,
  kWk1Integer = 13,
  kWk1Number = 14,
  kWk1Label = 15,
  kWk1Formula = 16,
};

// What READ1 learns from the definition lines.
struct WorksheetHeader {
  int32_t rowCount = 0;     // A1, truncated toward zero (set even when rejected)
  int32_t columnCount = 0;  // A2, likewise
  Name8 AROWS{};            // B1 without leading blanks; blanks until accepted
  Name8 ACOLS{};            // B2 likewise
};

// Reads the records of `worksheet` (open, at its first byte) up to and
// including cell B2, logging every record to READTMP.LOG in the working
// directory. Returns 0 and leaves the file positioned behind B2, the log
// deleted; otherwise returns -6 (log not openable), 2 (out of data), 3 (a
// damaged record), 5 (matrix too small) or 6 (definition lines), with
// *errorItem as documented for each code, and keeps the log.
// *errorName is always set to blanks.
int32_t READ1(std::FILE* worksheet, WorksheetHeader* header, int32_t* errorItem,
              Name8* errorName);

// The main matrix storage that READ24 fills. values is row-major:
// element (i, j), 1-based, at values[(i - 1) * columnCount + (j - 1)].
struct MatrixStorage {
  float* values;          // rowCount * columnCount
  Name8* rowNames;        // rowCount
  Name8* columnNames;     // columnCount
  char* variableTypes;    // columnCount (at least)
};

// Loads the types row, the names row and the data rows from `worksheet`,
// positioned behind B2, into `storage` (every element first set to 0.0 or
// blanks). Reads in 2048-byte blocks through a 2080-byte window, appends
// "Now in read24" to READTMP.LOG, calls PROGRESS once per row name and stops
// with 50 when the gauge asks to. Returns 0 (log deleted) or the failure code
// with *errorItem (log kept); *errorItem is unchanged unless the code sets it.
// Codes: -6 (log), 2 (the file ends without an EOF record or inside a
// record; the row after the last cell decoded, 1 if none), 3 (a damaged
// record, a record past the window's end, a read error, kNonFiniteValue),
// 7, 8, 19, -1, -2, -3 and 50.
int32_t READ24(RunContext* run, std::FILE* worksheet, int32_t rowCount, int32_t columnCount,
               const MatrixStorage& storage, int32_t* errorItem, Name8* errorName);

// Code for a data value that is not finite as a 4-byte real (our choice: the
// distances never see a NaN or an infinity). Reported with the message of
// code 3, "Data read error.", and the worksheet row of the cell.
constexpr int32_t kNonFiniteValue = kDataReadError;

}  // namespace bcpolar

#endif  // BCPOLAR_WORKSHEET_WORKSHEET_H_
