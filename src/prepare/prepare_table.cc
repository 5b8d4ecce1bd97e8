// Readying a table for a distance measure: what the measure cannot take is
// refused or left out, and the record says what.
#include <algorithm>
#include <cmath>

#include "prepare/cell_values.h"
#include "prepare/readers.h"

namespace bcpolar {

namespace {

using prepare::Count;
using prepare::Quote;
using prepare::QuotedList;

const char* MeasureName(DistanceMeasure measure) {
  switch (measure) {
    case DistanceMeasure::kSorensen: return "sorensen";
    case DistanceMeasure::kRelativeSorensen: return "relative-sorensen";
    case DistanceMeasure::kJaccard: return "jaccard";
    case DistanceMeasure::kEuclidean: return "euclidean";
    case DistanceMeasure::kRelativeEuclidean: return "relative-euclidean";
    case DistanceMeasure::kCorrelation: return "correlation";
    case DistanceMeasure::kChiSquare: return "chi-square";
    case DistanceMeasure::kSquaredEuclidean: return "squared-euclidean";
  }
  return "?";
}

// Also part of the test for empty rows below, so a measure added here is covered by both checks.
bool NeedsNonNegative(DistanceMeasure measure) {
  return measure == DistanceMeasure::kSorensen || measure == DistanceMeasure::kRelativeSorensen ||
         measure == DistanceMeasure::kJaccard || measure == DistanceMeasure::kChiSquare;
}

// The measures that divide by a row's total, norm or spread, which an
// all-zero row does not have.
bool UndefinedForEmptyRows(DistanceMeasure measure) {
  return NeedsNonNegative(measure) || measure == DistanceMeasure::kCorrelation ||
         measure == DistanceMeasure::kRelativeEuclidean;
}

// Keeps the rows for which keep(i) holds, with their names and the cells
// of the excluded columns.
template <typename Keep>
void KeepRows(Table* table, PreparationRecord* record, Keep keep) {
  // Works in place: the target row is never after the source row, so nothing is overwritten before
  // it is read. Keeping rows 0 and 2 of three moves row 2 into place 1. The predicate gets the
  // row's original index and must not look at the table, which is changing.
  const size_t width = table->columnCount();
  size_t kept = 0;
  for (size_t i = 0; i < table->rowCount(); ++i) {
    if (!keep(i)) continue;
    // Until a row has been left out, source and target are the same, and moving a string onto
    // itself could lose it.
    if (kept != i) {
      std::copy_n(table->values.begin() + static_cast<ptrdiff_t>(i * width), width,
                  table->values.begin() + static_cast<ptrdiff_t>(kept * width));
      table->rowNames[kept] = std::move(table->rowNames[i]);
      for (TextColumn& column : record->excludedColumnCells)
        if (i < column.cells.size()) column.cells[kept] = std::move(column.cells[i]);
    }
    ++kept;
  }
  table->rowNames.resize(kept);
  table->values.resize(kept * width);
  // Lists of cells may be shorter than the table has rows, so only longer ones are cut.
  for (TextColumn& column : record->excludedColumnCells)
    if (column.cells.size() > kept) column.cells.resize(kept);
}

}  // namespace

namespace {

// Transforms come first, since they can create the negative values and zeros that the later steps
// look for. Then rows are handled, then columns. A refusal can leave the table already transformed
// or with rows removed, so it should not be used after one.
Status Prepare(const PrepareOptions& options, Table* table, PreparationRecord* record) {
  Status status = ApplyTransforms(options.transforms, table, record);
  if (!status.ok()) return status;
  const char* measure = MeasureName(options.measure);
  const size_t width = table->columnCount();

  // Searched only when a transform is recorded as a source of negative values, which the message
  // then names.
  if (NeedsNonNegative(options.measure) && !record->negativesFrom.empty()) {
    for (size_t cell = 0; cell < table->values.size(); ++cell) {
      if (table->values[cell] >= 0) continue;
      // Cells lie row by row: with three columns, cell 7 is row 2, column 1.
      const size_t i = cell / width, j = cell % width;
      return Status::InvalidInput(
          "--transform " + record->negativesFrom + " leaves negative values (row " +
          Quote(table->rowNames[i]) + ", column " + Quote(table->columnNames[j]) + ": " +
          prepare::FloatText(table->values[cell]) + "), and the " + measure +
          " distance needs non-negative data; leave " + record->negativesFrom +
          " out or choose a distance such as euclidean");
    }
  }

  if (UndefinedForEmptyRows(options.measure)) {
    std::vector<bool> empty(table->rowCount(), true);
    std::vector<std::string> names;
    for (size_t i = 0; i < table->rowCount(); ++i) {
      const float* const row = table->values.data() + i * width;
      // Negative zero compares equal to 0 and counts as zero too.
      empty[i] = std::all_of(row, row + width, [](float value) { return value == 0.0f; });
      if (empty[i]) names.push_back(table->rowNames[i]);
    }
    if (!names.empty()) {
      const std::string which = Count(names.size(), "row is", "rows are") + " zero in every column (" +
                                QuotedList(names) + ")";
      if (!options.dropEmpty)
        return Status::InvalidInput(which + ", and the " + measure +
                                    " distance is undefined for them; leave them out with "
                                    "--drop-empty, or remove them from the data");
      // Checked before any row is removed, so dropping never leaves a table without rows.
      if (names.size() == table->rowCount())
        return Status::InvalidInput("every row is zero in every column: no data to ordinate");
      // The flags are indexed by the rows as they were before the removal, which is what KeepRows
      // passes.
      KeepRows(table, record, [&](size_t i) { return !empty[i]; });
      record->warnings.push_back(which + ": left out (--drop-empty)");
      record->rowsDroppedEmpty.insert(record->rowsDroppedEmpty.end(), names.begin(), names.end());
    }
  }

  // A column that is zero in every row adds nothing to any distance but
  // the correlation, where it counts among the values of each row; it has
  // no weighted-average score (its weights sum to 0).
  // Bytes, not bits, in the loop over every cell; it stops once every
  // column has shown a value.
  std::vector<unsigned char> zero(width, 1);
  // Columns not yet seen to hold a value. In a table whose first row has no zeros it reaches 0
  // there, and the other rows are not read.
  size_t zeroLeft = width;
  for (size_t i = 0; i < table->rowCount() && zeroLeft > 0; ++i) {
    const float* const row = table->values.data() + i * width;
    for (size_t j = 0; j < width; ++j) {
      if (zero[j] && row[j] != 0.0f) {
        zero[j] = 0;
        --zeroLeft;
      }
    }
  }
  std::vector<std::string> zeroNames;
  for (size_t j = 0; j < width; ++j)
    if (zero[j]) zeroNames.push_back(table->columnNames[j]);
  if (zeroNames.empty()) return Status::OK();
  // A table with columns but no rows is refused here too, because none of its columns has shown a
  // value.
  if (zeroNames.size() == width)
    return Status::InvalidInput("every column is zero in every row: no data to ordinate");
  const std::string which = Count(zeroNames.size(), "column is", "columns are") +
                            " zero in every row (" + QuotedList(zeroNames) + ")";
  const std::string noScore = options.columnScores ? ", and " +
      std::string(zeroNames.size() == 1 ? "gets" : "get") + " no column score" : "";
  // The columns stay in the table for this measure, and the record gets a warning only if column
  // scores are wanted.
  if (options.measure == DistanceMeasure::kCorrelation) {
    if (options.columnScores) record->warnings.push_back(which + ": no column score for " +
                                                         (zeroNames.size() == 1 ? "it" : "them"));
    return Status::OK();
  }
  // The full list is saved before the names are replaced; NamesOfAllColumns returns it later.
  record->columnNamesBeforeDrop = table->columnNames;
  size_t kept = 0;
  std::vector<std::string> keptNames;
  for (size_t j = 0; j < width; ++j) {
    if (zero[j]) {
      record->columnsDroppedEmpty.push_back(table->columnNames[j]);
      // Positions refer to the table before the drop and are stored in rising order, which
      // ScoresOfAllColumns depends on.
      record->columnsDroppedEmptyPositions.push_back(j);
    } else {
      keptNames.push_back(table->columnNames[j]);
      ++kept;
    }
  }
  // Copies the remaining cells in row order. Two rows 1, 0, 2 and 3, 0, 4 become 1, 2, 3, 4 with a
  // width of 2.
  std::vector<float> values;
  values.reserve(table->rowCount() * kept);
  for (size_t i = 0; i < table->rowCount(); ++i)
    for (size_t j = 0; j < width; ++j)
      if (!zero[j]) values.push_back(table->values[i * width + j]);
  table->values = std::move(values);
  table->columnNames = std::move(keptNames);
  // The labels are emptied, not filtered, so a table that lost columns has none.
  if (!table->columnLabels.empty()) table->columnLabels.clear();
  record->warnings.push_back(which + ": left out of the distances, which do not change" + noScore);
  return Status::OK();
}

}  // namespace

// Turns a failed allocation into a Status; the table may by then be partly changed.
Status PrepareTable(const PrepareOptions& options, Table* table, PreparationRecord* record) {
  try {
    return Prepare(options, table, record);
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory("not enough memory to prepare the table");
  }
}

std::vector<float> ScoresOfAllColumns(const PreparationRecord& record, const std::vector<float>& keptScores) {
  if (record.columnsDroppedEmptyPositions.empty()) return keptScores;
  const size_t total = keptScores.size() + record.columnsDroppedEmptyPositions.size();
  std::vector<float> scores;
  scores.reserve(total);
  size_t kept = 0, dropped = 0;
  for (size_t j = 0; j < total; ++j) {
    if (dropped < record.columnsDroppedEmptyPositions.size() &&
        record.columnsDroppedEmptyPositions[dropped] == j) {
      scores.push_back(std::nanf(""));
      ++dropped;
    } else {
      // NaN also stands in if the kept scores run out, so the result has its full length.
      scores.push_back(kept < keptScores.size() ? keptScores[kept] : std::nanf(""));
      ++kept;
    }
  }
  return scores;
}

// An empty saved list means that no column was dropped, and the table's own names are complete.
std::vector<std::string> NamesOfAllColumns(const PreparationRecord& record, const Table& table) {
  return record.columnNamesBeforeDrop.empty() ? table.columnNames : record.columnNamesBeforeDrop;
}

}  // namespace bcpolar
