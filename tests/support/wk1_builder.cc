/*
 * Assembles a worksheet as a byte string in memory, valid or deliberately damaged. The record
 * methods go through Begin, which notes the record's offset and writes its opcode and length, and
 * then append the body with the Put helpers. Definition, LabelRow and DataRow are built from those
 * records, and ValidWorksheet chains them into a whole file. Nothing reaches the disk until
 * WriteTo or WriteValidWorksheet is called.
 */
#include "support/wk1_builder.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace bcpolar::testing {

void Wk1Builder::Begin(int16_t opcode, int16_t length) {
  // Taken before the opcode goes in, so SetLength finds the length field two bytes further on.
  offsets_.push_back(bytes_.size());
  PutInt16(opcode);
  PutInt16(length);
}

void Wk1Builder::PutInt16(int16_t value) {
  uint16_t bits = static_cast<uint16_t>(value);
  // Low byte first on any host: 0x0406 becomes 06 04.
  bytes_.push_back(static_cast<char>(bits & 0xff));
  bytes_.push_back(static_cast<char>(bits >> 8));
}

void Wk1Builder::PutDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
}

void Wk1Builder::PutCellAddress(int16_t column, int16_t row) {
  bytes_.push_back('\xff');  // format byte
  PutInt16(column);
  PutInt16(row);
}

Wk1Builder& Wk1Builder::Bof(int16_t fileForm) {
  Begin(0, 2);
  PutInt16(fileForm);
  return *this;
}

Wk1Builder& Wk1Builder::Eof() {
  Begin(1, 0);
  return *this;
}

Wk1Builder& Wk1Builder::Integer(int16_t column, int16_t row, int16_t value) {
  Begin(13, 7);
  PutCellAddress(column, row);
  PutInt16(value);
  return *this;
}

Wk1Builder& Wk1Builder::Number(int16_t column, int16_t row, double value) {
  Begin(14, 13);
  PutCellAddress(column, row);
  PutDouble(value);
  return *this;
}

Wk1Builder& Wk1Builder::Label(int16_t column, int16_t row, std::string_view text, char prefix) {
  // The length field is 16 bits and signed, so text may have at most 32760 bytes.
  Begin(15, static_cast<int16_t>(7 + text.size()));
  PutCellAddress(column, row);
  bytes_.push_back(prefix);
  bytes_.append(text);
  bytes_.push_back('\0');
  return *this;
}

Wk1Builder& Wk1Builder::Formula(int16_t column, int16_t row, double value) {
  // 15 is 5 bytes of format and address, 8 of value and 2 of formula size.
  Begin(16, 15);
  PutCellAddress(column, row);
  PutDouble(value);
  PutInt16(0);  // formula size
  return *this;
}

Wk1Builder& Wk1Builder::Raw(int16_t opcode, int16_t length, std::string_view body) {
  Begin(opcode, length);
  bytes_.append(body);
  return *this;
}

Wk1Builder& Wk1Builder::Filler(int32_t totalBytes) {
  // Opcode and length alone take 4 bytes, and 32767 is the largest body the length field can
  // state.
  if (totalBytes < 4 || totalBytes > 32767 + 4) throw std::invalid_argument("Filler size");
  return Raw(0x66, static_cast<int16_t>(totalBytes - 4), std::string(totalBytes - 4, 'f'));
}

Wk1Builder& Wk1Builder::PadTo(size_t size) {
  while (bytes_.size() < size) {
    size_t gap = size - bytes_.size();
    // A remainder of 1 to 3 bytes could not be filled, so 29 is used where 33 would leave one. A
    // gap of 36 becomes 29 + 7, not 33 + 3; a gap of 37 becomes 33 + 4.
    Filler(static_cast<int32_t>(gap <= 33 ? gap : (gap - 33 >= 4 ? 33 : 29)));
  }
  return *this;
}

Wk1Builder& Wk1Builder::Bytes(std::string_view bytes) {
  bytes_.append(bytes);
  return *this;
}

Wk1Builder& Wk1Builder::Definition(int32_t rowCount, int32_t columnCount,
                                   std::string_view rowKind, std::string_view columnKind) {
  auto count = [this](int16_t row, int32_t value) {
    if (value >= INT16_MIN && value <= INT16_MAX)
      Integer(0, row, static_cast<int16_t>(value));
    else
      Number(0, row, value);
  };
  // The cells go out as A1, B1, A2, B2, because READ1 rejects a sheet whose A2 and B2 come without
  // a B1 before them.
  count(0, rowCount);
  Label(1, 0, rowKind);
  count(1, columnCount);
  Label(1, 1, columnKind);
  return *this;
}

Wk1Builder& Wk1Builder::LabelRow(int16_t row, const std::vector<std::string>& texts) {
  // Column 0 belongs to the row names, so text j goes into column j + 1.
  for (size_t j = 0; j < texts.size(); ++j) Label(static_cast<int16_t>(j + 1), row, texts[j]);
  return *this;
}

Wk1Builder& Wk1Builder::DataRow(int16_t row, std::string_view name,
                                const std::vector<double>& values) {
  Label(0, row, name);
  for (size_t j = 0; j < values.size(); ++j) Number(static_cast<int16_t>(j + 1), row, values[j]);
  return *this;
}

void Wk1Builder::SetLength(size_t index, int16_t length) {
  // An unknown index throws std::out_of_range. The record's length field must still lie within the
  // bytes, since cutting the file leaves offsets_ as it was.
  size_t at = offsets_.at(index) + 2;
  uint16_t bits = static_cast<uint16_t>(length);
  bytes_[at] = static_cast<char>(bits & 0xff);
  bytes_[at + 1] = static_cast<char>(bits >> 8);
}

void Wk1Builder::Truncate(size_t size) {
  // Only ever shortens; a larger size changes nothing. Records cut off still count in
  // record_count().
  if (size < bytes_.size()) bytes_.resize(size);
}

void Wk1Builder::DropLast(size_t count) {
  // The comparison keeps the unsigned subtraction from wrapping when count exceeds the size.
  bytes_.resize(count < bytes_.size() ? bytes_.size() - count : 0);
}

void Wk1Builder::WriteTo(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
}

std::string ValidWorksheet(const Wk1Matrix& matrix) {
  const size_t columns = matrix.columnNames.size();
  std::vector<std::string> types;
  // Columns beyond the end of matrix.types get 'q': types "q" with three columns gives q, q, q.
  for (size_t j = 0; j < columns; ++j)
    types.push_back(std::string(1, j < matrix.types.size() ? matrix.types[j] : 'q'));
  Wk1Builder sheet;
  sheet.Bof()
      .Definition(static_cast<int32_t>(matrix.rowNames.size()), static_cast<int32_t>(columns),
                  matrix.rowKind, matrix.columnKind)
      .LabelRow(2, types)
      .LabelRow(3, matrix.columnNames);
  for (size_t i = 0; i < matrix.rowNames.size(); ++i) {
    // A missing row of values becomes zeros, a short one is padded with zeros and a long one is
    // cut to the number of columns.
    std::vector<double> row = i < matrix.values.size() ? matrix.values[i] : std::vector<double>();
    row.resize(columns, 0.0);
    sheet.DataRow(static_cast<int16_t>(4 + i), matrix.rowNames[i], row);
  }
  sheet.Eof();
  return sheet.contents();
}

void WriteValidWorksheet(const Wk1Matrix& matrix, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string bytes = ValidWorksheet(matrix);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace bcpolar::testing
