#include "csv_table.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <system_error>

namespace bcpolar::host {

namespace {

inline std::string_view TrimBlanks(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (text.empty() || (!blank(text.front()) && !blank(text.back()))) return text;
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

// Splits the text into records one at a time, so that a large table is
// converted as it is read instead of being held as one string per cell. A
// line that is wholly empty is no record. Unquoted fields are views into the
// text; a quoted field holding "" is unescaped into storage of the scanner,
// valid until the next record.
class RecordScanner {
 public:
  RecordScanner(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {
    endsField_[static_cast<unsigned char>(delimiter)] = true;
    endsField_['\n'] = endsField_['\r'] = true;
  }

  // Returns 1 with the next record in *fields and its first line in *line,
  // 0 at the end of the text, -1 with a message for a damaged quote.
  int Next(std::vector<std::string_view>* fields, size_t* line, std::string* error) {
    fields->clear();
    unescapedUsed_ = 0;
    while (i_ < text_.size() && (text_[i_] == '\n' || text_[i_] == '\r')) {
      if (text_[i_] == '\n') ++line_;
      ++i_;
    }
    if (i_ >= text_.size()) return 0;
    *line = line_;
    while (true) {
      // Blanks before a quote belong to no field: the quote opens it.
      size_t begin = i_;
      size_t scan = i_;
      while (scan < text_.size() && (text_[scan] == ' ' || text_[scan] == '\t')) ++scan;
      if (scan < text_.size() && text_[scan] == '"') {
        i_ = scan;
        std::string_view field;
        if (QuotedField(&field, error) != 0) return -1;
        fields->push_back(field);
      } else {
        const char* at = text_.data() + i_;
        const char* const end = text_.data() + text_.size();
        while (at < end && !endsField_[static_cast<unsigned char>(*at)]) ++at;
        i_ = static_cast<size_t>(at - text_.data());
        fields->push_back(TrimBlanks(text_.substr(begin, i_ - begin)));
      }
      if (i_ >= text_.size() || text_[i_] == '\n' || text_[i_] == '\r') return 1;
      ++i_;  // the delimiter
    }
  }

 private:
  // The field opened by the quote at i_: everything up to the closing
  // quote, "" is a quote; only blanks may follow it within the field.
  int QuotedField(std::string_view* field, std::string* error) {
    const size_t quoteLine = line_;
    ++i_;
    const size_t begin = i_;
    std::string* unescaped = nullptr;
    while (true) {
      if (i_ >= text_.size()) {
        *error = "line " + std::to_string(quoteLine) + ": a quoted field has no closing quote";
        return 1;
      }
      const char c = text_[i_];
      if (c == '"') {
        if (i_ + 1 < text_.size() && text_[i_ + 1] == '"') {
          if (unescaped == nullptr) {
            unescaped = NextUnescaped();
            unescaped->assign(text_.data() + begin, i_ - begin);
          }
          unescaped->push_back('"');
          i_ += 2;
          continue;
        }
        break;
      }
      if (c == '\n') ++line_;
      if (unescaped != nullptr) unescaped->push_back(c);
      ++i_;
    }
    *field = unescaped != nullptr ? std::string_view(*unescaped) : text_.substr(begin, i_ - begin);
    ++i_;  // the closing quote
    while (i_ < text_.size() && (text_[i_] == ' ' || text_[i_] == '\t')) ++i_;
    if (i_ < text_.size() && text_[i_] != delimiter_ && text_[i_] != '\n' && text_[i_] != '\r') {
      *error = "line " + std::to_string(line_) + ": unexpected text after a closing quote";
      return 1;
    }
    return 0;
  }

  // Storage for one more unescaped field of the current record; a deque
  // keeps the earlier ones (and the views on them) in place.
  std::string* NextUnescaped() {
    if (unescapedUsed_ == unescaped_.size()) unescaped_.emplace_back();
    std::string* storage = &unescaped_[unescapedUsed_++];
    storage->clear();
    return storage;
  }

  std::string_view text_;
  char delimiter_;
  bool endsField_[256] = {};  // the delimiter and the line ends
  size_t i_ = 0;
  size_t line_ = 1;
  std::deque<std::string> unescaped_;
  size_t unescapedUsed_ = 0;
};

// The value of a cell of plain digits (as counts are written), exact below
// 10^15; false for any other text, which takes the strict reader.
inline bool ParseDigits(std::string_view cell, double* value) {
  if (cell.empty() || cell.size() > 15) return false;
  int64_t number = 0;
  for (char c : cell) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  *value = static_cast<double>(number);
  return true;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

bool ParseStrictNumber(std::string_view cell, char delimiter, double* value) {
  std::string_view digits = TrimBlanks(cell);
  std::string pointed;  // a lone decimal comma of a ';' file, read as a point
  if (delimiter == ';') {
    size_t comma = digits.find(',');
    if (comma != std::string_view::npos && digits.find(',', comma + 1) == std::string_view::npos &&
        digits.find('.') == std::string_view::npos) {
      pointed = std::string(digits);
      pointed[comma] = '.';
      digits = pointed;
    }
  }
  // One sign at most: from_chars takes the '-' of "+-5" after the '+'.
  if (!digits.empty() && digits[0] == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) return false;
  }
  // from_chars also takes "inf" and "nan": only digits, a point, a sign and
  // an exponent may appear.
  if (digits.empty()) return false;
  for (char c : digits)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return false;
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

std::string CsvNameField(const std::string& name, bool csvSafe) {
  if (csvSafe && !name.empty() && std::string_view("=+-@\t\r").find(name[0]) != std::string_view::npos)
    return CsvField("'" + name);
  return CsvField(name);
}

int ParseCsvTable(std::string_view text, DataTable* table, std::string* error) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const char delimiter = DetectDelimiter(text);
  RecordScanner scanner(text, delimiter);
  std::vector<std::string_view> fields;
  size_t line = 0;
  int next = scanner.Next(&fields, &line, error);
  if (next < 0) return 1;
  if (next == 0) {
    *error = "the file is empty: expected a header line with the column names";
    return 1;
  }
  DataTable parsed;
  parsed.rowKind = table->rowKind;
  parsed.columnKind = table->columnKind;
  parsed.columnNames.assign(fields.begin() + 1, fields.end());
  // A damaged quote anywhere in the text is reported before the faults of
  // the records, so the rest is scanned even after a fault is found.
  std::string fault;
  if (parsed.columnNames.empty()) {
    fault = "line " + std::to_string(line) +
            ": the header has no column names (expected a corner cell, then the names)";
  }
  const size_t fieldCount = fields.size();
  // Room for as many rows as the text has lines, so that the values grow in
  // place.
  // Every value takes at least one byte of the text, which bounds the room
  // asked for whatever the counts.
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const size_t columns = parsed.columnNames.size();
  const size_t room = columns != 0 && lines > text.size() / columns ? text.size() : lines * columns;
  parsed.rowNames.reserve(lines);
  parsed.values.reserve(fault.empty() ? room : 0);
  while ((next = scanner.Next(&fields, &line, error)) > 0) {
    if (!fault.empty()) continue;
    const std::string where = "line " + std::to_string(line);
    if (fields.size() != fieldCount) {
      fault = where + " has " + std::to_string(fields.size()) + " fields, the header has " +
              std::to_string(fieldCount);
      continue;
    }
    parsed.rowNames.emplace_back(fields[0]);
    for (size_t c = 1; c < fieldCount; ++c) {
      const std::string_view cell = fields[c];
      double value = 0.0;
      // A blank cell is an absence: 0, as community tables leave it.
      if (!ParseDigits(cell, &value) && !TrimBlanks(cell).empty() &&
          !ParseStrictNumber(cell, delimiter, &value)) {
        fault = where + ", row " + Quoted(std::string(fields[0])) + ", column " +
                Quoted(parsed.columnNames[c - 1]) + ": " + Quoted(std::string(cell)) +
                " is not a number";
        break;
      }
      parsed.values.push_back(value);
    }
  }
  if (next < 0) return 1;
  if (!fault.empty()) {
    *error = fault;
    return 1;
  }
  if (parsed.values.capacity() > parsed.values.size() + parsed.values.size() / 8 + 1024)
    parsed.values.shrink_to_fit();
  *table = std::move(parsed);
  return 0;
}

int ParseCsvRecords(std::string_view text, std::vector<std::vector<std::string>>* records,
                    std::string* error) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  RecordScanner scanner(text, DetectDelimiter(text));
  std::vector<std::string_view> fields;
  std::vector<std::vector<std::string>> parsed;
  size_t line = 0;
  int next;
  while ((next = scanner.Next(&fields, &line, error)) > 0)
    parsed.emplace_back(fields.begin(), fields.end());
  if (next < 0) return 1;
  *records = std::move(parsed);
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
