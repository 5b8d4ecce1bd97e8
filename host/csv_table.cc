#include "csv_table.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <system_error>

namespace bcpolar::host {

namespace {

struct CsvRecord {
  std::vector<std::string> fields;
  size_t line = 0;  // 1-based line of the record's first character
};

std::string_view TrimBlanks(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  size_t end = text.size();
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

// Counts the candidate delimiters on the first line outside quotes.
char DetectDelimiter(std::string_view text) {
  size_t commas = 0, semicolons = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    if (c == ',') ++commas;
    if (c == ';') ++semicolons;
  }
  return semicolons > commas ? ';' : ',';
}

// Splits the text into records; a line that is wholly empty is no record.
int SplitRecords(std::string_view text, char delimiter, std::vector<CsvRecord>* records,
                 std::string* error) {
  size_t line = 1;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n' || text[i] == '\r') {
      if (text[i] == '\n') ++line;
      ++i;
      continue;
    }
    CsvRecord record;
    record.line = line;
    std::string field;
    bool fieldQuoted = false;
    while (true) {
      if (i < text.size() && text[i] == '"' && TrimBlanks(field).empty() && !fieldQuoted) {
        // A quoted field: everything up to the closing quote, "" is a quote.
        size_t quoteLine = line;
        field.clear();
        fieldQuoted = true;
        ++i;
        while (true) {
          if (i >= text.size()) {
            *error = "line " + std::to_string(quoteLine) + ": a quoted field has no closing quote";
            return 1;
          }
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (text[i] == '\n') ++line;
          field += text[i++];
        }
        // Only blanks may follow the closing quote within the field.
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i < text.size() && text[i] != delimiter && text[i] != '\n' && text[i] != '\r') {
          *error = "line " + std::to_string(line) + ": unexpected text after a closing quote";
          return 1;
        }
      }
      if (i >= text.size() || text[i] == '\n' || text[i] == '\r') {
        record.fields.push_back(fieldQuoted ? field : std::string(TrimBlanks(field)));
        break;
      }
      if (text[i] == delimiter) {
        record.fields.push_back(fieldQuoted ? field : std::string(TrimBlanks(field)));
        field.clear();
        fieldQuoted = false;
        ++i;
        continue;
      }
      field += text[i++];
    }
    records->push_back(std::move(record));
  }
  return 0;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

bool ParseStrictNumber(std::string_view cell, char delimiter, double* value) {
  std::string text(TrimBlanks(cell));
  if (delimiter == ';') {
    size_t comma = text.find(',');
    if (comma != std::string::npos && text.find(',', comma + 1) == std::string::npos &&
        text.find('.') == std::string::npos)
      text[comma] = '.';
  }
  std::string_view digits(text);
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  // from_chars also takes "inf" and "nan": only digits, a point, a sign and
  // an exponent may appear.
  if (digits.empty() || digits.find_first_not_of("0123456789.eE+-") != std::string_view::npos)
    return false;
  double parsed = 0.0;
  auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  if (status != std::errc() || end != digits.data() + digits.size()) return false;
  if (!std::isfinite(parsed) || std::fabs(parsed) > FLT_MAX) return false;
  *value = parsed;
  return true;
}

std::string FormatNumber(double value) {
  char buffer[64];
  auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (status != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string CsvField(const std::string& field) {
  bool needsQuotes = field.find_first_of(",;\"\r\n") != std::string::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!needsQuotes) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

int ParseCsvTable(std::string_view text, DataTable* table, std::string* error) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  char delimiter = DetectDelimiter(text);
  std::vector<CsvRecord> records;
  if (SplitRecords(text, delimiter, &records, error) != 0) return 1;
  if (records.empty()) {
    *error = "the file is empty: expected a header line with the column names";
    return 1;
  }
  const CsvRecord& header = records[0];
  DataTable parsed;
  parsed.rowKind = table->rowKind;
  parsed.columnKind = table->columnKind;
  parsed.columnNames.assign(header.fields.begin() + 1, header.fields.end());
  if (parsed.columnNames.empty()) {
    *error = "line " + std::to_string(header.line) +
             ": the header has no column names (expected a corner cell, then the names)";
    return 1;
  }
  const size_t fieldCount = header.fields.size();
  parsed.rowNames.reserve(records.size() - 1);
  parsed.values.reserve((records.size() - 1) * parsed.columnNames.size());
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    const std::string where = "line " + std::to_string(record.line);
    if (record.fields.size() != fieldCount) {
      *error = where + " has " + std::to_string(record.fields.size()) + " fields, the header has " +
               std::to_string(fieldCount);
      return 1;
    }
    parsed.rowNames.push_back(record.fields[0]);
    for (size_t c = 1; c < fieldCount; ++c) {
      const std::string& cell = record.fields[c];
      double value = 0.0;
      // A blank cell is an absence: 0, as community tables leave it.
      if (!TrimBlanks(cell).empty() && !ParseStrictNumber(cell, delimiter, &value)) {
        *error = where + ", row " + Quoted(record.fields[0]) + ", column " +
                 Quoted(parsed.columnNames[c - 1]) + ": " + Quoted(cell) + " is not a number";
        return 1;
      }
      parsed.values.push_back(value);
    }
  }
  *table = std::move(parsed);
  return 0;
}

std::string FormatCsvTable(const DataTable& table) {
  std::string text;
  for (const std::string& name : table.columnNames) text += "," + CsvField(name);
  text += '\n';
  for (size_t i = 0; i < table.rowCount(); ++i) {
    text += CsvField(table.rowNames[i]);
    for (size_t j = 0; j < table.columnCount(); ++j) text += "," + FormatNumber(table.at(i, j));
    text += '\n';
  }
  return text;
}

}  // namespace bcpolar::host
