// The options of `run` and `prepare` that read DATA and prepare it for the
// distances (separator, names column, excluded columns, orientation, long
// tables, missing values, transformations, empty rows), and their use of
// the preparation library.
#ifndef BCPOLAR_HOST_TABLE_INPUT_H_
#define BCPOLAR_HOST_TABLE_INPUT_H_

#include <string>
#include <vector>

#include "bcpolar/prepare.h"
#include "data_table.h"
#include "run_record.h"

namespace CLI {
class App;
}

namespace bcpolar::host {

struct TableReading {
  std::string separator = "auto";
  std::string idColumn;
  std::vector<std::string> exclude;
  bool transpose = false;
  std::vector<std::string> longColumns;
  std::string missing = "error";
  std::string transform;
  bool dropEmpty = false;
  // True when any option above was given (they do not apply to WK1 input).
  bool Given() const;
  // Threads for parsing a text table (the run's --threads); 0: the CPUs the
  // process may use.
  int threads = 0;
  // Whether the file's digest may finish after the table is read
  // (ReadOptions::digestAfterReading).
  bool digestAfterReading = false;
};

// Adds the options above to `command`.
void AddTableReadingOptions(CLI::App* command, TableReading* reading);

// Reads the text or BIOM table at `path` and prepares it for the distance
// measure `measureCode` (the module's code, 1 to 8; 0: read only, as
// `convert` does): *table is what the ordination receives, *record what was read, dropped, summed and
// transformed. Returns 0, or 1 with a one-line message.
int ReadPreparedTable(const std::string& path, const TableReading& reading, int measureCode,
                      bool columnScores, bcpolar::Table* table, bcpolar::PreparationRecord* record,
                      std::string* error);

// The first bytes of the file at `path` (up to 64 KiB), to tell its
// format. Returns 0, or 1 with the message ReadWholeFile gives.
int ReadFileHead(const std::string& path, std::string* head, std::string* error);

// The table's names into *data and its values, as read, into *values
// (data->values stays empty): the values are never copied.
void MoveToDataTable(bcpolar::Table* table, DataTable* data, std::vector<float>* values);

// Prints the record's warnings on stderr, one "bcpolar: warning: " line each.
void PrintPreparationWarnings(const bcpolar::PreparationRecord& record);

// Adds the warnings and a "preparation" section (format, separator, what
// was excluded, dropped, summed and transformed) to the run record.
void AddPreparationToRecord(const bcpolar::PreparationRecord& record, RunRecord* runRecord);

// The reading options after defaults, as run.json's settings record them.
void AddReadingSettings(const TableReading& reading,
                        std::vector<std::pair<std::string, SettingValue>>* settings);

// Puts the columns that the preparation left out as empty back into the
// result as shown: their names in place, no score (NaN) on every axis.
void RestoreEmptyColumns(const bcpolar::PreparationRecord& record, bcpolar::Result* result);

// `kept` (one entry per column the ordination received) with `none` in
// place of every column the preparation left out as empty.
template <typename T>
std::vector<T> WithEmptyColumns(const bcpolar::PreparationRecord& record, const std::vector<T>& kept,
                                const T& none) {
  if (record.columnsDroppedEmptyPositions.empty()) return kept;
  std::vector<T> all;
  size_t next = 0, dropped = 0;
  const size_t total = kept.size() + record.columnsDroppedEmptyPositions.size();
  for (size_t j = 0; j < total; ++j) {
    if (dropped < record.columnsDroppedEmptyPositions.size() && record.columnsDroppedEmptyPositions[dropped] == j) {
      all.push_back(none);
      ++dropped;
    } else {
      all.push_back(next < kept.size() ? kept[next++] : none);
    }
  }
  return all;
}

// `bcpolar prepare DATA -o FILE`: writes the prepared table as CSV (the
// shortest text of every float, so that `bcpolar run FILE` reads the same
// numbers). Refuses to replace an existing FILE without `force`. Returns
// the exit status.
int ExecutePrepare(const std::string& dataPath, const std::string& outputPath, const TableReading& reading,
                   const std::string& distance, bool force);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_TABLE_INPUT_H_
