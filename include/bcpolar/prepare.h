// Reading the tables ecologists have and preparing them for the engine.
//
// Every reader yields the engine's Table (rows: sample units, columns:
// variables); every transformation and check works on a Table in place. The
// fronts (command line, R, Python) call the same functions, so a table read
// or prepared by one of them holds the same floats in all of them.
//
//   bcpolar::ReadOptions read;                 // detect the format and the separator
//   bcpolar::Table table;
//   bcpolar::PreparationRecord record;
//   bcpolar::Status status = bcpolar::ReadTableFile("plots.tsv", read, &table, &record);
//   bcpolar::PrepareOptions prepare;
//   if (status.ok()) status = bcpolar::ParseTransformList("hellinger", &prepare.transforms);
//   if (status.ok()) status = bcpolar::PrepareTable(prepare, &table, &record);
//   // table is what Engine::Run receives; record says what was read and changed.
//
// Nothing here throws; failures are Status::InvalidInput (bad data or
// options: the message names the file, line, column and what was found) or
// Status::IoError (a file that cannot be read).
#ifndef BCPOLAR_PREPARE_H_
#define BCPOLAR_PREPARE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "bcpolar/engine.h"
#include "bcpolar/status.h"

namespace bcpolar {

// How the fields of a delimited text are separated.
enum class Separator : int32_t {
  kDetect = 0,  // the first of tab, semicolon, comma, blanks that splits the first lines evenly
  kComma,
  kSemicolon,
  kTab,
  kBlanks,      // one or more spaces or tabs, as R's write.table writes
};

// What a missing cell (NA, NaN, N/A, #N/A, null, None; any case) becomes.
enum class MissingValues : int32_t {
  kError = 0,  // refused: the message names the first missing cell and counts the others
  kZero,       // read as 0
  kDropRows,   // the rows holding one are left out
};

// The formats ReadTableFile and ReadTableText recognise.
enum class TableFormat : int32_t {
  kDelimitedText = 0,  // a wide table: names column, then one column per variable
  kLongText,           // triples (sample, feature, value), with ReadOptions::longColumns
  kBiomJson,           // BIOM 1.0 (JSON)
  kBiomHdf5,           // BIOM 2.1 (HDF5)
};

// A reader of BIOM 2.1 (HDF5) files at a path; bcpolar/biom_hdf5.h provides
// ReadBiomHdf5File. Kept apart so that fronts without libhdf5 need not link it.
struct ReadOptions;
struct PreparationRecord;
using Hdf5TableReader =
    std::function<Status(const std::string& path, const ReadOptions&, Table*, PreparationRecord*)>;

struct ReadOptions {
  Separator separator = Separator::kDetect;
  // The column of the row names: a header name, or a column number from 1.
  // Empty: the first column.
  std::string idColumn;
  std::vector<std::string> exclude;  // header names of columns to leave out
  bool transpose = false;            // the file holds variables by sample units
  // SAMPLE,FEATURE,VALUE header names of a long (triples) file; empty for a
  // wide table.
  std::vector<std::string> longColumns;
  MissingValues missing = MissingValues::kError;
  // Threads for parsing large texts (the table is the same on any number);
  // 0: the processors the process may use.
  int32_t threads = 0;
  Hdf5TableReader hdf5Reader;  // used for HDF5 files; without it they are refused
  // Whether the SHA-256 of the file may be left to finish after
  // ReadTableFile returns, on a thread of its own, so that the table is
  // ready first: the record's input.sha256 is then empty and
  // AwaitInputDigest gives it.
  bool digestAfterReading = false;
};

// One input file as run.json records it.
struct InputFileRecord {
  std::string path;
  uint64_t size = 0;
  std::string sha256;  // lowercase hex
  // The digest still being computed (ReadOptions::digestAfterReading):
  // its value is the digest, or "" when the file changed while it was read.
  std::shared_future<std::string> pendingSha256;
};

// Waits for the digest of `input` still being computed, if any, and puts it
// in input->sha256. False when the file changed while it was read (the
// digest is then not the file's, and sha256 stays empty).
bool AwaitInputDigest(InputFileRecord* input);

// The text of a column left out with --exclude, one cell per row of the
// table (a factor such as a treatment, for grouping).
struct TextColumn {
  std::string name;
  std::vector<std::string> cells;
};

// What reading and preparation did to the data, for the run record and for
// the fronts' messages.
struct PreparationRecord {
  InputFileRecord input;
  TableFormat format = TableFormat::kDelimitedText;
  std::string separator;               // "comma", "semicolon", "tab", "blanks" or ""
  bool headerHasCornerCell = true;     // false: R's write.table header
  size_t fileRows = 0;                 // sample units read (after --exclude, before drops)
  size_t fileColumns = 0;              // variables read (after --exclude, before drops)
  std::vector<std::string> excludedColumns;      // by --exclude
  // Their cells, row by row as the table's rows (empty with transpose).
  std::vector<TextColumn> excludedColumnCells;
  size_t summedPairs = 0;                        // long/BIOM entries added to an earlier one
  size_t missingCells = 0;                       // missing cells read as 0 or dropped
  std::vector<std::string> rowsDroppedMissing;   // with MissingValues::kDropRows
  std::vector<std::string> rowsDroppedEmpty;     // all-zero rows left out (PrepareOptions::dropEmpty)
  // Columns zero in every kept row, left out of the table: their names and
  // their positions among the columns before they were left out.
  std::vector<std::string> columnsDroppedEmpty;
  std::vector<size_t> columnsDroppedEmptyPositions;
  std::vector<std::string> columnNamesBeforeDrop;  // every column, in order, when any was dropped
  std::vector<std::string> transforms;           // applied, in order
  // The first transformation after which the table held negative values
  // when it held none before ("" when none did).
  std::string negativesFrom;
  std::vector<std::string> warnings;             // one line each, for a person
};

// One transformation or relativization of the whole table.
enum class Transform : int32_t {
  kSqrt,              // sqrt(x)
  kFourthRoot,        // x^(1/4)
  kLog1p,             // ln(1 + x)
  kLog,               // log2(x) + 1 for x > 0, 0 stays 0 (non-integer data first divided by the smallest positive value)
  kPresenceAbsence,   // 1 for x > 0, else 0
  kArcsineSqrt,       // asin(sqrt(x)) for x in [0, 1]
  kRowTotal,          // x / row total
  kRowMax,            // x / row maximum
  kColumnTotal,       // x / column total
  kColumnMax,         // x / column maximum
  kRowNorm,           // x / sqrt(row sum of squares) (chord)
  kHellinger,         // sqrt(x / row total)
  kWisconsin,         // column maximum, then row total
  kChiSquare,         // sqrt(T) x / (row total * sqrt(column total)), T the grand total
  kColumnStandardize, // (x - column mean) / column standard deviation (n - 1)
};

// The names of the transformations, in the order of the enum, as
// --transform takes them.
const std::vector<std::string>& TransformNames();

// Parses a comma-separated list of transformation names ("sqrt,wisconsin").
Status ParseTransformList(std::string_view list, std::vector<Transform>* transforms);

// Parses a --sep value: "," "comma", ";" "semicolon", "tab" "\t", "blanks"
// "space" " ", "auto".
Status ParseSeparator(std::string_view text, Separator* separator);

// Parses a --na value: "error", "zero", "drop-rows".
Status ParseMissingValues(std::string_view text, MissingValues* missing);

// Reads the file at `path`: a BIOM file (JSON or HDF5) by its content,
// otherwise delimited text (long with options.longColumns). The file is read
// in blocks, so a large text never sits in memory beside its table.
// Fills record->input (size, SHA-256) and the reading fields of *record.
Status ReadTableFile(const std::string& path, const ReadOptions& options, Table* table,
                     PreparationRecord* record);

// As ReadTableFile for a text already in memory; `sourceName` starts every
// message. Detects BIOM JSON by its content.
Status ReadTableText(std::string_view text, std::string_view sourceName,
                     const ReadOptions& options, Table* table, PreparationRecord* record);

struct PrepareOptions {
  std::vector<Transform> transforms;  // applied left to right
  DistanceMeasure measure = DistanceMeasure::kSorensen;
  bool dropEmpty = false;     // leave out all-zero rows where the measure is undefined for them
  bool columnScores = false;  // the run asks for column scores (warnings name the columns without one)
};

// Applies the transformations in order. Refuses data a transformation is
// not defined for (negative values before sqrt, log or a total; values
// outside [0, 1] before arcsine-sqrt), naming the first such cell.
Status ApplyTransforms(const std::vector<Transform>& transforms, Table* table,
                       PreparationRecord* record);

// Applies the transformations, then readies the table for the measure:
// refuses negative values left by a transformation under a measure that
// needs non-negative data (Sorensen, relative Sorensen, Jaccard,
// chi-square), refuses all-zero rows under those measures and correlation
// (or leaves them out with dropEmpty), and leaves out the columns that are
// zero in every row (kept under correlation, where they count), recording
// them so that their column scores can be shown as missing.
Status PrepareTable(const PrepareOptions& options, Table* table, PreparationRecord* record);

// The column scores of one axis over every column read: the engine's scores
// of the kept columns, NaN for the columns left out as empty.
std::vector<float> ScoresOfAllColumns(const PreparationRecord& record,
                                      const std::vector<float>& keptScores);

// The names of every column read (the kept ones and those left out as
// empty), in file order.
std::vector<std::string> NamesOfAllColumns(const PreparationRecord& record, const Table& table);

// The table as CSV: an empty corner cell and the column names, then a line
// per row: its name and its values as the shortest text that reads back as
// the same float. LF line ends. Reading this text gives the same Table.
std::string FormatPreparedTable(const Table& table);

// The same text handed to `write` in pieces of about 1 MB, so that a large
// table is written without its whole text in memory. Stops when `write`
// returns false, and returns false then.
bool WritePreparedTable(const Table& table, const std::function<bool(std::string_view)>& write);

// The record as one JSON object (input file, format, what was dropped,
// summed and transformed, the warnings), for the run record.
std::string PreparationRecordJson(const PreparationRecord& record);

// SHA-256 of `bytes` as 64 lowercase hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace bcpolar

#endif  // BCPOLAR_PREPARE_H_
