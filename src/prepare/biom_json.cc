// BIOM 1.0: a JSON object whose "rows" are the observations (features) and
// whose "columns" are the samples, with a sparse list of [row, column,
// value] entries or a dense list of rows. Samples become the table's rows.
// The parser reads only what a table needs and skips the metadata.
#include <cmath>
#include <limits>

#include "prepare/cell_values.h"
#include "prepare/readers.h"

namespace bcpolar::prepare {

namespace {

// Bounds the recursion of Skip, and with it the call stack: a skipped value may hold values nested
// 64 levels below it, and one at level 65 is refused.
constexpr int kMaxDepth = 64;

// Moves forward through the text, which it views and does not own, so the text must outlive it.
// Reading methods return false on failure and leave a message in error_; callers pass the false
// straight up.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
                                  text_[at_] == '\r'))
      ++at_;
  }
  // True, past it, when the next character is `c`.
  bool Take(char c) {
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Expect(char c, const char* what) {
    if (Take(c)) return true;
    return Fail(std::string("expected ") + what);
  }
  char Peek() {
    SkipBlanks();
    return at_ < text_.size() ? text_[at_] : '\0';
  }
  bool String(std::string* out);
  // A number, or null / NaN (a missing value: NaN).
  bool Number(double* out);
  bool Skip(int depth = 0);
  // Calls member(key) for each member of the object that starts here.
  template <typename Member>
  bool Object(Member member) {
    if (!Expect('{', "'{'")) return false;
    if (Take('}')) return true;
    do {
      std::string key;
      if (!String(&key) || !Expect(':', "':'") || !member(key)) return false;
    } while (Take(','));
    return Expect('}', "',' or '}'");
  }
  // Calls element() for each element of the array that starts here.
  template <typename Element>
  bool Array(Element element) {
    if (!Expect('[', "'['")) return false;
    if (Take(']')) return true;
    do {
      if (!element()) return false;
    } while (Take(','));
    return Expect(']', "',' or ']'");
  }
  bool Fail(const std::string& what) {
    if (error_.empty()) {
      size_t line = 1, column = 1;
      for (size_t i = 0; i < at_ && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
          ++line;
          column = 1;
        } else {
          ++column;
        }
      }
      std::string found = at_ < text_.size() ? Quote(text_.substr(at_, 1)) : "the end of the file";
      error_ = " line " + std::to_string(line) + ", column " + std::to_string(column) +
               ": not valid JSON: " + what + ", found " + found;
    }
    return false;
  }
  // For text that can be parsed but not used: the message carries no position and does not call
  // the JSON invalid.
  bool FailHere(const std::string& message) {
    if (error_.empty()) error_ = ": " + message;
    return false;
  }
  const std::string& error() const { return error_; }
  bool AtEnd() {
    SkipBlanks();
    return at_ >= text_.size();
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
  std::string error_;
};

// Decodes the escapes and copies other bytes as they are, so UTF-8 in the text passes through
// unchanged. After a failure *out may hold the part read so far.
bool JsonCursor::String(std::string* out) {
  if (!Expect('"', "a string")) return false;
  out->clear();
  while (at_ < text_.size()) {
    char c = text_[at_++];
    if (c == '"') return true;
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    // A backslash as the last byte of the text ends the loop and is reported as a missing closing
    // quote.
    if (at_ >= text_.size()) break;
    char e = text_[at_++];
    switch (e) {
      case '"': case '\\': case '/': out->push_back(e); break;
      case 'b': out->push_back('\b'); break;
      case 'f': out->push_back('\f'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'u': {
        auto hex4 = [&](uint32_t* code) {
          // Checked once for all four digits, so the loop below cannot run past the text.
          if (at_ + 4 > text_.size()) return false;
          *code = 0;
          for (int k = 0; k < 4; ++k) {
            char h = text_[at_++];
            uint32_t digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                             : h >= 'A' && h <= 'F' ? h - 'A' + 10 : 99;
            if (digit == 99) return false;
            *code = *code * 16 + digit;
          }
          return true;
        };
        uint32_t code = 0;
        if (!hex4(&code)) return Fail("four hex digits after \\u");
        if (code >= 0xD800 && code < 0xDC00 && at_ + 1 < text_.size() && text_[at_] == '\\' &&
            text_[at_ + 1] == 'u') {
          at_ += 2;
          uint32_t low = 0;
          if (!hex4(&low) || low < 0xDC00 || low >= 0xE000) return Fail("a low surrogate");
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        // Appends the code as UTF-8 in one to four bytes, six bits in each byte after the first:
        // 0xE9 becomes C3 A9.
        if (code < 0x80) {
          out->push_back(static_cast<char>(code));
        } else if (code < 0x800) {
          out->push_back(static_cast<char>(0xC0 | (code >> 6)));
          out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
          out->push_back(static_cast<char>(0xE0 | (code >> 12)));
          out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
          out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
          out->push_back(static_cast<char>(0xF0 | (code >> 18)));
          out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
          out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
          out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        break;
      }
      default:
        // Steps back so that the message shows the character after the backslash, not the one
        // following it.
        --at_;
        return Fail("a valid escape after '\\'");
    }
  }
  return Fail("the closing quote of a string");
}

bool JsonCursor::Number(double* out) {
  SkipBlanks();
  // A missing value becomes NaN here, so it travels among the numbers until ReadBiomJson applies
  // the chosen treatment.
  for (std::string_view word : {"null", "NaN"}) {
    if (text_.substr(at_, word.size()) == word) {
      at_ += word.size();
      *out = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
  }
  // Takes the longest run of characters a number can have and lets ReadCell judge it. at_ moves
  // only after success, so an error points at the start of the number.
  size_t end = at_;
  while (end < text_.size() && std::string_view("0123456789+-.eE").find(text_[end]) != std::string_view::npos)
    ++end;
  float value = 0.0f;
  if (end == at_ || ReadCell(text_.substr(at_, end - at_), false, &value) != CellKind::kNumber) {
    // A number such as 1e39 is well formed but too large for a float, so it gets a message of its
    // own instead of a syntax error.
    if (end > at_ && ReadCell(text_.substr(at_, end - at_), false, &value) == CellKind::kTooLarge)
      return FailHere("the value " + Quote(text_.substr(at_, end - at_)) +
                      " is beyond the range of a 4-byte real");
    return Fail("a number");
  }
  at_ = end;
  *out = value;
  return true;
}

// Checks the syntax of what it passes over, so broken metadata still fails the file. Object and
// Array call back into it with the depth raised by one for each level.
bool JsonCursor::Skip(int depth) {
  if (depth > kMaxDepth) return Fail("less deeply nested values");
  char c = Peek();
  if (c == '{')
    return Object([&](const std::string&) { return Skip(depth + 1); });
  if (c == '[') return Array([&] { return Skip(depth + 1); });
  if (c == '"') {
    std::string ignored;
    return String(&ignored);
  }
  // true and false must be caught here, since Number does not know them.
  for (std::string_view word : {"true", "false", "null", "NaN"}) {
    if (text_.substr(at_, word.size()) == word) {
      at_ += word.size();
      return true;
    }
  }
  double ignored = 0;
  return Number(&ignored);
}

// The ids of "rows" or "columns": [{"id": "...", "metadata": ...}, ...].
bool ReadIds(JsonCursor* json, std::vector<std::string>* ids) {
  return json->Array([&] {
    std::string id;
    // Kept apart from the string, so that an empty id counts as given. The order in which ids are
    // pushed fixes the indexes that the data entries refer to.
    bool haveId = false;
    bool ok = json->Object([&](const std::string& key) {
      if (key != "id") return json->Skip();
      haveId = true;
      return json->String(&id);
    });
    if (!ok) return false;
    if (!haveId) return json->FailHere("an entry of \"rows\" or \"columns\" has no \"id\"");
    ids->push_back(std::move(id));
    return true;
  });
}

}  // namespace

// Parses the whole object into locals first, since its members may come in any order, then checks
// them against each other and fills a new table. *table is replaced only at the very end, so a
// refusal leaves it as it was; *record is written along the way.
Status ReadBiomJson(std::string_view text, const std::string& sourceName, const ReadOptions& options,
                    Table* table, PreparationRecord* record) {
  record->format = TableFormat::kBiomJson;
  record->separator.clear();
  JsonCursor json(text);
  std::string format, matrixType, elementType;
  std::vector<std::string> observations, samples;
  std::vector<double> shape;
  // Sparse entries (observation, sample, value), or dense rows.
  std::vector<std::vector<double>> entries;
  bool haveData = false;
  bool ok = json.Object([&](const std::string& key) {
    // A format that is not a string is skipped and so stays empty, which gives the message about a
    // missing BIOM format below instead of a syntax error.
    if (key == "format") return json.Peek() == '"' ? json.String(&format) : json.Skip();
    if (key == "matrix_type") return json.String(&matrixType);
    if (key == "matrix_element_type") return json.String(&elementType);
    if (key == "rows") return ReadIds(&json, &observations);
    if (key == "columns") return ReadIds(&json, &samples);
    if (key == "shape")
      return json.Array([&] {
        double n = 0;
        if (!json.Number(&n)) return false;
        shape.push_back(n);
        return true;
      });
    if (key == "data") {
      haveData = true;
      return json.Array([&] {
        // Added before its values are read, so an empty inner list still counts as an entry or row
        // and fails the length check later. Whether the lists are sparse entries or dense rows is
        // decided after parsing, as "matrix_type" may follow "data".
        entries.emplace_back();
        return json.Array([&] {
          double v = 0;
          if (!json.Number(&v)) return false;
          entries.back().push_back(v);
          return true;
        });
      });
    }
    return json.Skip();
  });
  if (ok && !json.AtEnd()) ok = json.Fail("the end of the file after the object");
  // The error brings its own joint, " line ..." or ": ...", so it is appended directly to the
  // name.
  if (!ok) return Status::InvalidInput(sourceName + json.error());

  auto refuse = [&](const std::string& message) {
    return Status::InvalidInput(sourceName + ": " + message);
  };
  if (format.empty())
    return refuse("a JSON object without a BIOM \"format\" field; expected a BIOM 1.0 table");
  // Tests the prefix only, so any 1.x version text passes.
  if (format.rfind("Biological Observation Matrix 1.", 0) != 0)
    return refuse("BIOM format " + Quote(format) +
                  " is not supported in JSON; expected \"Biological Observation Matrix 1.0.0\" "
                  "(BIOM 2.1 files are HDF5)");
  if (elementType == "unicode" || elementType == "str")
    return refuse("matrix_element_type " + Quote(elementType) + " holds text, not amounts");
  if (matrixType != "sparse" && matrixType != "dense")
    return refuse("matrix_type " + Quote(matrixType) + " is neither \"sparse\" nor \"dense\"");
  if (!haveData) return refuse("the table has no \"data\"");
  // The shape is [observations, samples]. A null in it was read as NaN, which equals no count and
  // is refused here too.
  if (shape.size() != 2 || shape[0] != static_cast<double>(observations.size()) ||
      shape[1] != static_cast<double>(samples.size()))
    return refuse("\"shape\" does not match the " + Count(observations.size(), "row", "rows") +
                  " and " + Count(samples.size(), "column", "columns") + " listed");
  if (samples.empty() || observations.empty())
    return refuse("the table has no " + std::string(samples.empty() ? "samples" : "observations"));

  // The file's orientation is turned: samples are the rows. With 3 observations and 2 samples,
  // observation 2 of sample 1 lies at 1 * 3 + 2 = 5, the last of six cells.
  const size_t rows = samples.size(), columns = observations.size();
  Table read;
  read.rowKind = table->rowKind;
  read.columnKind = table->columnKind;
  // Cells that a sparse list does not mention keep this 0.
  read.values.assign(rows * columns, 0.0f);
  size_t summed = 0, missing = 0;
  // Adds to the cell, so repeated entries sum. Unless missing values are read as 0, a NaN stays in
  // its cell whatever else is added to it.
  auto store = [&](size_t sample, size_t observation, double value) {
    float& cell = read.values[sample * columns + observation];
    if (std::isnan(value)) {
      ++missing;
      if (options.missing == MissingValues::kZero) value = 0;
    }
    cell = static_cast<float>(static_cast<double>(cell) + value);
  };
  if (matrixType == "sparse") {
    // Marks the cells already given; the value cannot tell, since an entry may itself be 0.
    std::vector<bool> given(rows * columns, false);
    for (size_t k = 0; k < entries.size(); ++k) {
      const std::vector<double>& entry = entries[k];
      // The ranges are tested in the negated form so that a NaN index fails as well, and before
      // the casts to size_t below.
      if (entry.size() != 3 || !(entry[0] >= 0 && entry[0] < static_cast<double>(columns)) ||
          !(entry[1] >= 0 && entry[1] < static_cast<double>(rows)) || entry[0] != std::floor(entry[0]) ||
          entry[1] != std::floor(entry[1]))
        return refuse("data entry " + std::to_string(k + 1) +
                      " is not [row, column, value] within the shape " +
                      std::to_string(columns) + " x " + std::to_string(rows));
      const size_t observation = static_cast<size_t>(entry[0]), sample = static_cast<size_t>(entry[1]);
      // Counts the repeats, not the cells: three entries for one cell add 2.
      if (given[sample * columns + observation]) ++summed;
      given[sample * columns + observation] = true;
      store(sample, observation, entry[2]);
    }
  } else {
    // The outer list holds one row per observation and each inner list one value per sample, so
    // store is called with the indexes swapped.
    if (entries.size() != columns)
      return refuse("the dense data has " + Count(entries.size(), "row", "rows") + ", the shape says " +
                    std::to_string(columns));
    for (size_t o = 0; o < columns; ++o) {
      if (entries[o].size() != rows)
        return refuse("dense data row " + std::to_string(o + 1) + " has " +
                      Count(entries[o].size(), "value", "values") + ", the shape says " + std::to_string(rows));
      for (size_t s = 0; s < rows; ++s) store(s, o, entries[o][s]);
    }
  }
  // Single values too large were refused while parsing, so an infinity here comes from summing:
  // 3e38 given twice for one cell exceeds the largest float, about 3.4e38.
  for (float value : read.values)
    if (std::isinf(value)) return refuse("a value is beyond the range of a 4-byte real");
  if (missing > 0 && options.missing == MissingValues::kError)
    return refuse(Count(missing, "value is", "values are") +
                  " missing (null or NaN); read them as 0 with --na zero, or leave their samples "
                  "out with --na drop-rows");
  read.rowNames = std::move(samples);
  read.columnNames = std::move(observations);
  record->summedPairs = summed;
  if (summed > 0)
    record->warnings.push_back(Count(summed, "repeated data entry was", "repeated data entries were") +
                               " summed");
  // CompleteTable is handed the count only when rows with missing values are to be dropped,
  // otherwise 0. The full count, including values read as 0, is recorded once it has succeeded.
  record->missingCells = options.missing == MissingValues::kDropRows ? missing : 0;
  Status status = CompleteTable(sourceName, options.transpose, options.missing, {}, &read, record);
  if (!status.ok()) return status;
  record->missingCells = missing;
  *table = std::move(read);
  return Status::OK();
}

}  // namespace bcpolar::prepare
