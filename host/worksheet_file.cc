#include "worksheet_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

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

// One NUMBER record at `record`: header, format byte, column, row and the
// IEEE 754 double (little-endian host).
inline void StoreNumber(char* record, int column, int row, double value) {
  record[0] = kNumber;
  record[1] = 0;
  record[2] = 13;
  record[3] = 0;
  record[4] = static_cast<char>(kFormatByte);
  record[5] = static_cast<char>(column & 0xFF);
  record[6] = static_cast<char>((column >> 8) & 0xFF);
  record[7] = static_cast<char>(row & 0xFF);
  record[8] = static_cast<char>((row >> 8) & 0xFF);
  std::memcpy(record + 9, &value, sizeof value);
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

struct Cell {
  bool isLabel = false;
  double number = 0.0;
  std::string text;
};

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
  if (table.rowCount() > kMaxWorksheetRows) {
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

// Emits the worksheet of `table` into *out, handing it to drain(out) after
// the header rows and after each data row once it has grown past a chunk;
// drain empties it, or leaves it whole to collect the entire file.
template <typename Drain>
void EmitWorksheet(const DataTable& table, std::string* out, Drain drain) {
  constexpr size_t kChunk = size_t{1} << 20;
  PutHeader(out, kBof, 2);
  PutInt16(out, 0x0406);
  PutNumber(out, 0, 0, static_cast<double>(table.rowCount()));
  PutLabel(out, 1, 0, table.rowKind);
  PutNumber(out, 0, 1, static_cast<double>(table.columnCount()));
  PutLabel(out, 1, 1, table.columnKind);
  for (size_t j = 0; j < table.columnCount(); ++j) PutLabel(out, static_cast<int>(j + 1), 2, "q");
  for (size_t j = 0; j < table.columnCount(); ++j)
    PutLabel(out, static_cast<int>(j + 1), 3, table.columnNames[j]);
  const double* values = table.values.data();
  for (size_t i = 0; i < table.rowCount(); ++i) {
    if (out->size() >= kChunk) drain(out);
    int row = static_cast<int>(kFirstDataRow + i);
    PutLabel(out, 0, row, table.rowNames[i]);
    // The row's records are stored in place, without an append each.
    const size_t at = out->size();
    out->resize(at + kNumberRecordSize * table.columnCount());
    char* record = out->data() + at;
    for (size_t j = 0; j < table.columnCount(); ++j, record += kNumberRecordSize)
      StoreNumber(record, static_cast<int>(j + 1), row, *values++);
  }
  PutHeader(out, kEof, 0);
}

}  // namespace

std::string FormatWorksheet(const DataTable& table) {
  std::string out;
  out.reserve(64 + table.columnCount() * 40 + table.rowCount() * (20 + 17 * table.columnCount()));
  EmitWorksheet(table, &out, [](std::string*) {});
  return out;
}

int WriteWorksheetFile(const std::string& path, const DataTable& table, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return 1;
  }
  bool failed = false;
  auto drain = [&](std::string* out) {
    if (!failed && std::fwrite(out->data(), 1, out->size(), file) != out->size()) failed = true;
    out->clear();
  };
  std::string out;
  out.reserve((size_t{1} << 20) + 64 + table.columnCount() * (40 + 17));
  EmitWorksheet(table, &out, drain);
  drain(&out);
  failed = (std::fclose(file) != 0) || failed;
  if (failed) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return 1;
  }
  return 0;
}

bool LooksLikeWorksheet(std::string_view bytes) {
  return bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 2 && bytes[3] == 0;
}

int ParseWorksheet(std::string_view bytes, DataTable* table, std::string* error) {
  // First pass: the cells in file order, keyed by (row, column).
  std::map<std::pair<int, int>, Cell> cells;
  std::vector<int> rowOrder;  // rows in the order their first cell arrives
  size_t at = 0;
  bool sawEof = false;
  while (at + 4 <= bytes.size()) {
    int opcode = GetInt16(bytes, at);
    int length = GetInt16(bytes, at + 2);
    if (opcode == kEof) {
      sawEof = true;
      break;
    }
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
    size_t need = opcode == kInteger ? 7 : opcode == kNumber ? 13 : 7;
    if (body.size() < need) {
      *error = "the worksheet is damaged: a cell record is too short";
      return 1;
    }
    int column = GetInt16(body, 1);
    int row = GetInt16(body, 3);
    if (row < 0 || column < 0) continue;
    Cell cell;
    if (opcode == kInteger) {
      cell.number = GetInt16(body, 5);
    } else if (opcode == kNumber) {
      std::memcpy(&cell.number, body.data() + 5, sizeof cell.number);
    } else {
      cell.isLabel = true;
      std::string_view text = body.substr(6);
      cell.text = std::string(text.substr(0, text.find('\0')));
    }
    if (rowOrder.empty() || rowOrder.back() != row) rowOrder.push_back(row);
    cells[{row, column}] = std::move(cell);
  }
  if (!sawEof) {
    *error = "the worksheet is damaged: it ends without an end-of-file record";
    return 1;
  }

  auto find = [&](int row, int column) -> const Cell* {
    auto it = cells.find({row, column});
    return it == cells.end() ? nullptr : &it->second;
  };
  const Cell* a1 = find(0, 0);
  const Cell* b1 = find(0, 1);
  const Cell* a2 = find(1, 0);
  const Cell* b2 = find(1, 1);
  if (!a1 || a1->isLabel || !a2 || a2->isLabel || !b1 || !b1->isLabel || !b2 || !b2->isLabel) {
    *error = "the worksheet lacks its definition lines (A1 and A2 counts, B1 and B2 kind names)";
    return 1;
  }
  if (!std::isfinite(a1->number) || !std::isfinite(a2->number) || a1->number < 0 ||
      a2->number < 0 || a1->number > 32767 || a2->number > 32767) {
    *error = "the worksheet's counts in A1 and A2 are out of range";
    return 1;
  }
  const size_t rowCount = static_cast<size_t>(a1->number);
  const size_t columnCount = static_cast<size_t>(a2->number);
  if (rowCount * columnCount > kMaxReadCells) {
    *error = "the worksheet is too large to read";
    return 1;
  }
  // The rows after the definition lines, in arrival order: types, names, data.
  std::vector<int> laterRows;
  for (int row : rowOrder)
    if (row > 1 && (laterRows.empty() || row > laterRows.back())) laterRows.push_back(row);
  DataTable parsed;
  parsed.rowKind = TrimBlanks(b1->text);
  parsed.columnKind = TrimBlanks(b2->text);
  parsed.columnNames.assign(columnCount, "");
  parsed.rowNames.assign(rowCount, "");
  parsed.values.assign(rowCount * columnCount, 0.0);
  if (laterRows.size() < 2 && rowCount > 0) {
    *error = "the worksheet has no types row and names row";
    return 1;
  }
  if (laterRows.size() >= 2) {
    int namesRow = laterRows[1];
    for (size_t j = 0; j < columnCount; ++j) {
      const Cell* name = find(namesRow, static_cast<int>(j + 1));
      if (!name || !name->isLabel || TrimBlanks(name->text).empty()) {
        *error = "the worksheet has no name for column " + std::to_string(j + 1) + " (cell " +
                 CellName(namesRow, static_cast<int>(j + 1)) + ")";
        return 1;
      }
      parsed.columnNames[j] = TrimBlanks(name->text);
    }
  }
  if (laterRows.size() >= 3) {
    int firstDataRow = laterRows[2];
    for (const auto& [position, cell] : cells) {
      auto [row, column] = position;
      if (row < firstDataRow) continue;
      size_t i = static_cast<size_t>(row - firstDataRow);
      if (i >= rowCount || static_cast<size_t>(column) > columnCount) continue;
      if (column == 0) {
        if (!cell.isLabel) {
          *error = "cell " + CellName(row, 0) + " holds a number where a row name belongs";
          return 1;
        }
        parsed.rowNames[i] = TrimBlanks(cell.text);
      } else {
        if (cell.isLabel) {
          *error = "cell " + CellName(row, column) + " holds a label where a number belongs";
          return 1;
        }
        parsed.values[i * columnCount + static_cast<size_t>(column - 1)] = cell.number;
      }
    }
    for (size_t i = 0; i < rowCount; ++i) {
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
