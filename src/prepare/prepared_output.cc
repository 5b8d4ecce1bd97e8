// The prepared table as text, and the record as JSON.
#include <functional>

#include "prepare/cell_values.h"
#include "prepare/readers.h"

namespace bcpolar {

namespace {

// Semicolons, tabs and outer blanks are quoted as well, though the output is separated by commas,
// so that the field is kept whole by a reader that splits on those or trims. A quote inside is
// doubled: a"b becomes "a""b".
std::string CsvField(const std::string& field) {
  const bool quote = field.find_first_of(",;\"\r\n\t") != std::string::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!quote) return field;
  std::string quoted(1, '"');
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string JsonString(std::string_view text) {
  std::string out(1, '"');
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string JsonStrings(const std::vector<std::string>& values) {
  std::string out(1, '[');
  for (size_t k = 0; k < values.size(); ++k) {
    if (k) out += ", ";
    out += JsonString(values[k]);
  }
  out += ']';
  return out;
}

const char* FormatName(TableFormat format) {
  switch (format) {
    case TableFormat::kDelimitedText: return "delimited text";
    case TableFormat::kLongText: return "long text";
    case TableFormat::kBiomJson: return "BIOM 1.0 (JSON)";
    case TableFormat::kBiomHdf5: return "BIOM 2.1 (HDF5)";
  }
  return "";
}

}  // namespace

// Hands the text over in pieces of about 1 MiB, so that a large table is never held whole as text.
// The header starts with an empty corner cell. The first failed write ends the work with false.
bool WritePreparedTable(const Table& table, const std::function<bool(std::string_view)>& write) {
  constexpr size_t kPieceBytes = size_t{1} << 20;
  std::string text;
  // The size is tested after a cell is added, so a piece can run past the limit; the extra room
  // usually avoids growing the buffer.
  text.reserve(kPieceBytes + 4096);
  for (const std::string& name : table.columnNames) {
    text += ',';
    text += CsvField(name);
  }
  text += '\n';
  const size_t width = table.columnCount();
  for (size_t i = 0; i < table.rowCount(); ++i) {
    text += CsvField(table.rowNames[i]);
    for (size_t j = 0; j < width; ++j) {
      text += ',';
      text += prepare::FloatText(table.values[i * width + j]);
      if (text.size() >= kPieceBytes) {
        if (!write(text)) return false;
        text.clear();
      }
    }
    text += '\n';
  }
  // There is always something left to write, as each row's line feed, or the header's, is added
  // after the last test.
  return write(text);
}

std::string FormatPreparedTable(const Table& table) {
  std::string text;
  // This callback cannot report failure, so the result of the call needs no check.
  WritePreparedTable(table, [&text](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}

// Writes the digest as it stands in the record. If it was left to finish after the reading,
// AwaitInputDigest has to be called first, or the field is empty.
std::string PreparationRecordJson(const PreparationRecord& record) {
  std::string json = "{";
  json += "\"input\": {\"path\": " + JsonString(record.input.path) +
          ", \"size\": " + std::to_string(record.input.size) +
          ", \"sha256\": " + JsonString(record.input.sha256) + "}";
  json += ", \"format\": " + JsonString(FormatName(record.format));
  json += ", \"separator\": " + JsonString(record.separator);
  json += std::string(", \"header_corner_cell\": ") + (record.headerHasCornerCell ? "true" : "false");
  json += ", \"rows_read\": " + std::to_string(record.fileRows);
  json += ", \"columns_read\": " + std::to_string(record.fileColumns);
  json += ", \"excluded_columns\": " + JsonStrings(record.excludedColumns);
  json += ", \"summed_pairs\": " + std::to_string(record.summedPairs);
  json += ", \"missing_cells\": " + std::to_string(record.missingCells);
  json += ", \"rows_dropped_missing\": " + JsonStrings(record.rowsDroppedMissing);
  json += ", \"rows_dropped_empty\": " + JsonStrings(record.rowsDroppedEmpty);
  json += ", \"columns_dropped_empty\": " + JsonStrings(record.columnsDroppedEmpty);
  json += ", \"transforms\": " + JsonStrings(record.transforms);
  json += ", \"warnings\": " + JsonStrings(record.warnings);
  return json + "}";
}

}  // namespace bcpolar
