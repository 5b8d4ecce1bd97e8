#include "worksheet_file.h"

#include "table_runner.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "file_io.h"

namespace bcpolar::host {

namespace {

constexpr int16_t kBof = 0;
constexpr int16_t kEof = 1;
constexpr int16_t kInteger = 13;
constexpr int16_t kNumber = 14;
constexpr int16_t kLabel = 15;
constexpr int16_t kFormula = 16;
constexpr uint8_t kFormatByte = 0xFF;
constexpr int kFirstDataRow = 4;
// Dense tables larger than this are refused by the reader rather than
// allocated from counts that a damaged file may hold.
constexpr size_t kMaxReadCells = size_t{64} << 20;

void PutInt16(std::string* out, int value) {
  uint16_t word = static_cast<uint16_t>(value);
  out->push_back(static_cast<char>(word & 0xFF));
  out->push_back(static_cast<char>(word >> 8));
}

void PutHeader(std::string* out, int opcode, int length) {
  PutInt16(out, opcode);
  PutInt16(out, length);
}

constexpr size_t kNumberRecordSize = 17;
constexpr size_t kIntegerRecordSize = 11;

// The header, format byte, column and row that begin a value record, as
// one little-endian word and a byte.
inline void StoreCellStart(char* record, int16_t opcode, int bodyLength, int column, int row) {
  const uint64_t start = static_cast<uint64_t>(static_cast<uint16_t>(opcode)) |
                         static_cast<uint64_t>(bodyLength) << 16 |
                         static_cast<uint64_t>(kFormatByte) << 32 |
                         static_cast<uint64_t>(column & 0xFFFF) << 40 |
                         static_cast<uint64_t>(row & 0xFF) << 56;
  std::memcpy(record, &start, sizeof start);
  record[8] = static_cast<char>((row >> 8) & 0xFF);
}

// One NUMBER record at `record`: the IEEE 754 double (little-endian host).
inline void StoreNumber(char* record, int column, int row, double value) {
  StoreCellStart(record, kNumber, 13, column, row);
  std::memcpy(record + 9, &value, sizeof value);
}

// One value record at `record`: an INTEGER when the value is a whole number
// in the 16-bit range (which the module converts exactly), else a NUMBER
// with the exact double. -0.0 stays a NUMBER, since an INTEGER would lose
// its sign. Returns the record's size; up to 17 bytes are written either way.
// Written without branches on the value, whose kind follows no pattern.
inline size_t StoreValue(char* record, int column, int row, double value) {
  constexpr uint64_t kNegativeZero = uint64_t{1} << 63;
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Clamped first (NaN to the lower bound), so that the conversion is
  // always defined.
  double clamped = value >= -32768.0 ? value : -32768.0;
  clamped = clamped <= 32767.0 ? clamped : 32767.0;
  const int whole = static_cast<int>(clamped);
  const bool integer = (static_cast<double>(whole) == value) & (bits != kNegativeZero);
  const uint64_t payload = integer ? static_cast<uint64_t>(static_cast<uint16_t>(whole)) : bits;
  StoreCellStart(record, integer ? kInteger : kNumber, integer ? 7 : 13, column, row);
  std::memcpy(record + 9, &payload, sizeof payload);
  return integer ? kIntegerRecordSize : kNumberRecordSize;
}

inline bool IsPositiveZero(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits == 0;
}

void PutNumber(std::string* out, int column, int row, double value) {
  char record[kNumberRecordSize];
  StoreNumber(record, column, row, value);
  out->append(record, sizeof record);
}

// Body: format byte, column, row, prefix, the text and its zero byte.
void PutLabel(std::string* out, int column, int row, const std::string& text) {
  PutHeader(out, kLabel, static_cast<int>(6 + text.size() + 1));
  out->push_back(static_cast<char>(kFormatByte));
  PutInt16(out, column);
  PutInt16(out, row);
  out->push_back('\'');
  out->append(text);
  out->push_back('\0');
}

int16_t GetInt16(std::string_view bytes, size_t at) {
  uint16_t word = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                        (static_cast<uint8_t>(bytes[at + 1]) << 8));
  return static_cast<int16_t>(word);
}

std::string TrimBlanks(const std::string& text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

std::string CellName(int row, int column) {
  std::string name;
  int c = column;
  do {
    name.insert(name.begin(), static_cast<char>('A' + c % 26));
    c = c / 26 - 1;
  } while (c >= 0);
  return name + std::to_string(row + 1);
}

}  // namespace

int CheckWorksheetLimits(const DataTable& table, std::string* error) {
  if (table.rowCount() > kMaxWorksheetRows && !TableRunnerTakesAnyRows()) {
    *error = "the data have " + std::to_string(table.rowCount()) +
             " sample units; a worksheet holds at most " + std::to_string(kMaxWorksheetRows);
    return 1;
  }
  if (table.columnCount() > kMaxWorksheetColumns) {
    *error = "the data have " + std::to_string(table.columnCount()) +
             " columns; a worksheet holds at most " + std::to_string(kMaxWorksheetColumns);
    return 1;
  }
  return 0;
}

namespace {

// Stores the records of a row of 4-byte reals at `record`, leaving out
// every +0.0, and returns the end of the last. The zeros are found sixteen
// cells at a time, so that a sparse row costs little more than its other
// values; each value goes out as the double it converts to exactly.
char* StoreNonZeroRow(char* record, const float* values, size_t count, int row) {
  size_t j = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; j + 16 <= count; j += 16) {
    unsigned zeros = 0;
    for (int quarter = 0; quarter < 4; ++quarter) {
      const __m128i four =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + j + 4 * quarter));
      zeros |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, zero))))
               << (4 * quarter);
    }
    for (unsigned kept = ~zeros & 0xFFFFu; kept != 0; kept &= kept - 1) {
      const size_t k = j + static_cast<size_t>(__builtin_ctz(kept));
      record += StoreValue(record, static_cast<int>(k + 1), row, values[k]);
    }
  }
#endif
  for (; j < count; ++j) {
    uint32_t bits;
    std::memcpy(&bits, values + j, sizeof bits);
    if (bits != 0) record += StoreValue(record, static_cast<int>(j + 1), row, values[j]);
  }
  return record;
}

// Emits the worksheet of `table`, its values read from `values` (doubles,
// or 4-byte reals written as the doubles they convert to), into *out,
// handing it to drain(out) after the header rows and after each data row
// once it has grown past a chunk; drain empties it, or leaves it whole to
// collect the entire file.
template <typename Value, typename Drain>
void EmitWorksheet(const DataTable& table, const Value* values, WorksheetCells cells,
                   std::string* out, Drain drain) {
  constexpr size_t kChunk = size_t{1} << 20;
  // The counts are NUMBER cells whichever cells the values take.
  PutHeader(out, kBof, 2);
  PutInt16(out, 0x0406);
  PutNumber(out, 0, 0, static_cast<double>(table.rowCount()));
  PutLabel(out, 1, 0, table.rowKind);
  PutNumber(out, 0, 1, static_cast<double>(table.columnCount()));
  PutLabel(out, 1, 1, table.columnKind);
  for (size_t j = 0; j < table.columnCount(); ++j) PutLabel(out, static_cast<int>(j + 1), 2, "q");
  for (size_t j = 0; j < table.columnCount(); ++j)
    PutLabel(out, static_cast<int>(j + 1), 3, table.columnNames[j]);
  const bool skipZeros = cells == WorksheetCells::kNonZero;
  const size_t columnCount = table.columnCount();
  // One row's records are stored here, then appended at once.
  std::vector<char> rowRecords(kNumberRecordSize * columnCount + 1);
  for (size_t i = 0; i < table.rowCount(); ++i) {
    if (out->size() >= kChunk) drain(out);
    int row = static_cast<int>(kFirstDataRow + i);
    PutLabel(out, 0, row, table.rowNames[i]);
    char* record = rowRecords.data();
    if constexpr (std::is_same_v<Value, float>) {
      if (skipZeros) {
        record = StoreNonZeroRow(record, values, columnCount, row);
        values += columnCount;
        out->append(rowRecords.data(), static_cast<size_t>(record - rowRecords.data()));
        continue;
      }
    }
    // Every value is stored and a left-out zero is then written over: a
    // branch on the zeros, which come in no pattern, would cost more.
    for (size_t j = 0; j < columnCount; ++j) {
      const double value = values[j];
      const size_t size = StoreValue(record, static_cast<int>(j + 1), row, value);
      const size_t kept = static_cast<size_t>(!(skipZeros & IsPositiveZero(value)));
      record += size * kept;
    }
    values += columnCount;
    out->append(rowRecords.data(), static_cast<size_t>(record - rowRecords.data()));
  }
  PutHeader(out, kEof, 0);
}

template <typename Value>
int AppendWorksheetValues(AtomicFile* file, const DataTable& table, const Value* values,
                          WorksheetCells cells, std::string* error) {
  bool failed = false;
  auto drain = [&](std::string* out) {
    if (!failed && file->Append(*out, error) != 0) failed = true;
    out->clear();
  };
  std::string out;
  out.reserve((size_t{1} << 20) + 64 + table.columnCount() * (40 + 17));
  EmitWorksheet(table, values, cells, &out, drain);
  drain(&out);
  return failed ? 1 : 0;
}

}  // namespace

std::string FormatWorksheet(const DataTable& table, WorksheetCells cells) {
  std::string out;
  out.reserve(64 + table.columnCount() * 40 + table.rowCount() * (20 + 17 * table.columnCount()));
  EmitWorksheet(table, table.values.data(), cells, &out, [](std::string*) {});
  return out;
}

int AppendWorksheet(AtomicFile* file, const DataTable& table, WorksheetCells cells,
                    std::string* error) {
  return AppendWorksheetValues(file, table, table.values.data(), cells, error);
}

int AppendWorksheet(AtomicFile* file, const DataTable& table, const float* values,
                    WorksheetCells cells, std::string* error) {
  return AppendWorksheetValues(file, table, values, cells, error);
}

int WriteWorksheetFile(const std::string& path, const DataTable& table, WorksheetCells cells,
                       std::string* error) {
  AtomicFile file;
  return file.Open(path, error) || AppendWorksheet(&file, table, cells, error) ||
                 file.Finish(error) || file.Commit(error)
             ? 1
             : 0;
}

bool LooksLikeWorksheet(std::string_view bytes) {
  return bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 2 && bytes[3] == 0;
}

namespace {

// A cell record as the reader sees it; `text` points into the file's bytes.
struct CellRecord {
  bool isLabel = false;
  int row = 0;
  int column = 0;
  double number = 0.0;
  std::string_view text;
};

// Calls visit(cell) for every cell record with a row and column of at least
// 0, in file order, up to the EOF record. Returns 0, or 1 with a message for
// a damaged file, a formula cell or a missing EOF record.
template <typename Visit>
int ForEachCell(std::string_view bytes, Visit visit, std::string* error) {
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    int opcode = GetInt16(bytes, at);
    int length = GetInt16(bytes, at + 2);
    if (opcode == kEof) return 0;
    if (length < 0 || at + 4 + static_cast<size_t>(length) > bytes.size()) {
      *error = "the worksheet is damaged: a record at byte " + std::to_string(at) +
               " runs past the end of the file";
      return 1;
    }
    std::string_view body = bytes.substr(at + 4, static_cast<size_t>(length));
    at += 4 + static_cast<size_t>(length);
    if (opcode == kFormula) {
      *error = "the worksheet holds a formula cell: convert calculated fields to values";
      return 1;
    }
    if (opcode != kInteger && opcode != kNumber && opcode != kLabel) continue;
    size_t need = opcode == kNumber ? 13 : 7;
    if (body.size() < need) {
      *error = "the worksheet is damaged: a cell record is too short";
      return 1;
    }
    CellRecord cell;
    cell.column = GetInt16(body, 1);
    cell.row = GetInt16(body, 3);
    if (cell.row < 0 || cell.column < 0) continue;
    if (opcode == kInteger) {
      cell.number = GetInt16(body, 5);
    } else if (opcode == kNumber) {
      std::memcpy(&cell.number, body.data() + 5, sizeof cell.number);
    } else {
      cell.isLabel = true;
      std::string_view text = body.substr(6);
      cell.text = text.substr(0, text.find('\0'));
    }
    visit(cell);
  }
  *error = "the worksheet is damaged: it ends without an end-of-file record";
  return 1;
}

// What the last cell record at a place of the table held.
enum CellKind : uint8_t { kNoCell = 0, kNumberCell, kLabelCell };

}  // namespace

// The file is read twice: once for the definition lines and the rows that
// the layout hangs on, then into flat arrays of the sizes the counts give. A
// later cell at a place replaces an earlier one, as a spreadsheet would.
int ParseWorksheet(std::string_view bytes, DataTable* table, std::string* error) {
  // First pass: the definition cells and the first three rows below them
  // that raise the highest row yet met (types, names, first data row).
  CellRecord definition[2][2];
  bool haveDefinition[2][2] = {};
  std::vector<int> laterRows;
  auto scanLayout = [&](const CellRecord& cell) {
    if (cell.row <= 1 && cell.column <= 1) {
      definition[cell.row][cell.column] = cell;
      haveDefinition[cell.row][cell.column] = true;
    }
    if (cell.row > 1 && laterRows.size() < 3 && (laterRows.empty() || cell.row > laterRows.back()))
      laterRows.push_back(cell.row);
  };
  if (ForEachCell(bytes, scanLayout, error) != 0) return 1;

  auto isNumber = [&](int row, int column) {
    return haveDefinition[row][column] && !definition[row][column].isLabel;
  };
  auto isLabel = [&](int row, int column) {
    return haveDefinition[row][column] && definition[row][column].isLabel;
  };
  if (!isNumber(0, 0) || !isNumber(1, 0) || !isLabel(0, 1) || !isLabel(1, 1)) {
    *error = "the worksheet lacks its definition lines (A1 and A2 counts, B1 and B2 kind names)";
    return 1;
  }
  const double rowNumber = definition[0][0].number;
  const double columnNumber = definition[1][0].number;
  if (!std::isfinite(rowNumber) || !std::isfinite(columnNumber) || rowNumber < 0 ||
      columnNumber < 0 || rowNumber > 32767 || columnNumber > 32767) {
    *error = "the worksheet's counts in A1 and A2 are out of range";
    return 1;
  }
  const size_t rowCount = static_cast<size_t>(rowNumber);
  const size_t columnCount = static_cast<size_t>(columnNumber);
  if (rowCount * columnCount > kMaxReadCells) {
    *error = "the worksheet is too large to read";
    return 1;
  }
  DataTable parsed;
  parsed.rowKind = TrimBlanks(std::string(definition[0][1].text));
  parsed.columnKind = TrimBlanks(std::string(definition[1][1].text));
  parsed.columnNames.assign(columnCount, "");
  parsed.rowNames.assign(rowCount, "");
  parsed.values.assign(rowCount * columnCount, 0.0);
  if (laterRows.size() < 2 && rowCount > 0) {
    *error = "the worksheet has no types row and names row";
    return 1;
  }

  // Second pass: the names row and the data rows.
  const int namesRow = laterRows.size() >= 2 ? laterRows[1] : -1;
  const int firstDataRow = laterRows.size() >= 3 ? laterRows[2] : -1;
  const size_t placesPerRow = columnCount + 1;  // column A and the values
  std::vector<CellKind> nameKinds(columnCount, kNoCell);
  std::vector<std::string_view> nameTexts(columnCount);
  std::vector<CellKind> dataKinds(firstDataRow >= 0 ? rowCount * placesPerRow : 0, kNoCell);
  std::vector<std::string_view> rowNameTexts(rowCount);
  bool misplaced = false;  // a label among the values or a number in column A
  auto fill = [&](const CellRecord& cell) {
    const size_t column = static_cast<size_t>(cell.column);
    if (column > columnCount) return;
    if (cell.row == namesRow && column >= 1) {
      nameKinds[column - 1] = cell.isLabel ? kLabelCell : kNumberCell;
      nameTexts[column - 1] = cell.text;
      return;
    }
    if (firstDataRow < 0 || cell.row < firstDataRow) return;
    const size_t i = static_cast<size_t>(cell.row - firstDataRow);
    if (i >= rowCount) return;
    dataKinds[i * placesPerRow + column] = cell.isLabel ? kLabelCell : kNumberCell;
    if (cell.isLabel != (column == 0)) {
      misplaced = true;
    } else if (column == 0) {
      rowNameTexts[i] = cell.text;
    } else {
      parsed.values[i * columnCount + column - 1] = cell.number;
    }
  };
  if (namesRow >= 0 && ForEachCell(bytes, fill, error) != 0) return 1;

  if (namesRow >= 0) {
    for (size_t j = 0; j < columnCount; ++j) {
      std::string name =
          nameKinds[j] == kLabelCell ? TrimBlanks(std::string(nameTexts[j])) : std::string();
      if (name.empty()) {
        *error = "the worksheet has no name for column " + std::to_string(j + 1) + " (cell " +
                 CellName(namesRow, static_cast<int>(j + 1)) + ")";
        return 1;
      }
      parsed.columnNames[j] = std::move(name);
    }
  }
  if (firstDataRow >= 0) {
    // The first misplaced cell in row order is the one reported; a cell that
    // a later one of the right kind replaced is not misplaced.
    for (size_t place = 0; misplaced && place < dataKinds.size(); ++place) {
      const size_t i = place / placesPerRow, column = place % placesPerRow;
      const int row = firstDataRow + static_cast<int>(i);
      if (column == 0 && dataKinds[place] == kNumberCell) {
        *error = "cell " + CellName(row, 0) + " holds a number where a row name belongs";
        return 1;
      }
      if (column != 0 && dataKinds[place] == kLabelCell) {
        *error = "cell " + CellName(row, static_cast<int>(column)) +
                 " holds a label where a number belongs";
        return 1;
      }
    }
    // Rows without a single cell at the end are rows the count in A1
    // claims but the file does not hold: never data.
    size_t held = rowCount;
    while (held > 0 && std::all_of(dataKinds.begin() + static_cast<ptrdiff_t>((held - 1) * placesPerRow),
                                   dataKinds.begin() + static_cast<ptrdiff_t>(held * placesPerRow),
                                   [](CellKind kind) { return kind == kNoCell; }))
      --held;
    if (held < rowCount) {
      const int firstMissing = firstDataRow + static_cast<int>(held);
      *error = "cell A1 says " + std::to_string(rowCount) + " sample units, but the worksheet holds " +
               std::to_string(held) + "; " +
               (rowCount - held == 1
                    ? "sample unit " + std::to_string(rowCount) + " (row " +
                          std::to_string(firstMissing + 1) + ") is missing"
                    : "sample units " + std::to_string(held + 1) + " to " + std::to_string(rowCount) +
                          " (rows " + std::to_string(firstMissing + 1) + " to " +
                          std::to_string(firstDataRow + static_cast<int>(rowCount)) + ") are missing") +
               "; correct A1 or add the rows";
      return 1;
    }
    for (size_t i = 0; i < rowCount; ++i) {
      parsed.rowNames[i] = TrimBlanks(std::string(rowNameTexts[i]));
      if (parsed.rowNames[i].empty()) {
        *error = "the worksheet has no name for sample unit " + std::to_string(i + 1) + " (cell " +
                 CellName(firstDataRow + static_cast<int>(i), 0) + ")";
        return 1;
      }
    }
  } else if (rowCount > 0) {
    *error = "the worksheet has no data rows";
    return 1;
  }
  *table = std::move(parsed);
  return 0;
}

}  // namespace bcpolar::host
