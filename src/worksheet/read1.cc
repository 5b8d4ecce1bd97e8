// READ1: the matrix definition lines A1, B1, A2, B2, read record by record
// and field by field from the start of the worksheet.
#include <algorithm>
#include <cstring>

#include "worksheet/wk1_record.h"
#include "worksheet/worksheet.h"
#include "worksheet/worksheet_log.h"

namespace bcpolar {
namespace {

enum class HeaderState { kExpectRowCount, kExpectColumnCount, kExpectColumnKind };

// Reads fixed-width fields from the worksheet. A short read is the end of
// the data (code 2); a read that fails for any other reason is reported as
// "Data read error." (code 3), the message that fits a broken read.
class FieldReader {
 public:
  explicit FieldReader(std::FILE* file) : file_(file) {}

  bool Bytes(void* out, size_t count) {
    if (std::fread(out, 1, count, file_) == count) return true;
    failure_ = std::ferror(file_) ? kDataReadError : kOutOfData;
    return false;
  }
  bool Byte(unsigned char* value) { return Bytes(value, 1); }
  bool Int16(int16_t* value) {
    unsigned char bytes[2];
    if (!Bytes(bytes, sizeof bytes)) return false;
    *value = DecodeInt16(bytes);
    return true;
  }
  bool Double(double* value) {
    unsigned char bytes[8];
    if (!Bytes(bytes, sizeof bytes)) return false;
    *value = DecodeDouble(bytes);
    return true;
  }
  // Reads and drops `count` bytes (count >= 0).
  bool Skip(int32_t count) {
    unsigned char scratch[256];
    while (count > 0) {
      size_t chunk = std::min<size_t>(static_cast<size_t>(count), sizeof scratch);
      if (!Bytes(scratch, chunk)) return false;
      count -= static_cast<int32_t>(chunk);
    }
    return true;
  }

  int32_t failure() const { return failure_; }

 private:
  std::FILE* file_;
  int32_t failure_ = kOutOfData;
};

class HeaderReader {
 public:
  HeaderReader(std::FILE* worksheet, WorksheetHeader* header, int32_t* errorItem,
               WorksheetLog* log)
      : in_(worksheet), header_(header), errorItem_(errorItem), log_(log) {}

  // Reads records until B2 is accepted (0) or the first failure.
  int32_t Run();

 private:
  int32_t ReadFailed() {
    if (in_.failure() == kOutOfData) return OutOfData();
    return in_.failure();
  }
  // The row, plus 1, of the last cell record read completely (1 if none).
  int32_t OutOfData() {
    *errorItem_ = haveCell_ ? lastCellRow_ + 1 : 1;
    return kOutOfData;
  }
  void CellRead(int16_t row) {
    haveCell_ = true;
    lastCellRow_ = row;
  }

  int32_t NumberCell(float value, int16_t row, int16_t column);
  int32_t LabelCell(const Name8& text, int16_t row, int16_t column);
  int32_t ReadLabel();

  FieldReader in_;
  WorksheetHeader* header_;
  int32_t* errorItem_;
  WorksheetLog* log_;
  HeaderState state_ = HeaderState::kExpectRowCount;
  bool haveCell_ = false;
  int32_t lastCellRow_ = 0;
  bool finished_ = false;
};

int32_t HeaderReader::NumberCell(float value, int16_t row, int16_t column) {
  switch (state_) {
    case HeaderState::kExpectRowCount:
      header_->rowCount = TruncateCount(value);
      if (row != 0 || column != 0) return kDefinitionLines;
      if (header_->rowCount < 2) {
        *errorItem_ = row + 1;
        return kMatrixTooSmall;
      }
      state_ = HeaderState::kExpectColumnCount;
      return 0;
    case HeaderState::kExpectColumnCount:
      header_->columnCount = TruncateCount(value);
      if (row != 1 || column != 0) return kDefinitionLines;
      if (header_->columnCount < 1) {
        *errorItem_ = row + 1;
        return kMatrixTooSmall;
      }
      state_ = HeaderState::kExpectColumnKind;
      return 0;
    case HeaderState::kExpectColumnKind:
      return 0;
  }
  return 0;
}

int32_t HeaderReader::LabelCell(const Name8& text, int16_t row, int16_t column) {
  switch (state_) {
    case HeaderState::kExpectRowCount:
      return 0;
    case HeaderState::kExpectColumnCount:
      if (row != 0 || column != 1) return kDefinitionLines;
      // The state stays: a second label in B1 replaces the name.
      header_->AROWS = NameWithoutLeadingBlanks(text.data(), 8);
      log_->Line({header_->AROWS, "=AROWS", row, "=ROW", column, "=COL"});
      return 0;
    case HeaderState::kExpectColumnKind:
      if (row != 1 || column != 1) return kDefinitionLines;
      header_->ACOLS = NameWithoutLeadingBlanks(text.data(), 8);
      log_->Line({header_->ACOLS, "=ACOLS", row, "=ROW", column, "=COL"});
      if (IsBlankName(header_->AROWS) || IsBlankName(header_->ACOLS)) return kDefinitionLines;
      log_->Line({"FINISHED READ1"});
      finished_ = true;
      return 0;
  }
  return 0;
}

int32_t HeaderReader::ReadLabel() {
  int16_t length;
  if (!in_.Int16(&length)) return ReadFailed();
  // A LABEL too short for its format, column, row and prefix fields is a
  // damaged record; reading on would move the stream backwards or misalign.
  if (length < kLabelFixedBytes) return kDataReadError;
  unsigned char format, prefix;
  int16_t column, row;
  if (!in_.Byte(&format) || !in_.Int16(&column) || !in_.Int16(&row) || !in_.Byte(&prefix))
    return ReadFailed();
  int32_t textBytes = length - kLabelFixedBytes;
  int32_t kept = std::min(textBytes, 8);
  log_->Line({"Reading string.", kept, "=length", length, "=reclgth"});
  Name8 text = BlankName();
  if (!in_.Bytes(text.data(), static_cast<size_t>(kept))) return ReadFailed();
  std::replace(text.begin(), text.begin() + kept, '\0', ' ');
  if (!in_.Skip(textBytes - kept)) return ReadFailed();
  log_->Line({text, "=AOP"});
  CellRead(row);
  return LabelCell(text, row, column);
}

int32_t HeaderReader::Run() {
  while (!finished_) {
    int16_t opcode;
    if (!in_.Int16(&opcode)) return ReadFailed();
    log_->Line({opcode, "=OPCODE"});
    int16_t length;
    int32_t status = 0;
    switch (opcode) {
      case kWk1Bof: {
        // The body is taken to be the 2-byte file form whatever the length.
        int16_t fileForm;
        if (!in_.Int16(&length)) return ReadFailed();
        log_->Line({length, "=RECLGTH, BEGINNING OF FILE"});
        if (!in_.Int16(&fileForm)) return ReadFailed();
        log_->Line({fileForm, "=FILEFORM"});
        break;
      }
      case kWk1Eof:
        log_->Line({" Reached end of file"});
        return OutOfData();
      case kWk1Integer: {
        // Taken to be 7 body bytes whatever the length says.
        unsigned char format;
        int16_t column, row, value;
        if (!in_.Int16(&length) || !in_.Byte(&format) || !in_.Int16(&column) ||
            !in_.Int16(&row) || !in_.Int16(&value))
          return ReadFailed();
        log_->Line({value, "=INUM"});
        CellRead(row);
        status = NumberCell(static_cast<float>(value), row, column);
        break;
      }
      case kWk1Number: {
        // Taken to be 13 body bytes whatever the length says.
        unsigned char format;
        int16_t column, row;
        double value;
        if (!in_.Int16(&length) || !in_.Byte(&format) || !in_.Int16(&column) ||
            !in_.Int16(&row) || !in_.Double(&value))
          return ReadFailed();
        log_->Line({value, "=DBLENUM"});
        CellRead(row);
        status = NumberCell(static_cast<float>(value), row, column);
        break;
      }
      case kWk1Label:
        status = ReadLabel();
        break;
      default:
        if (!in_.Int16(&length)) return ReadFailed();
        log_->Line({opcode, "=opcode skipped", length, "=reclgth"});
        // A negative length cannot be skipped forwards: a damaged record.
        if (length < 0) return kDataReadError;
        if (!in_.Skip(length)) return ReadFailed();
        break;
    }
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace

int32_t READ1(std::FILE* worksheet, WorksheetHeader* header, int32_t* errorItem,
              Name8* errorName) {
  *errorName = BlankName();
  *header = WorksheetHeader();  // fresh results: nothing carries between calls
  header->AROWS = BlankName();
  header->ACOLS = BlankName();
  *errorItem = 0;
  WorksheetLog log;
  if (!log.Open(/*append=*/false)) return kTemporaryFileFailed;
  log.Line({"OPENED LOG FILE."});
  HeaderReader reader(worksheet, header, errorItem, &log);
  int32_t status = reader.Run();
  log.Finish(status);
  return status;
}

}  // namespace bcpolar
