// Builds WK1 worksheet files in code for tests: records one by one, helpers
// that damage them, and whole valid worksheets from names and values.
//
//   Wk1Builder sheet;
//   sheet.Bof().Definition(2, 1).LabelRow(2, {"q"}).LabelRow(3, {"OAK"})
//        .DataRow(4, "PLOT1", {1.5}).DataRow(5, "PLOT2", {0}).Eof();
//   sheet.WriteTo("WORK.WK1");
//
// Columns and rows are the 0-based numbers stored in the records: column 0
// is worksheet column A, row 0 is worksheet row 1.
#ifndef BCPOLAR_TESTS_SUPPORT_WK1_BUILDER_H_
#define BCPOLAR_TESTS_SUPPORT_WK1_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bcpolar::testing {

class Wk1Builder {
 public:
  // --- Records, appended in order. ---
  // BOF (opcode 0), length 2, the file form.
  Wk1Builder& Bof(int16_t fileForm = 0x0406);
  // EOF (opcode 1), length 0.
  Wk1Builder& Eof();
  // INTEGER (13), length 7.
  Wk1Builder& Integer(int16_t column, int16_t row, int16_t value);
  // NUMBER (14), length 13.
  Wk1Builder& Number(int16_t column, int16_t row, double value);
  // LABEL (15): length 7 + text size (format, column, row, prefix, the
  // text, a terminating zero byte), i.e. 11 + text size bytes in all.
  Wk1Builder& Label(int16_t column, int16_t row, std::string_view text, char prefix = '\'');
  // FORMULA (16) with a cached value and an empty formula: length 15.
  Wk1Builder& Formula(int16_t column, int16_t row, double value = 0.0);
  // Any record: the opcode, `length` as the length field, then `body`
  // verbatim (its size need not agree with `length`).
  Wk1Builder& Raw(int16_t opcode, int16_t length, std::string_view body = {});
  // A record of an opcode that no reader knows (a skipped record) that
  // occupies `totalBytes` bytes in all, opcode and length included (>= 4).
  Wk1Builder& Filler(int32_t totalBytes);
  // Skipped records of at most 33 bytes each (so that each fits the loader's
  // window wherever it begins) until the file is `size` bytes long. A gap
  // of 1 to 3 bytes cannot be filled and throws std::invalid_argument.
  Wk1Builder& PadTo(size_t size);
  // Bytes that are not a record of their own.
  Wk1Builder& Bytes(std::string_view bytes);

  // --- Rows. ---
  // The definition lines: A1 rowCount, B1 rowKind, A2 columnCount, B2
  // columnKind. A count is an INTEGER cell when it fits 16 bits, else NUMBER.
  Wk1Builder& Definition(int32_t rowCount, int32_t columnCount,
                         std::string_view rowKind = "PLOT", std::string_view columnKind = "SPECIES");
  // LABELs in columns B, C, ... of `row` (a types or names row).
  Wk1Builder& LabelRow(int16_t row, const std::vector<std::string>& texts);
  // A data row: `name` as a LABEL in column A, then the values as NUMBERs in
  // columns B, C, ...
  Wk1Builder& DataRow(int16_t row, std::string_view name, const std::vector<double>& values);

  // --- Inspection and damage. ---
  const std::string& contents() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  // Number of records written (Bytes() adds none) and the file offset of
  // record `index`, counted from 0 in the order written.
  size_t record_count() const { return offsets_.size(); }
  size_t RecordOffset(size_t index) const { return offsets_.at(index); }
  size_t LastRecordOffset() const { return offsets_.back(); }
  // Overwrites the length field of record `index`.
  void SetLength(size_t index, int16_t length);
  // Keeps the first `size` bytes.
  void Truncate(size_t size);
  // Removes the last `count` bytes.
  void DropLast(size_t count);

  // Writes the bytes to `path`, replacing the file.
  void WriteTo(const std::string& path = "WORK.WK1") const;

 private:
  void Begin(int16_t opcode, int16_t length);
  void PutInt16(int16_t value);
  void PutDouble(double value);
  void PutCellAddress(int16_t column, int16_t row);

  std::string bytes_;
  std::vector<size_t> offsets_;
};

// The content of a valid worksheet. The types row is worksheet row 3, the
// names row row 4, data rows from row 5 on.
struct Wk1Matrix {
  std::string rowKind = "PLOT";
  std::string columnKind = "SPECIES";
  std::vector<std::string> columnNames;
  std::vector<std::string> rowNames;
  std::vector<std::vector<double>> values;  // values[i][j]: row i, column j
  std::string types;                        // one per column; empty: all 'q'
};

// BOF, the definition lines for rowNames.size() x columnNames.size(), the
// types, names and data rows, EOF.
std::string ValidWorksheet(const Wk1Matrix& matrix);
// Writes ValidWorksheet(matrix) to `path`.
void WriteValidWorksheet(const Wk1Matrix& matrix, const std::string& path = "WORK.WK1");

}  // namespace bcpolar::testing

#endif  // BCPOLAR_TESTS_SUPPORT_WK1_BUILDER_H_
