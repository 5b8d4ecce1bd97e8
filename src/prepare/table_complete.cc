// What every reader does last: names checked, the table turned when asked,
// missing cells resolved.
#include <cmath>
#include <unordered_map>

#include "prepare/cell_values.h"
#include "prepare/readers.h"

namespace bcpolar::prepare {

namespace {

// The first name that is empty or repeats, as a message; "" when none.
std::string NameFault(const std::vector<std::string>& names, const char* kind,
                      const std::vector<size_t>& lines) {
  // Names the place of entry k: its line when lines are known, otherwise its position counted from
  // 1.
  auto where = [&](size_t k) {
    return lines.empty() ? std::string(kind) + " " + std::to_string(k + 1)
                         : "line " + std::to_string(lines[k]);
  };
  // The keys are views into `names`, which must not change while the map is in use.
  std::unordered_map<std::string_view, size_t> seen;
  seen.reserve(names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    if (names[k].empty()) return where(k) + ": a " + kind + " has no name";
    // On a repeat emplace adds nothing and `it` points to the first holder of the name, so the
    // message can give both places.
    auto [it, added] = seen.emplace(names[k], k);
    if (!added)
      return "the " + std::string(kind) + " name " + Quote(names[k]) + " appears twice (" +
             (lines.empty() ? std::string(kind) + "s " + std::to_string(it->second + 1) + " and " +
                                  std::to_string(k + 1)
                            : "lines " + std::to_string(lines[it->second]) + " and " +
                                  std::to_string(lines[k])) +
             "); " + kind + " names must be unique";
  }
  return "";
}

}  // namespace

std::string Count(size_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

// With the limit at 10, twelve names give ten quoted ones and " and 2 more".
std::string QuotedList(const std::vector<std::string>& names, size_t limit) {
  std::string list;
  for (size_t k = 0; k < names.size() && k < limit; ++k) list += (k ? ", " : "") + Quote(names[k]);
  if (names.size() > limit) list += " and " + std::to_string(names.size() - limit) + " more";
  return list;
}

Status CompleteTable(const std::string& sourceName, bool transpose, MissingValues missingValues,
                     const std::vector<size_t>& rowLines, Table* table, PreparationRecord* record) {
  // In the file the rows are what the lines hold; named as the file has them.
  std::string fault = NameFault(table->rowNames, transpose ? "column" : "row", rowLines);
  // No lines are passed for the column names, so faults in them are told by position.
  if (fault.empty()) fault = NameFault(table->columnNames, transpose ? "row" : "column", {});
  if (!fault.empty()) return Status::InvalidInput(sourceName + ": " + fault);
  const size_t rows = table->rowCount(), columns = table->columnCount();
  if (transpose) {
    // Values are stored row by row. In a table of 2 rows and 3 columns, cell (1, 0) moves from
    // index 3 to index 1.
    std::vector<float> turned(table->values.size());
    for (size_t i = 0; i < rows; ++i)
      for (size_t j = 0; j < columns; ++j) turned[j * rows + i] = table->values[i * columns + j];
    table->values = std::move(turned);
    std::swap(table->rowNames, table->columnNames);
  }
  // Counted after the turn but before rows are left out, so these can exceed the size of the final
  // table.
  record->fileRows = table->rowCount();
  record->fileColumns = table->columnCount();
  // Missing cells are NaN until here: read as 0, or their rows left out.
  if (record->missingCells > 0) {
    const size_t width = table->columnCount();
    // Rows are compacted in place: kept never passes i, so a write cannot reach a row still to be
    // read.
    size_t kept = 0;
    for (size_t i = 0; i < table->rowCount(); ++i) {
      const float* row = table->values.data() + i * width;
      bool missing = false;
      for (size_t j = 0; j < width && !missing; ++j) missing = std::isnan(row[j]);
      if (missing && missingValues == MissingValues::kDropRows) {
        // The name is copied now, as a later kept row may take its slot.
        record->rowsDroppedMissing.push_back(table->rowNames[i]);
        continue;
      }
      float* keptRow = table->values.data() + kept * width;
      // Under kDropRows a row that gets here has no NaN, so zeros are filled in only for the other
      // choice.
      for (size_t j = 0; j < width; ++j) keptRow[j] = std::isnan(row[j]) ? 0.0f : row[j];
      // Skipped while nothing has been dropped, so that no string is moved onto itself. The
      // excluded columns shift along with the rows to stay aligned; they may hold fewer cells than
      // there are rows, hence the size checks.
      if (kept != i) {
        table->rowNames[kept] = std::move(table->rowNames[i]);
        for (TextColumn& column : record->excludedColumnCells)
          if (i < column.cells.size()) column.cells[kept] = std::move(column.cells[i]);
      }
      ++kept;
    }
    table->rowNames.resize(kept);
    table->values.resize(kept * width);
    for (TextColumn& column : record->excludedColumnCells)
      if (column.cells.size() > kept) column.cells.resize(kept);
    if (!record->rowsDroppedMissing.empty()) {
      record->warnings.push_back(Count(record->rowsDroppedMissing.size(), "row", "rows") +
                                 " with missing values left out: " +
                                 QuotedList(record->rowsDroppedMissing));
      // Reached only when rows were dropped, so a table that had no rows to begin with does not
      // fail here.
      if (kept == 0)
        return Status::InvalidInput(sourceName + ": every row holds a missing value, so --na "
                                    "drop-rows leaves no sample units");
    }
  }
  return Status::OK();
}

}  // namespace bcpolar::prepare
