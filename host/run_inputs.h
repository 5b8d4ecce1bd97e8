// The inputs of `run` and `convert`: a data file read into a table, its
// names made worksheet names, and the sample units that --ends names.
#ifndef BCPOLAR_HOST_RUN_INPUTS_H_
#define BCPOLAR_HOST_RUN_INPUTS_H_

#include <string>
#include <vector>

#include "bcpolar/prepare.h"
#include "data_table.h"
#include "table_input.h"

namespace bcpolar::host {

// The data of a run or a conversion as read from its file.
struct InputData {
  bool isWorksheet = false;
  uint64_t bytes = 0;      // the file's size
  std::string sha256;      // of the file's bytes
  DataTable table;         // the user's names, and the values of a worksheet or a CSV for convert
  std::vector<float> values;  // a prepared table's values, as read (table.values then is empty)
  bcpolar::PreparationRecord preparation;  // what reading and preparing a text table did
  std::string worksheetBytes;  // a worksheet's file as it stands
};

// Reads `path` (CSV, or a WK1 worksheet by its extension or its first
// record) into *input. With `reading`, a table that is not a worksheet is
// read by the preparation library (any delimited text, long table or BIOM
// file) and prepared for the distance measure `measureCode`, its values in
// input->values; without it, as
// CSV keeping its values as doubles (for `convert`). Refuses UTF-16 text, files that are not regular, and
// worksheets that are damaged or hold fewer rows than they claim. Returns
// 0, or 1 with a message naming the file.
int LoadInput(const std::string& path, InputData* input, std::string* error,
              const TableReading* reading = nullptr, int measureCode = 0, bool columnScores = false);

// An ordination needs three sample units and a column: refuses smaller
// tables (`path` names the file in the message).
int CheckOrdinationSize(size_t rows, size_t columns, const std::string& path,
                        std::string* error);

// Checks a --row-kind or --column-kind value: 1 to 8 bytes of UTF-8, no
// leading blank, no control character.
int CheckKindName(const std::string& kind, const std::string& option, std::string* error);

// The table with the names that the worksheet will hold, without the
// values (the caller moves them over, so that they are never held twice).
int MakeWorksheetTable(const DataTable& table, bool abbreviate, const std::string& rowKind,
                       const std::string& columnKind, DataTable* worksheet, std::string* error);

// names.csv: "kind,name,abbreviation", one line per row and column.
std::string NamesCsv(const DataTable& original, const DataTable& worksheet, bool csvSafe);

// The worksheet name of an endpoint given by the user: one of `names` as
// written, or already as the worksheet holds it (one of `labels`).
int ResolveEndpoint(const std::string& given, const std::vector<std::string>& names,
                    const std::vector<std::string>& labels, std::string* label,
                    std::string* error);

// `text` as valid UTF-8: worksheet names in an older 8-bit encoding have
// their bytes above 0x7F read as Latin-1; control characters become '?'.
std::string LegacyText(const std::string& text);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_RUN_INPUTS_H_
