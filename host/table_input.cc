/*
 * Takes the options for reading a data table from the command line through to a prepared table,
 * its run record and, for the prepare command, a written file. CLI parsing fills a TableReading,
 * which ReadPreparedTable translates into the library's read and prepare options. The
 * PreparationRecord filled on the way later supplies the warnings, the "preparation" section of
 * run.json and the names of dropped columns. A new option has to be carried through the
 * registration, Given, ReadPreparedTable and AddReadingSettings alike.
 */
#include "table_input.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>

#include "biom_hdf5_loader.h"
#include "file_io.h"
#include "ordination_choices.h"
#include "run_command.h"

namespace bcpolar::host {

namespace {

std::string Default(const std::string& value) { return " (default: " + value + ")"; }

void PrintError(const std::string& message) { std::fprintf(stderr, "bcpolar: %s\n", message.c_str()); }

// Lets a caller store the message and return the failure code in one statement.
int Fail(const Status& status, std::string* error) {
  *error = status.message();
  return 1;
}

}  // namespace

// Tells whether a reading option differs from its default, by value: an explicit --sep auto looks
// the same as none. The strings compared here must stay equal to the defaults of the options. The
// threads and digestAfterReading fields do not count.
bool TableReading::Given() const {
  return separator != "auto" || !idColumn.empty() || !exclude.empty() || transpose ||
         !longColumns.empty() || missing != "error" || !transform.empty() || dropEmpty;
}

// The options are bound to the fields of *reading and filled when the command line is parsed, so
// the object must outlive that parse.
void AddTableReadingOptions(CLI::App* command, TableReading* reading) {
  const std::string group = "Reading and preparing DATA";
  command->add_option("--sep", reading->separator,
                      "Field separator of a text table: comma, semicolon, tab, blanks (runs of "
                      "spaces, as R's write.table writes), or auto" + Default("auto"))
      ->type_name("SEP")
      ->group(group);
  command->add_option("--id-column", reading->idColumn,
                      "The column of the sample unit names: its header name or its number from 1" +
                          Default("the first"))
      ->type_name("NAME|N")
      ->group(group);
  // The delimiter splits one argument into several names, so "a,b" arrives as two entries; --long
  // works the same way.
  command->add_option("--exclude", reading->exclude,
                      "Columns to leave out (text columns such as a treatment), by header name" +
                          Default("none"))
      ->type_name("NAME,...")
      ->delimiter(',')
      ->group(group);
  command->add_flag("--transpose", reading->transpose,
                    "The file holds species by sample units: its columns are the sample units" + Default("off"))
      ->group(group);
  command->add_option("--long", reading->longColumns,
                      "A long table of triples: the header names of its sample, feature and value "
                      "columns; repeated pairs are summed, absent pairs are 0" + Default("off"))
      ->type_name("SAMPLE,FEATURE,VALUE")
      ->delimiter(',')
      ->group(group);
  command->add_option("--na", reading->missing,
                      "Missing values (NA, NaN, N/A, #N/A, null): error, zero (read as 0), drop-rows "
                      "(leave their sample units out)" + Default("error"))
      ->type_name("POLICY")
      ->group(group);
  // This has no delimiter, unlike --exclude: the list stays one string, and ParseTransformList
  // takes it apart later.
  command->add_option("--transform", reading->transform,
                      "Transformations applied left to right before the distances: " +
                          [] {
                            // The help text is built from TransformNames(), so it follows that
                            // list without being edited here.
                            std::string names;
                            for (const std::string& name : TransformNames()) names += (names.empty() ? "" : ", ") + name;
                            return names;
                          }() + Default("none"))
      ->type_name("LIST")
      ->group(group);
  command->add_flag("--drop-empty", reading->dropEmpty,
                    "Leave out sample units that are zero in every column, where the distance is "
                    "undefined for them (sorensen, relative-sorensen, jaccard, chi-square, "
                    "correlation, relative-euclidean); otherwise they are refused" + Default("off"))
      ->group(group);
}

// Reads the table and, unless measureCode is 0, prepares it for that distance. With 0 the table
// stays as read: a transformation list is still checked but not applied, and empty sample units
// are not looked for.
int ReadPreparedTable(const std::string& path, const TableReading& reading, int measureCode,
                      bool columnScores, bcpolar::Table* table, bcpolar::PreparationRecord* record,
                      std::string* error) {
  ReadOptions options;
  Status status = ParseSeparator(reading.separator, &options.separator);
  // Each parse runs only if the one before succeeded, so the first bad option is the one reported,
  // and the file is not opened until the option texts have parsed.
  if (status.ok()) status = ParseMissingValues(reading.missing, &options.missing);
  PrepareOptions prepare;
  if (status.ok() && !reading.transform.empty()) status = ParseTransformList(reading.transform, &prepare.transforms);
  if (!status.ok()) return Fail(status, error);
  options.idColumn = reading.idColumn;
  options.exclude = reading.exclude;
  options.transpose = reading.transpose;
  options.longColumns = reading.longColumns;
  options.threads = reading.threads;
  options.digestAfterReading = reading.digestAfterReading;
#ifdef BCPOLAR_HAVE_HDF5
  options.hdf5Reader = ReadBiomHdf5OnDemand;
#endif
  status = ReadTableFile(path, options, table, record);
  if (!status.ok()) return Fail(status, error);
  if (measureCode == 0) return 0;
  // The cast does no checking; the caller must pass the code of a real measure. ExecutePrepare
  // gets its code from FindChoice.
  prepare.measure = static_cast<DistanceMeasure>(measureCode);
  prepare.dropEmpty = reading.dropEmpty;
  prepare.columnScores = columnScores;
  status = PrepareTable(prepare, table, record);
  // Preparation works on the table without being given the path, so the path is put in front of
  // its message here.
  if (!status.ok()) {
    *error = path + ": " + status.message();
    return 1;
  }
  return 0;
}

// Reads at most the first 64 KiB of a file into *head, so that a large file can be looked at
// cheaply.
int ReadFileHead(const std::string& path, std::string* head, std::string* error) {
  std::error_code code;
  const std::filesystem::file_status status = std::filesystem::status(path, code);
  if (code || !std::filesystem::is_regular_file(status)) {
    // Its own message says why (missing, a directory, a device).
    std::string ignored;
    return ReadWholeFile(path, &ignored, error, 0) != 0 ? 1 : 0;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // ReadWholeFile is called so that a file that cannot be opened is reported with its message.
  if (file == nullptr) return ReadWholeFile(path, head, error, 0);
  head->resize(64 << 10);
  // Shrinks to the bytes actually read: a file of 1000 bytes gives a head of 1000, not 65536
  // padded with zeros.
  head->resize(std::fread(head->data(), 1, head->size(), file));
  std::fclose(file);
  return 0;
}

// Moves the names and values out rather than copying them, so *table must not be used for its
// contents afterwards. The values go to a vector of their own and data->values is left empty, so
// the matrix is not held twice.
void MoveToDataTable(bcpolar::Table* table, DataTable* data, std::vector<float>* values) {
  data->rowNames = std::move(table->rowNames);
  data->columnNames = std::move(table->columnNames);
  data->values.clear();
  *values = std::move(table->values);
}

void PrintPreparationWarnings(const bcpolar::PreparationRecord& record) {
  for (const std::string& warning : record.warnings) PrintError("warning: " + warning);
}

void AddPreparationToRecord(const bcpolar::PreparationRecord& record, RunRecord* runRecord) {
  runRecord->warnings.insert(runRecord->warnings.end(), record.warnings.begin(), record.warnings.end());
  // The record is captured by value because this function runs later, when run.json is formatted,
  // and the caller's record may be gone by then.
  runRecord->extra.emplace_back("preparation", [record](JsonWriter* json) {
    // Indexed by the numeric value of record.format, so the order here must follow that
    // enumeration, and a new format needs an entry.
    static const char* const kFormats[] = {"delimited text", "long text", "BIOM 1.0 (JSON)", "BIOM 2.1 (HDF5)"};
    json->BeginObject();
    json->Member("format", kFormats[static_cast<int>(record.format)]);
    json->Member("separator", record.separator);
    json->Member("header_corner_cell", record.headerHasCornerCell);
    json->Member("rows_read", static_cast<int64_t>(record.fileRows));
    json->Member("columns_read", static_cast<int64_t>(record.fileColumns));
    json->Member("excluded_columns", record.excludedColumns);
    json->Member("summed_pairs", static_cast<int64_t>(record.summedPairs));
    json->Member("missing_cells", static_cast<int64_t>(record.missingCells));
    json->Member("rows_dropped_missing", record.rowsDroppedMissing);
    json->Member("rows_dropped_empty", record.rowsDroppedEmpty);
    json->Member("columns_dropped_empty", record.columnsDroppedEmpty);
    json->Member("transforms", record.transforms);
    json->EndObject();
  });
}

// Records the reading options by their command-line names, with underscores for dashes. Lists
// become one comma-joined string, as they were typed, and an empty list becomes "".
void AddReadingSettings(const TableReading& reading,
                        std::vector<std::pair<std::string, SettingValue>>* settings) {
  auto joined = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
    return text;
  };
  settings->emplace_back("sep", reading.separator);
  settings->emplace_back("id_column", reading.idColumn);
  settings->emplace_back("exclude", joined(reading.exclude));
  settings->emplace_back("transpose", reading.transpose);
  settings->emplace_back("long", joined(reading.longColumns));
  settings->emplace_back("na", reading.missing);
  settings->emplace_back("transform", reading.transform);
  settings->emplace_back("drop_empty", reading.dropEmpty);
}

// Puts the columns dropped as empty back into the result after the run, so that its column tables
// list what the input had. Does nothing when no column was dropped.
void RestoreEmptyColumns(const bcpolar::PreparationRecord& record, bcpolar::Result* result) {
  if (record.columnsDroppedEmpty.empty()) return;
  result->columnNames = record.columnNamesBeforeDrop;
  result->columnCount = result->columnNames.size();
  // Scores are matched to names by position, so they must be brought to the restored list too.
  // Axes without column scores stay without them.
  for (AxisResult& axis : result->axes)
    if (!axis.columnScores.empty()) axis.columnScores = ScoresOfAllColumns(record, axis.columnScores);
}

// Prepares a table for a distance and writes it to outputPath. The cheap checks of the distance
// name and the existing output come before the reading, so a mistyped command fails at once.
int ExecutePrepare(const std::string& dataPath, const std::string& outputPath, const TableReading& reading,
                   const std::string& distance, bool force) {
  // The distance matters although none is computed here, because preparation depends on the
  // measure. FindChoice gives 0 for an unknown name, which must be caught since ReadPreparedTable
  // takes 0 as "do not prepare".
  const int32_t measure = FindChoice(DistanceChoices(), distance);
  if (measure == 0) {
    PrintError("invalid --distance \"" + distance + "\"; valid: " + JoinNames(DistanceNames()));
    return kExitUsage;
  }
  std::error_code code;
  if (!force && std::filesystem::exists(outputPath, code)) {
    PrintError(outputPath + " exists; give --force to replace it");
    return kExitUsage;
  }
  bcpolar::Table table;
  bcpolar::PreparationRecord record;
  std::string error;
  if (ReadPreparedTable(dataPath, reading, measure, false, &table, &record, &error) != 0) {
    PrintError(error);
    return kExitUsage;
  }
  // Written in pieces under a temporary name, renamed into place when whole.
  AtomicFile file;
  int failed = file.Open(outputPath, &error);
  // The callback returns false to stop the writer after a failed append, with the message already
  // in error.
  if (failed == 0 && !WritePreparedTable(table, [&](std::string_view piece) {
        failed = file.Append(piece, &error);
        return failed == 0;
      }))
    failed = 1;
  if (failed == 0) failed = file.Finish(&error);
  // Commit comes last and only after the earlier steps succeeded, so a failed write does not
  // replace an existing output.
  if (failed == 0) failed = file.Commit(&error);
  if (failed != 0) {
    file.Discard();
    PrintError(error);
    return kExitUsage;
  }
  // Warnings wait until the file is in place, so a failed command prints its error alone.
  PrintPreparationWarnings(record);
  // The counts are those after preparation, so dropped sample units and columns are not included.
  std::printf("Wrote %s: %zu sample units by %zu columns", outputPath.c_str(), table.rowCount(),
              table.columnCount());
  if (!record.transforms.empty()) {
    std::string list;
    for (const std::string& name : record.transforms) list += (list.empty() ? "" : ", ") + name;
    std::printf(", transformed by %s", list.c_str());
  }
  std::printf("\n");
  return kExitSuccess;
}

}  // namespace bcpolar::host
