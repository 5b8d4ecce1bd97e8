// A wide table as delimited text: a header of column names (with or
// without the corner cell), then one record per sample unit. Large texts
// are cut into pieces at record ends and parsed on several threads; the
// pieces are joined in order, so the table and the first fault reported do
// not depend on the number of threads.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "platform/allocation.h"
#include "platform/processors.h"
#include "prepare/cell_values.h"
#include "prepare/piece_workers.h"
#include "prepare/readers.h"
#include "prepare/text_records.h"

namespace bcpolar::prepare {

namespace {

enum class Role : uint8_t { kName, kData, kExcluded };

// What one data column held in the text.
struct ColumnFacts {
  bool quotedNumber = false;
  bool unquotedNumber = false;
  size_t textLine = 0;  // the line of the first cell that is no number (0: none)
  std::string text;
  std::string textRow;  // the name of its row
};

// The first cell of a data column in a piece that is no number.
struct TextCell {
  size_t column = 0;  // data column
  size_t line = 0;
  std::string text;
  std::string row;
};

struct MissingCell {
  size_t line = 0;  // 0: none yet
  std::string row;
  size_t column = 0;  // data column
  std::string text;
};

// The rows of one piece of the text, as parsed. Pieces parsed at the same
// time on different threads lie in different cache lines.
struct alignas(64) PieceRows {
  std::vector<std::string> names;
  std::vector<size_t> lines;
  // The values go straight into the table, at room for `roomRows` rows:
  // as many as the piece can hold, so that no piece needs memory of its own
  // (fresh pages taken on many threads at once contend in the system).
  float* values = nullptr;
  size_t roomRows = 0;
  std::vector<std::vector<std::string>> excludedCells;  // per excluded column
  std::vector<TextCell> textCells;  // in the order of their columns' first
  // Per column, kQuotedNumber and kUnquotedNumber for the numbers seen and
  // kText once a text cell is in textCells: a byte each, so that the flags
  // of a wide table stay in the first cache.
  std::vector<unsigned char> numbers;
  std::string fault;  // the first fault that stops the reading ("line N...", N from 1 in the piece)
  size_t missing = 0;
  MissingCell firstMissing;
  size_t emptyRecords = 0;
  size_t lineFeeds = 0;  // in the piece, when it was parsed to its end

  // Empties it for the next piece, keeping the room of its arrays.
  void Clear(size_t dataColumns, size_t excludedColumns) {
    names.clear();
    lines.clear();
    values = nullptr;
    roomRows = 0;
    excludedCells.resize(excludedColumns);
    for (std::vector<std::string>& cells : excludedCells) cells.clear();
    textCells.clear();
    numbers.assign(dataColumns, 0);
    fault.clear();
    missing = 0;
    firstMissing = MissingCell();
    emptyRecords = 0;
    lineFeeds = 0;
  }
};

// Pieces of at least this size, about four per thread in a block, handed
// to the threads as they come free (so that a thread the system holds
// back delays the block little).
constexpr size_t kPieceBytes = 1 << 17;
constexpr unsigned char kQuotedNumber = 1, kUnquotedNumber = 2, kText = 4;
constexpr size_t kPiecesPerThread = 4;

class WideReader : public TextTableReader {
 public:
  WideReader(const ReadOptions& options, std::string sourceName, PreparationRecord* record,
             uint64_t expectedBytes)
      : options_(options), source_(std::move(sourceName)), record_(record),
        expectedBytes_(expectedBytes) {
    // A text of several pieces gets its threads started while its header
    // is read.
    const unsigned threads = ThreadCount(options_.threads);
    if (threads > 1 && expectedBytes_ / kPieceBytes > 1) {
      workers_ = std::make_unique<PieceWorkers>(threads);
      workers_->StartSoon();
    }
  }

  Status Begin(std::string_view text, size_t* dataOffset) override;
  Status AddRecords(std::string_view records, size_t firstLine, bool quotes,
                    size_t* lineFeeds) override;
  Status Finish(Table* table) override;

 private:
  Status Refuse(const std::string& message) const { return Status::InvalidInput(source_ + message); }
  // The column that `text` names: a header name, or a number from 1.
  bool FindColumn(const std::string& text, size_t* column) const;
  // Parses a piece of whole records, its lines numbered from 1.
  void ParsePiece(std::string_view text, PieceRows* rows) const;
  // Reads the record at text[*at] (not a line end) on `line` into *rows
  // and moves *at to its end, when it is the common case: the names column
  // first, no excluded column, exactly one field per column, no blank, no
  // quote, every cell a number or empty. Otherwise leaves *rows as it was
  // (but for flags of numbers the scanner finds too) and returns false, for
  // the scanner to read it. Both read every cell with ReadCell.
  bool ReadPlainRecord(std::string_view text, size_t* at, size_t line, PieceRows* rows) const;
  // Adds a piece's rows but their values, their lines moved by
  // `lineOffset`.
  void Merge(PieceRows* piece, size_t lineOffset);
  // Makes room for the whole table once the first block shows how many
  // bytes a row takes, `rows` rows in `bytes`, touched by the workers.
  void ReserveTable(size_t rows, size_t bytes);
  // Room for `capacity` values, its fresh pages touched by the workers.
  void Grow(size_t capacity);

  const ReadOptions& options_;
  const std::string source_;
  PreparationRecord* const record_;
  const uint64_t expectedBytes_;

  Separator separator_ = Separator::kComma;
  bool decimalComma_ = false;
  std::vector<std::string> columnNames_;  // every column of the file; "" for a missing corner
  std::vector<Role> roles_;
  size_t nameColumn_ = 0;
  std::vector<size_t> dataColumns_;      // positions in the file
  std::vector<size_t> excludedColumns_;  // positions in the file
  bool plainRecords_ = false;  // whether ReadPlainRecord may read records
  bool stopsPlainCell_[256] = {};  // the bytes that end a cell it reads or make it give up

  std::vector<std::string> rowNames_;
  std::vector<size_t> rowLines_;
  std::vector<float> values_;
  std::vector<std::vector<std::string>> excludedCells_;
  std::vector<ColumnFacts> facts_;
  std::string fault_;
  size_t missing_ = 0;
  MissingCell firstMissing_;
  size_t emptyRecords_ = 0;
  uint64_t bytesRead_ = 0;
  bool reserved_ = false;
  std::vector<PieceRows> pieces_;
  std::unique_ptr<PieceWorkers> workers_;
};

bool WideReader::FindColumn(const std::string& text, size_t* column) const {
  for (size_t c = 0; c < columnNames_.size(); ++c) {
    if (!columnNames_[c].empty() && columnNames_[c] == text) {
      *column = c;
      return true;
    }
  }
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  size_t number = std::stoul(text);
  if (number < 1 || number > columnNames_.size()) return false;
  *column = number - 1;
  return true;
}

Status WideReader::Begin(std::string_view text, size_t* dataOffset) {
  separator_ = options_.separator == Separator::kDetect ? DetectSeparator(text) : options_.separator;
  decimalComma_ = separator_ == Separator::kSemicolon;
  record_->format = TableFormat::kDelimitedText;
  record_->separator = SeparatorName(separator_);

  RecordScanner scanner(text, separator_);
  std::vector<Field> fields;
  std::string error;
  size_t line = 0;
  int next = scanner.Next(&fields, &line, &error);
  if (next < 0) return Refuse(" " + error);
  if (next == 0) return Refuse(" is empty: expected a header line with the column names");
  const size_t headerLine = line;
  std::vector<std::string> header;
  for (const Field& field : fields) header.emplace_back(field.text);
  *dataOffset = scanner.offset();
  // The first data record decides whether the header has its corner cell:
  // R's write.table leaves it out, so the header has one field fewer.
  size_t rowFields = 0;
  while ((next = scanner.Next(&fields, &line, &error)) > 0) {
    bool blank = std::all_of(fields.begin(), fields.end(), [](const Field& f) { return f.text.empty(); });
    if (!blank) {
      rowFields = fields.size();
      break;
    }
  }
  const bool corner = !(rowFields > 1 && header.size() + 1 == rowFields);
  record_->headerHasCornerCell = corner;
  // Empty names at the end of the header are the empty columns a
  // spreadsheet leaves; their cells must be empty too.
  size_t named = header.size();
  while (named > 0 && header[named - 1].empty()) --named;
  if (!corner) columnNames_.push_back("");
  columnNames_.insert(columnNames_.end(), header.begin(), header.begin() + named);
  if (columnNames_.size() < 2)
    return Refuse(" line " + std::to_string(headerLine) +
                  ": the header has no column names (expected a corner cell or the names "
                  "column, then one name per column, separated by " +
                  SeparatorName(separator_) + "s)");

  if (!options_.idColumn.empty() && !FindColumn(options_.idColumn, &nameColumn_))
    return Refuse(": no column " + Quote(options_.idColumn) +
                  " for --id-column in the header (give a column name or a number from 1 to " +
                  std::to_string(columnNames_.size()) + ")");
  roles_.assign(columnNames_.size(), Role::kData);
  roles_[nameColumn_] = Role::kName;
  for (const std::string& name : options_.exclude) {
    size_t column = 0;
    if (!FindColumn(name, &column))
      return Refuse(": no column " + Quote(name) + " to --exclude in the header");
    if (column == nameColumn_)
      return Refuse(": --exclude " + Quote(name) + " names the column of the row names");
    if (roles_[column] == Role::kExcluded) continue;
    roles_[column] = Role::kExcluded;
  }
  for (size_t c = 0; c < columnNames_.size(); ++c) {
    if (roles_[c] == Role::kExcluded) {
      excludedColumns_.push_back(c);
      record_->excludedColumns.push_back(columnNames_[c]);
    } else if (roles_[c] == Role::kData) {
      if (columnNames_[c].empty())
        return Refuse(" line " + std::to_string(headerLine) + ", column " + std::to_string(c + 1) +
                      ": the column has no name (name it, or leave it out with --exclude " +
                      std::to_string(c + 1) + ")");
      dataColumns_.push_back(c);
    }
  }
  facts_.resize(dataColumns_.size());
  excludedCells_.resize(excludedColumns_.size());
  plainRecords_ = nameColumn_ == 0 && excludedColumns_.empty() && !dataColumns_.empty() &&
                  separator_ != Separator::kBlanks;
  const char separator = separator_ == Separator::kSemicolon ? ';' : separator_ == Separator::kTab ? '\t' : ',';
  for (char stop : {separator, '\n', '\r', ' ', '\t', '"'}) stopsPlainCell_[static_cast<unsigned char>(stop)] = true;
  return Status::OK();
}

bool WideReader::ReadPlainRecord(std::string_view text, size_t* at, size_t line, PieceRows* rows) const {
  const char* p = text.data() + *at;
  const char* const end = text.data() + text.size();
  const char separator = separator_ == Separator::kSemicolon ? ';' : separator_ == Separator::kTab ? '\t' : ',';
  // The name, which the scanner would neither trim nor unquote.
  const char* const name = p;
  while (p < end && !stopsPlainCell_[static_cast<unsigned char>(*p)]) ++p;
  if (p == end || *p != separator || p == name) return false;
  const std::string_view nameText(name, static_cast<size_t>(p - name));
  ++p;
  const size_t dataCount = dataColumns_.size();
  if (rows->names.size() == rows->roomRows) return false;  // the scanner says why
  float* const values = rows->values + rows->names.size() * dataCount;
  unsigned char* const numbers = rows->numbers.data();
  for (size_t j = 0; j < dataCount; ++j) {
    const char* const cell = p;
    // The last cell ends the line; the others end at a separator.
    const bool last = j + 1 == dataCount;
    auto ends = [&](const char* at) {
      return last ? at == end || *at == '\n' || *at == '\r' : at < end && *at == separator;
    };
    // A plain decimal that ends the cell is the value ReadCell gives the
    // cell; anything else is read by ReadCell.
    const char* stop;
    float value = 0.0f;
    CellKind kind = CellKind::kNumber;
    if (!(ReadPlainDecimal(cell, end, decimalComma_, &stop, &value) && ends(stop))) {
      p = cell;
      while (p < end && !stopsPlainCell_[static_cast<unsigned char>(*p)]) ++p;
      value = 0.0f;
      kind = ends(p) ? ReadCell(std::string_view(cell, static_cast<size_t>(p - cell)), decimalComma_, &value)
                     : CellKind::kText;
      stop = p;
    }
    p = stop;
    if (kind == CellKind::kNumber) {
      numbers[j] |= kUnquotedNumber;
    } else if (kind != CellKind::kEmpty) {
      return false;
    }
    values[j] = value;
    p += j + 1 < dataCount;
  }
  rows->names.emplace_back(nameText);
  rows->lines.push_back(line);
  *at = static_cast<size_t>(p - text.data());
  return true;
}

void WideReader::ParsePiece(std::string_view text, PieceRows* rows) const {
  RecordScanner scanner(text, separator_, 1);
  std::vector<Field> fields;
  std::string error;
  size_t line = 0;
  const size_t width = columnNames_.size();
  const size_t dataCount = dataColumns_.size();
  rows->numbers.resize(dataCount);
  rows->excludedCells.resize(excludedColumns_.size());
  unsigned char* const numbers = rows->numbers.data();
  const float missingValue = std::numeric_limits<float>::quiet_NaN();
  // Where the scanner would be, while plain records are read without it.
  size_t at = 0, atLine = 1;
  int next;
  while (true) {
    if (plainRecords_) {
      while (at < text.size() && (text[at] == '\n' || text[at] == '\r')) atLine += text[at++] == '\n';
      if (at == text.size()) {
        rows->lineFeeds = atLine - 1;
        return;
      }
      if (ReadPlainRecord(text, &at, atLine, rows)) continue;
      scanner.Seek(at, atLine);
    }
    if ((next = scanner.Next(&fields, &line, &error)) <= 0) break;
    at = scanner.offset();
    atLine = scanner.line();
    if (std::all_of(fields.begin(), fields.end(), [](const Field& f) { return f.text.empty(); })) {
      ++rows->emptyRecords;  // a line of separators only, as spreadsheets leave
      continue;
    }
    auto where = [&line] { return "line " + std::to_string(line); };
    if (fields.size() < width) {
      rows->fault = where() + " has " + Count(fields.size(), "field", "fields") + ", the header " +
                    (record_->headerHasCornerCell ? "has " + std::to_string(width)
                                                  : "names " + std::to_string(width - 1) +
                                                        " columns after the row names");
      return;
    }
    for (size_t k = width; k < fields.size(); ++k) {
      if (!fields[k].text.empty()) {
        rows->fault = where() + ", field " + std::to_string(k + 1) + ": " + Quote(fields[k].text) +
                      " lies beyond the last named column (the header names " +
                      std::to_string(width) + " columns)";
        return;
      }
    }
    const std::string_view name = fields[nameColumn_].text;
    if (name.empty()) {
      rows->fault = where() + ": the row has no name (column " + std::to_string(nameColumn_ + 1) +
                    " is empty)";
      return;
    }
    // The room counts every record end of the piece; more records cannot be.
    if (rows->names.size() == rows->roomRows) {
      rows->fault = where() + ": more records than the text has line ends (a fault of the reader)";
      return;
    }
    float* const values = rows->values + rows->names.size() * dataCount;
    for (size_t j = 0; j < dataCount; ++j) {
      const Field& field = fields[dataColumns_[j]];
      float value = 0.0f;
      switch (ReadCell(field.text, decimalComma_, &value)) {
        case CellKind::kNumber:
          numbers[j] |= field.quoted ? kQuotedNumber : kUnquotedNumber;
          break;
        case CellKind::kEmpty:
          break;  // an absence, as community tables leave it
        case CellKind::kMissing:
          if (rows->missing++ == 0)
            rows->firstMissing = {line, std::string(name), j, std::string(field.text)};
          value = missingValue;
          break;
        case CellKind::kText:
          if ((numbers[j] & kText) == 0) {
            numbers[j] |= kText;
            rows->textCells.push_back({j, line, std::string(field.text), std::string(name)});
          }
          break;
        case CellKind::kTooLarge:
          rows->fault = where() + ", column " + Quote(columnNames_[dataColumns_[j]]) + ": " +
                        Quote(field.text) +
                        " is beyond the range of a 4-byte real (at most about 3.4e38)";
          return;
      }
      values[j] = value;
    }
    rows->names.emplace_back(name);
    rows->lines.push_back(line);
    for (size_t k = 0; k < excludedColumns_.size(); ++k)
      rows->excludedCells[k].emplace_back(fields[excludedColumns_[k]].text);
  }
  if (next < 0) rows->fault = error;
  rows->lineFeeds = scanner.line() - 1;
}

void WideReader::Merge(PieceRows* piece, size_t lineOffset) {
  if (!fault_.empty()) return;
  for (std::string& name : piece->names) rowNames_.push_back(std::move(name));
  for (size_t line : piece->lines) rowLines_.push_back(line + lineOffset);
  for (size_t k = 0; k < excludedCells_.size(); ++k)
    for (std::string& cell : piece->excludedCells[k]) excludedCells_[k].push_back(std::move(cell));
  for (size_t j = 0; j < facts_.size(); ++j) {
    ColumnFacts& facts = facts_[j];
    facts.quotedNumber |= (piece->numbers[j] & kQuotedNumber) != 0;
    facts.unquotedNumber |= (piece->numbers[j] & kUnquotedNumber) != 0;
  }
  for (TextCell& cell : piece->textCells) {
    ColumnFacts& facts = facts_[cell.column];
    if (facts.textLine == 0) {
      facts.textLine = cell.line + lineOffset;
      facts.text = std::move(cell.text);
      facts.textRow = std::move(cell.row);
    }
  }
  if (missing_ == 0 && piece->missing > 0) {
    firstMissing_ = piece->firstMissing;
    firstMissing_.line += lineOffset;
  }
  missing_ += piece->missing;
  emptyRecords_ += piece->emptyRecords;
  // Every fault starts "line N"; N is renumbered.
  if (!piece->fault.empty()) {
    const std::string& fault = piece->fault;
    size_t line = 0;
    const auto [end, status] =
        fault.compare(0, 5, "line ") == 0 ? std::from_chars(fault.data() + 5, fault.data() + fault.size(), line)
                                          : std::from_chars_result{fault.data(), std::errc::invalid_argument};
    fault_ = status == std::errc() ? "line " + std::to_string(line + lineOffset) + end : fault;
  }
}

Status WideReader::AddRecords(std::string_view records, size_t firstLine, bool quotes,
                              size_t* lineFeeds) {
  *lineFeeds = 0;  // not needed once a fault stops the reading
  if (!fault_.empty() || records.empty()) return Status::OK();
  const unsigned threads = ThreadCount(options_.threads);
  size_t pieceCount = 1;
  if (threads > 1) {
    pieceCount = std::min<size_t>(threads * kPiecesPerThread, records.size() / kPieceBytes);
    if (pieceCount < 1) pieceCount = 1;
  }
  std::vector<size_t> starts;
  auto cut = [&](bool withQuotes) {
    starts.assign(1, 0);
    if (pieceCount > 1) {
      std::vector<size_t> targets;
      for (size_t k = 1; k < pieceCount; ++k) targets.push_back(records.size() * k / pieceCount);
      for (size_t start : RecordStartsAfter(records, separator_, targets, withQuotes))
        if (start > starts.back() && start < records.size()) starts.push_back(start);
    }
    starts.push_back(records.size());
  };
  auto piece = [&](size_t k) { return records.substr(starts[k], starts[k + 1] - starts[k]); };
  auto run = [&](size_t tasks, const std::function<void(size_t)>& task) {
    if (tasks > 1 && !workers_) workers_ = std::make_unique<PieceWorkers>(threads);
    if (workers_) {
      workers_->Run(tasks, task);
    } else {
      for (size_t k = 0; k < tasks; ++k) task(k);
    }
  };
  // Each piece's values go straight into the table, at room for as many
  // rows as the piece has record ends: more records it cannot hold, and
  // the room is exact for a text without blank lines or quoted line ends.
  // The text is first cut at line feeds as if it held no quote, which the
  // pieces are searched for at the same time: a quote found makes the cut
  // again, with line feeds inside quoted fields passed over.
  std::vector<size_t> roomRows;
  std::vector<unsigned char> quoted;
  auto measure = [&] {
    roomRows.assign(starts.size() - 1, 0);
    quoted.assign(starts.size() - 1, 0);
    run(starts.size() - 1, [&](size_t k) {
      roomRows[k] = MostRecords(piece(k));
      quoted[k] = quotes && HoldsQuotes(piece(k));
    });
  };
  cut(false);
  measure();
  if (pieceCount > 1 && std::find(quoted.begin(), quoted.end(), 1) != quoted.end()) {
    cut(true);
    measure();
  }
  const size_t count = starts.size() - 1;
  const size_t dataCount = dataColumns_.size();
  std::vector<size_t> offsets(count + 1);
  offsets[0] = values_.size();
  for (size_t k = 0; k < count; ++k) offsets[k + 1] = offsets[k] + roomRows[k] * dataCount;
  bytesRead_ += records.size();
  if (!reserved_) ReserveTable(rowNames_.size() + (offsets[count] - offsets[0]) / std::max<size_t>(dataCount, 1),
                               bytesRead_);
  if (values_.capacity() < offsets[count])
    Grow(std::max(offsets[count], values_.capacity() + values_.capacity() / 4));
  values_.resize(offsets[count]);
  // Each piece is parsed with its lines numbered from 1; the line feeds of
  // the pieces before it then give their numbers in the text, so that
  // messages name the same lines as a reading on one thread. The pieces'
  // arrays are kept from block to block, so that they are not allocated
  // again.
  if (pieces_.size() < count) pieces_.resize(count);
  run(count, [&](size_t k) {
    pieces_[k].Clear(dataCount, excludedColumns_.size());
    pieces_[k].values = values_.data() + offsets[k];
    pieces_[k].roomRows = roomRows[k];
    ParsePiece(piece(k), &pieces_[k]);
  });
  // The pieces that are merged: up to the first that holds a fault. A
  // piece with fewer rows than its room leaves a gap, which the values of
  // the pieces after it are moved down over.
  size_t merged = 0, end = offsets[0];
  while (merged < count) {
    const size_t values = pieces_[merged].names.size() * dataCount;
    if (offsets[merged] != end)
      std::memmove(values_.data() + end, values_.data() + offsets[merged], values * sizeof(float));
    end += values;
    if (!pieces_[merged++].fault.empty()) break;
  }
  values_.resize(end);
  size_t line = firstLine;
  for (size_t k = 0; k < merged; ++k) {
    Merge(&pieces_[k], line - 1);
    line += pieces_[k].lineFeeds;
  }
  *lineFeeds = line - firstLine;
  return Status::OK();
}

void WideReader::ReserveTable(size_t rows, size_t bytes) {
  if (expectedBytes_ <= bytes || rows == 0 || !fault_.empty()) return;
  reserved_ = true;
  const double rowsPerByte = static_cast<double>(rows) / static_cast<double>(bytes);
  const double expectedRows = rowsPerByte * static_cast<double>(expectedBytes_) * 1.02 + 16;
  const double cells = expectedRows * static_cast<double>(dataColumns_.size());
  // Every value takes at least two bytes of text, which bounds the room.
  if (cells >= static_cast<double>(expectedBytes_)) return;
  Grow(static_cast<size_t>(cells));
}

void WideReader::Grow(size_t capacity) {
  values_.reserve(capacity);
  // The kernel gives each fresh page on its first touch, zeroed: on one
  // thread that takes about as long as parsing the values on all of them,
  // so the workers fault the room's pages in first (the resize that makes
  // the room part of the table writes its zeros). Each worker takes whole
  // 2 MB stretches of the address space: the faults of one stretch share
  // one page table and its lock, which smaller parts touched at once by
  // several threads wait for (16 MB in parts of 270 KB: 3.4 ms on 15
  // threads).
  if (workers_) {
    float* const room = values_.data();
    const size_t from = values_.size(), to = values_.capacity();
    if (from >= to) return;
    constexpr size_t kStretchFloats = (size_t{2} << 20) / sizeof(float);
    // The first stretch ends at the first 2 MB boundary of the addresses.
    const size_t offset = reinterpret_cast<uintptr_t>(room) / sizeof(float) % kStretchFloats;
    const size_t firstEnd = std::min(to, (from + offset) / kStretchFloats * kStretchFloats + kStretchFloats - offset);
    const size_t parts = 1 + (to - firstEnd + kStretchFloats - 1) / kStretchFloats;
    workers_->Run(parts, [&](size_t k) {
      const size_t begin = k == 0 ? from : firstEnd + (k - 1) * kStretchFloats;
      TouchPages(room, begin, std::min(to, k == 0 ? firstEnd : begin + kStretchFloats));
    });
  }
}

Status WideReader::Finish(Table* table) {
  if (workers_) workers_->Stop();  // they end while the table is finished
  std::vector<PieceRows>().swap(pieces_);
  if (!fault_.empty()) return Refuse(" " + fault_);
  // Text in a data column, and numbers all quoted in a file whose other
  // numbers are not (R's write.csv quotes a factor's levels, so "1", "2"
  // are classes, not amounts), are listed together.
  const bool anyUnquoted =
      std::any_of(facts_.begin(), facts_.end(), [](const ColumnFacts& f) { return f.unquotedNumber; });
  std::vector<std::string> listed, names;
  for (size_t j = 0; j < facts_.size(); ++j) {
    const ColumnFacts& facts = facts_[j];
    const std::string& name = columnNames_[dataColumns_[j]];
    if (facts.textLine != 0) {
      listed.push_back(Quote(name) + " (line " + std::to_string(facts.textLine) + ", row " +
                       Quote(facts.textRow) + ": " + Quote(facts.text) + ")");
      names.push_back(name);
    } else if (facts.quotedNumber && !facts.unquotedNumber && anyUnquoted) {
      listed.push_back(Quote(name) + " (numbers in quotes, as R writes the levels of a factor)");
      names.push_back(name);
    }
  }
  if (!listed.empty()) {
    std::string message = ": " + Count(listed.size(), "column holds", "columns hold") +
                          " text, not numbers: ";
    for (size_t k = 0; k < listed.size(); ++k) message += (k ? ", " : "") + listed[k];
    std::string exclude;
    for (size_t k = 0; k < names.size(); ++k) exclude += (k ? "," : "") + names[k];
    if (exclude.find_first_of(" \"'") != std::string::npos) exclude = "\"" + exclude + "\"";
    message += ". Leave " + std::string(names.size() == 1 ? "it" : "them") +
               " out with --exclude " + exclude + ", or name one with --groups to use it as groups";
    return Refuse(message);
  }
  if (missing_ > 0 && options_.missing == MissingValues::kError) {
    std::string message = " line " + std::to_string(firstMissing_.line) + ", row " +
                          Quote(firstMissing_.row) + ", column " +
                          Quote(columnNames_[dataColumns_[firstMissing_.column]]) +
                          ": missing value " + Quote(firstMissing_.text);
    if (missing_ > 1) message += " (and " + Count(missing_ - 1, "more missing cell", "more missing cells") + ")";
    message += "; read missing values as 0 with --na zero, or leave their rows out with --na drop-rows";
    return Refuse(message);
  }
  if (rowNames_.empty())
    return Refuse(": no sample units: the file holds only its header line; add one line per sample "
                  "unit (its name, then its values)");
  if (dataColumns_.empty()) return Refuse(": no columns of values are left after the names column and --exclude");

  Table read;
  read.rowKind = table->rowKind;
  read.columnKind = table->columnKind;
  read.rowNames = std::move(rowNames_);
  for (size_t c : dataColumns_) read.columnNames.push_back(columnNames_[c]);
  if (values_.capacity() > values_.size() + values_.size() / 16 + 1024) values_.shrink_to_fit();
  read.values = std::move(values_);
  record_->missingCells = missing_;
  if (!options_.transpose) {
    for (size_t k = 0; k < excludedColumns_.size(); ++k)
      record_->excludedColumnCells.push_back(
          TextColumn{columnNames_[excludedColumns_[k]], std::move(excludedCells_[k])});
  }
  if (missing_ > 0) {
    const std::string first = "line " + std::to_string(firstMissing_.line) + ", row " +
                              Quote(firstMissing_.row) + ", column " +
                              Quote(columnNames_[dataColumns_[firstMissing_.column]]);
    record_->warnings.push_back(Count(missing_, "missing cell", "missing cells") + " (first: " +
                                first + ")" +
                                (options_.missing == MissingValues::kZero ? " read as 0" : ""));
  }
  Status status = CompleteTable(source_, options_.transpose, options_.missing, rowLines_, &read, record_);
  if (!status.ok()) return status;
  *table = std::move(read);
  return Status::OK();
}

}  // namespace

std::unique_ptr<TextTableReader> NewWideReader(const ReadOptions& options, std::string sourceName,
                                               PreparationRecord* record, uint64_t expectedBytes) {
  return std::make_unique<WideReader>(options, std::move(sourceName), record, expectedBytes);
}

unsigned ThreadCount(int32_t threads) {
  if (threads <= 0) threads = AvailableProcessorCount();
  return static_cast<unsigned>(std::clamp(threads, 1, 64));
}

}  // namespace bcpolar::prepare
