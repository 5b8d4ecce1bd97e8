// READ24: the main matrix behind the definition lines, decoded from 2048-byte
// blocks of the worksheet through a 2080-byte window.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/error_codes.h"
#include "base/gauge.h"
#include "worksheet/wk1_record.h"
#include "worksheet/worksheet.h"
#include "worksheet/worksheet_log.h"

namespace bcpolar {
namespace {


// Window positions are counted from 1: 1..32 the carry area, 33..2080 one
// block of the file.
constexpr int32_t kBlockBytes = 2048;
constexpr int32_t kCarryBytes = 32;
constexpr int32_t kWindowBytes = kCarryBytes + kBlockBytes;

// Record sizes in the window, opcode and length included.
constexpr int32_t kBofBytes = 6;
constexpr int32_t kIntegerBytes = 11;
constexpr int32_t kNumberBytes = 17;
constexpr int32_t kOpcodeBytes = 2;
constexpr int32_t kHeadBytes = 4;  // opcode and length

constexpr char kTypeCharacters[] = {'q', 'Q', 'c', 'C', 'm', 'M'};

enum class LoadState { kHeaderDone, kTypesRow, kNamesRow, kDataRows, kPastData };

struct Cell {
  bool isLabel;
  int16_t row;
  int16_t column;
  float value;                // INTEGER or NUMBER
  const char* text;           // LABEL: its characters, terminator not counted
  int32_t textLength;
};

class MatrixLoader {
 public:
  MatrixLoader(RunContext* run, std::FILE* worksheet, int32_t rowCount, int32_t columnCount,
               const MatrixStorage& storage, int32_t* errorItem)
      : run_(run),
        file_(worksheet),
        rowCount_(std::max(rowCount, 0)),
        columnCount_(std::max(columnCount, 0)),
        storage_(storage),
        errorItem_(errorItem) {}

  // Sets every output to its start value.
  void ClearOutputs();
  // Decodes records until the load ends: 0 on success, else the failure code.
  int32_t Run();

 private:
  int32_t KeepWindowFilled();
  bool ReadBlock();
  int32_t DecodeRecord();
  int32_t CellStep(const Cell& cell);
  int32_t DataCell(const Cell& cell);
  int32_t EnterDataRows(int16_t row);
  int32_t FinalCheck();

  // The row, plus 1, of the last cell record decoded (1 when none).
  int32_t LastCellItem() const { return haveCell_ ? lastCellRow_ + 1 : 1; }
  // Bytes from the read position on that hold data of the file.
  int32_t Available() const { return validEnd_ - position_ + 1; }

  RunContext* run_;
  std::FILE* file_;
  const int32_t rowCount_;
  const int32_t columnCount_;
  const MatrixStorage& storage_;
  int32_t* errorItem_;

  unsigned char window_[kWindowBytes + 1];  // index = window position
  int32_t position_ = 0;   // the next record's opcode; 0 = nothing read yet
  int32_t validEnd_ = 0;   // last window position holding file data
  bool endOfFile_ = false;
  bool finished_ = false;

  LoadState state_ = LoadState::kHeaderDone;
  int16_t lastRow_ = 0;
  bool haveDataRows_ = false;  // the entry checks have run
  bool haveCell_ = false;
  int32_t lastCellRow_ = 0;
  int32_t lastPosition_ = 0;
  int32_t cancelFlag_ = 0;
};

void MatrixLoader::ClearOutputs() {
  int64_t cells = static_cast<int64_t>(rowCount_) * columnCount_;
  std::fill(storage_.values, storage_.values + cells, 0.0f);
  std::fill(storage_.rowNames, storage_.rowNames + rowCount_, BlankName());
  std::fill(storage_.columnNames, storage_.columnNames + columnCount_, BlankName());
  std::fill(storage_.variableTypes, storage_.variableTypes + columnCount_, ' ');
}

bool MatrixLoader::ReadBlock() {
  if (endOfFile_) {
    validEnd_ = kCarryBytes;
    return true;
  }
  size_t count = std::fread(&window_[kCarryBytes + 1], 1, kBlockBytes, file_);
  validEnd_ = kCarryBytes + static_cast<int32_t>(count);
  if (count < static_cast<size_t>(kBlockBytes)) {
    endOfFile_ = true;
    if (std::ferror(file_)) return false;
  }
  return true;
}

int32_t MatrixLoader::KeepWindowFilled() {
  if (position_ == 0 || position_ == kWindowBytes + 1) {
    position_ = kCarryBytes + 1;
    // A block read that fails for another reason than the end of the file
    // ends the load as "Data read error.".
    if (!ReadBlock()) return kDataReadError;
  } else if (position_ > kBlockBytes) {
    std::memmove(&window_[position_ - kBlockBytes], &window_[position_],
                 static_cast<size_t>(kWindowBytes + 1 - position_));
    position_ -= kBlockBytes;
    validEnd_ -= kBlockBytes;
    if (!endOfFile_ && !ReadBlock()) return kDataReadError;
  }
  return 0;
}

int32_t MatrixLoader::DecodeRecord() {
  // A worksheet without an EOF record, or cut inside a record, runs out of
  // window data here: it fails as "out of data" with the row of the last
  // cell decoded, instead of decoding stale bytes.
  if (Available() < kOpcodeBytes) {
    *errorItem_ = LastCellItem();
    return kOutOfData;
  }
  const unsigned char* record = &window_[position_];
  int16_t opcode = DecodeInt16(record);
  // FORMULA and EOF are taken on their opcode alone.
  if (opcode == kWk1Eof) {
    finished_ = true;
    return 0;
  }
  if (opcode == kWk1Formula) {
    *errorItem_ = LastCellItem();
    return kFormulaFound;
  }

  // BOF, INTEGER and NUMBER occupy their fixed sizes whatever their length
  // field says; the other records occupy their length plus 4.
  int32_t size;
  switch (opcode) {
    case kWk1Bof:
      size = kBofBytes;
      break;
    case kWk1Integer:
      size = kIntegerBytes;
      break;
    case kWk1Number:
      size = kNumberBytes;
      break;
    default: {
      if (Available() < kHeadBytes) {
        *errorItem_ = LastCellItem();
        return kOutOfData;
      }
      int16_t length = DecodeInt16(record + 2);
      // Lengths too short for the record's own fields are damage: a LABEL
      // needs format, column, row and prefix; nothing may move backwards.
      if (length < (opcode == kWk1Label ? kLabelFixedBytes : 0)) return kDataReadError;
      size = length + kHeadBytes;
      break;
    }
  }
  // The record must lie wholly inside the window (the format's limit).
  if (position_ + size - 1 > kWindowBytes) return kDataReadError;
  if (Available() < size) {
    *errorItem_ = LastCellItem();
    return kOutOfData;
  }
  position_ += size;

  if (opcode != kWk1Integer && opcode != kWk1Number && opcode != kWk1Label) return 0;
  Cell cell;
  cell.isLabel = opcode == kWk1Label;
  cell.column = DecodeInt16(record + 5);
  cell.row = DecodeInt16(record + 7);
  cell.value = 0.0f;
  cell.text = reinterpret_cast<const char*>(record + 10);
  cell.textLength = std::max(size - kHeadBytes - kLabelFixedBytes - 1, 0);
  if (opcode == kWk1Integer) cell.value = static_cast<float>(DecodeInt16(record + 9));
  if (opcode == kWk1Number) cell.value = static_cast<float>(DecodeDouble(record + 9));
  haveCell_ = true;
  lastCellRow_ = cell.row;
  return CellStep(cell);
}

int32_t MatrixLoader::CellStep(const Cell& cell) {
  if (state_ < LoadState::kDataRows && cell.row > lastRow_) {
    state_ = static_cast<LoadState>(static_cast<int>(state_) + 1);
    lastRow_ = cell.row;
  }
  const int32_t column = cell.column;
  switch (state_) {
    case LoadState::kHeaderDone:
      return 0;
    case LoadState::kTypesRow: {
      if (!cell.isLabel || column < 1 || column > columnCount_) return 0;
      // An empty text gives a blank type, which is not a valid one.
      char type = cell.textLength >= 1 ? cell.text[0] : ' ';
      storage_.variableTypes[column - 1] = type;
      if (std::memchr(kTypeCharacters, type, sizeof kTypeCharacters) == nullptr) {
        *errorItem_ = cell.row + 1;
        return kVariableTypesError;
      }
      return 0;
    }
    case LoadState::kNamesRow:
      // Column A, negative columns and columns past the matrix are ignored.
      if (column < 1 || column > columnCount_) return 0;
      if (!cell.isLabel) {
        *errorItem_ = cell.row + 1;
        return kColumnNamesError;
      }
      storage_.columnNames[column - 1] =
          NameWithoutLeadingBlanks(cell.text, std::min(cell.textLength, 8));
      return 0;
    case LoadState::kDataRows:
      return DataCell(cell);
    case LoadState::kPastData:
      return FinalCheck();
  }
  return 0;
}

int32_t MatrixLoader::EnterDataRows(int16_t row) {
  for (int32_t j = 0; j < columnCount_; ++j)
    if (storage_.variableTypes[j] == ' ') return kVariableTypesError;
  for (int32_t j = 0; j < columnCount_; ++j) {
    if (IsBlankName(storage_.columnNames[j])) {
      *errorItem_ = row + 1;
      return kColumnNamesError;
    }
  }
  lastRow_ = static_cast<int16_t>(row - 1);  // row > lastRow >= 0 here
  return 0;
}

int32_t MatrixLoader::DataCell(const Cell& cell) {
  if (!haveDataRows_) {
    haveDataRows_ = true;
    if (int32_t status = EnterDataRows(cell.row); status != 0) return status;
  }
  const int32_t matrixRow = cell.row - lastRow_;
  if (matrixRow > rowCount_) {
    state_ = LoadState::kPastData;
    return FinalCheck();
  }
  // Cells out of row order (above the first data row) and cells outside the
  // matrix columns, negative ones included, are ignored: nothing is stored
  // outside the arrays.
  if (matrixRow < 1) return 0;
  if (cell.column < 0 || cell.column > columnCount_) return 0;
  if (cell.isLabel) {
    if (cell.column != 0) {
      *errorItem_ = cell.row + 1;
      return kLabelInDataRow;
    }
    const int32_t first = 1;
    PROGRESS(run_, &first, &rowCount_, &matrixRow, &lastPosition_, &cancelFlag_);
    if (cancelFlag_ == 1) return kUserInterrupt;
    storage_.rowNames[matrixRow - 1] =
        NameWithoutLeadingBlanks(cell.text, std::min(cell.textLength, 8));
    return 0;
  }
  if (cell.column == 0) {
    *errorItem_ = cell.row + 1;
    return kNumberInNameColumn;
  }
  // No NaN or infinity may reach the distances: a data value that is not
  // finite as a 4-byte real refuses the run as a data read error.
  if (!std::isfinite(cell.value)) {
    *errorItem_ = cell.row + 1;
    return kNonFiniteValue;
  }
  storage_.values[static_cast<int64_t>(matrixRow - 1) * columnCount_ + (cell.column - 1)] =
      cell.value;
  return 0;
}

int32_t MatrixLoader::FinalCheck() {
  finished_ = true;
  for (int32_t i = 0; i < rowCount_; ++i) {
    if (IsBlankName(storage_.rowNames[i])) {
      *errorItem_ = i + 1;
      return kRowNameMissing;
    }
  }
  return 0;
}

int32_t MatrixLoader::Run() {
  while (!finished_) {
    if (int32_t status = KeepWindowFilled(); status != 0) return status;
    if (int32_t status = DecodeRecord(); status != 0) return status;
  }
  return 0;
}

}  // namespace

int32_t READ24(RunContext* run, std::FILE* worksheet, int32_t rowCount, int32_t columnCount,
               const MatrixStorage& storage, int32_t* errorItem, Name8* errorName) {
  *errorName = BlankName();
  WorksheetLog log;
  if (!log.Open(/*append=*/true)) return kTemporaryFileFailed;
  MatrixLoader loader(run, worksheet, rowCount, columnCount, storage, errorItem);
  loader.ClearOutputs();
  log.Line({"Now in read24"});
  int32_t status = loader.Run();
  log.Finish(status);
  return status;
}

}  // namespace bcpolar
