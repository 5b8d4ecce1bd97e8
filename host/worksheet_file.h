// The worksheet WORK.WK1 in the record format that the module reads: BOF,
// the definition lines (A1 row count, B1 row kind, A2 column count, B2
// column kind), a types row, the names row, one row per sample unit, EOF.
#ifndef BCPOLAR_HOST_WORKSHEET_FILE_H_
#define BCPOLAR_HOST_WORKSHEET_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "data_table.h"

namespace bcpolar::host {

// Worksheet rows and columns are 16-bit: the data rows start at row index 4
// and the values at column index 1.
constexpr size_t kMaxWorksheetRows = 32763;
constexpr size_t kMaxWorksheetColumns = 32766;

// Returns 0 when the table fits a worksheet, or 1 with a message.
int CheckWorksheetLimits(const DataTable& table, std::string* error);

// Which value cells a worksheet holds.
enum class WorksheetCells {
  kEvery,    // every value, zeros included: what a spreadsheet user expects
  kNonZero,  // every value but +0.0, which the module takes a missing cell as
};

// The worksheet bytes of `table`: the counts NUMBER cells; a value an
// INTEGER cell when it is a whole number in -32768..32767 (not -0.0), else a
// NUMBER cell holding the exact double; every name and kind a LABEL as it
// stands, types all "q". Every data row starts with its name in column A,
// also when `cells` leaves out all of its values. Either choice of `cells`
// gives the module the same matrix. The caller has checked the limits and
// made the names 8 characters at most.
std::string FormatWorksheet(const DataTable& table, WorksheetCells cells = WorksheetCells::kEvery);

class AtomicFile;

// Appends the bytes of FormatWorksheet(table, cells) to `file` chunk by
// chunk, so that the worksheet is never held whole in memory. Returns 0, or
// 1 with a message naming the file.
int AppendWorksheet(AtomicFile* file, const DataTable& table, WorksheetCells cells,
                    std::string* error);

// The same with the values taken from `values`, rowCount() x columnCount()
// 4-byte reals, row-major (table.values is not read): the bytes are those
// of the table holding the doubles they convert to. Safe to call on another
// thread while others read the same values.
int AppendWorksheet(AtomicFile* file, const DataTable& table, const float* values,
                    WorksheetCells cells, std::string* error);

// Writes the bytes of FormatWorksheet(table, cells) to `path` chunk by
// chunk, atomically. Returns 0, or 1 with a message naming the path.
int WriteWorksheetFile(const std::string& path, const DataTable& table, WorksheetCells cells,
                       std::string* error);

// True when `bytes` begin with a worksheet BOF record.
bool LooksLikeWorksheet(std::string_view bytes);

// Reads a worksheet laid out as FormatWorksheet writes it (cells told apart
// by row as the module does: the first row after B2 holding a cell is the
// types row, the next the names row, then the data rows). Cells beyond the
// counts are ignored and missing values are 0. Returns 0, or 1 with a
// message for a damaged file, a formula cell, missing or malformed
// definition lines, or a missing name.
int ParseWorksheet(std::string_view bytes, DataTable* table, std::string* error);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_WORKSHEET_FILE_H_
