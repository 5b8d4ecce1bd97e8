// A long table: one record per (sample, feature, value) triple, as
// databases and pipelines export them. Samples become rows and features
// columns, in the order they first appear; a pair given twice is summed and
// a pair never given is 0.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "prepare/cell_values.h"
#include "prepare/readers.h"
#include "prepare/text_records.h"

namespace bcpolar::prepare {

namespace {

// The two indexes are positions in order of first appearance, so Finish uses them directly as row
// and column of the table. The line is kept so that a repeated pair can be reported where it
// occurs.
struct Triple {
  uint32_t sample;
  uint32_t feature;
  float value;
  size_t line;
};

// The table's size is unknown until the last record, so AddRecords only gathers names and triples,
// and Finish lays out the cells. Begin comes first, as it sets the separator and the column
// positions; AddRecords may then be called once per block, and Finish once at the end, since it
// moves the names out.
class LongReader : public TextTableReader {
 public:
  LongReader(const ReadOptions& options, std::string sourceName, PreparationRecord* record)
      : options_(options), source_(std::move(sourceName)), record_(record) {}

  Status Begin(std::string_view text, size_t* dataOffset) override;
  Status AddRecords(std::string_view records, size_t firstLine, bool quotes,
                    size_t* lineFeeds) override;
  Status Finish(Table* table) override;

 private:
  Status Refuse(const std::string& message) const { return Status::InvalidInput(source_ + message); }
  uint32_t Index(std::string_view name, std::unordered_map<std::string, uint32_t>* indexes,
                 std::vector<std::string>* names);

  // Held by reference, so the options must outlive the reader.
  const ReadOptions& options_;
  const std::string source_;
  PreparationRecord* const record_;
  Separator separator_ = Separator::kComma;
  std::vector<std::string> header_;
  size_t columns_[3] = {0, 0, 0};  // sample, feature, value
  // One more than the largest of the three positions: columns 0, 1 and 4 need five fields.
  size_t needed_ = 0;              // fields a record must have
  // Each map gives a name's position in the list below, and Index extends the two together.
  std::unordered_map<std::string, uint32_t> sampleIndexes_, featureIndexes_;
  std::vector<std::string> samples_, features_;
  std::vector<size_t> sampleLines_;
  std::vector<Triple> triples_;
  // Counted while reading but judged in Finish, so that the refusal can give the total as well as
  // the first case.
  size_t missing_ = 0;
  std::string firstMissing_;
};

// Settles the separator, reads the header record and finds the three columns in it. The offset
// handed back is where the data records begin.
Status LongReader::Begin(std::string_view text, size_t* dataOffset) {
  separator_ = options_.separator == Separator::kDetect ? DetectSeparator(text) : options_.separator;
  record_->format = TableFormat::kLongText;
  record_->separator = SeparatorName(separator_);
  RecordScanner scanner(text, separator_);
  std::vector<Field> fields;
  std::string error;
  size_t line = 0;
  int next = scanner.Next(&fields, &line, &error);
  if (next < 0) return Refuse(" " + error);
  if (next == 0) return Refuse(" is empty: expected a header line naming the columns");
  for (const Field& field : fields) header_.emplace_back(field.text);
  *dataOffset = scanner.offset();
  static const char* const kRoles[] = {"SAMPLE", "FEATURE", "VALUE"};
  // Each wanted column is looked up first as a header name, where the leftmost match wins, and
  // only then as a position. A column actually headed "3" is therefore found before the third
  // column is.
  for (int k = 0; k < 3; ++k) {
    const std::string& wanted = options_.longColumns[static_cast<size_t>(k)];
    bool found = false;
    for (size_t c = 0; c < header_.size() && !found; ++c) {
      if (header_[c] == wanted) {
        columns_[k] = c;
        found = true;
      }
    }
    // A position counts from 1: "4" in a header of five fields gives index 3, while "0" and "6"
    // are refused below. The limit of five digits keeps std::stoul from throwing on a number out
    // of range.
    if (!found && !wanted.empty() && wanted.size() < 6 &&
        wanted.find_first_not_of("0123456789") == std::string::npos) {
      size_t number = std::stoul(wanted);
      if (number >= 1 && number <= header_.size()) {
        columns_[k] = number - 1;
        found = true;
      }
    }
    if (!found) {
      std::string names;
      for (size_t c = 0; c < header_.size(); ++c) names += (c ? ", " : "") + Quote(header_[c]);
      return Refuse(" line " + std::to_string(line) + ": no column " + Quote(wanted) + " (the " +
                    kRoles[k] + " of --long) in the header; it names " + names);
    }
    needed_ = std::max(needed_, columns_[k] + 1);
  }
  return Status::OK();
}

// Offers the next free index, which try_emplace stores only if the name is new; otherwise the
// earlier one is returned. The names S1, S2, S1 give 0, 1, 0, and the list grows only for the
// first two.
uint32_t LongReader::Index(std::string_view name, std::unordered_map<std::string, uint32_t>* indexes,
                           std::vector<std::string>* names) {
  auto [it, added] = indexes->try_emplace(std::string(name), static_cast<uint32_t>(names->size()));
  if (added) names->emplace_back(name);
  return it->second;
}

// Appends one triple per record and hands back the lines passed, which the caller adds to its own
// count so that messages in later blocks name the right line.
Status LongReader::AddRecords(std::string_view records, size_t firstLine, bool /*quotes*/,
                              size_t* lineFeeds) {
  RecordScanner scanner(records, separator_, firstLine);
  std::vector<Field> fields;
  std::string error;
  size_t line = 0;
  int next;
  while ((next = scanner.Next(&fields, &line, &error)) > 0) {
    // Skips blank lines, and also records made of separators alone, before the field count is
    // checked.
    if (std::all_of(fields.begin(), fields.end(), [](const Field& f) { return f.text.empty(); }))
      continue;
    const std::string where = " line " + std::to_string(line);
    // Extra fields are accepted; only those up to the last wanted column must be there.
    if (fields.size() < needed_)
      return Refuse(where + " has " + Count(fields.size(), "field", "fields") + "; the columns of --long need " +
                    std::to_string(needed_));
    const std::string_view sample = fields[columns_[0]].text;
    const std::string_view feature = fields[columns_[1]].text;
    const std::string_view text = fields[columns_[2]].text;
    if (sample.empty() || feature.empty())
      return Refuse(where + ": the " + std::string(sample.empty() ? "sample" : "feature") +
                    " name (column " + Quote(header_[columns_[sample.empty() ? 0 : 1]]) + ") is empty");
    float value = 0.0f;
    // A number or an empty cell goes on with the value as ReadCell leaves it, starting from 0.
    // Text and numbers out of range end the reading at once, unlike missing values.
    switch (ReadCell(text, separator_ == Separator::kSemicolon, &value)) {
      case CellKind::kNumber:
      case CellKind::kEmpty:
        break;
      case CellKind::kMissing:
        if (missing_++ == 0)
          firstMissing_ = "line " + std::to_string(line) + ", sample " + Quote(sample) +
                          ", feature " + Quote(feature) + ": missing value " + Quote(text);
        // Under kError the NaN never reaches a table, as Finish refuses first; under kDropRows it
        // stays in the cells for CompleteTable, which is given the same option.
        value = options_.missing == MissingValues::kZero ? 0.0f : std::numeric_limits<float>::quiet_NaN();
        break;
      case CellKind::kText:
        return Refuse(where + ", column " + Quote(header_[columns_[2]]) + ": " + Quote(text) +
                      " is not a number (the VALUE column of --long holds the amounts)");
      case CellKind::kTooLarge:
        return Refuse(where + ", column " + Quote(header_[columns_[2]]) + ": " + Quote(text) +
                      " is beyond the range of a 4-byte real (at most about 3.4e38)");
    }
    const size_t samplesBefore = samples_.size();
    const uint32_t row = Index(sample, &sampleIndexes_, &samples_);
    if (samples_.size() > samplesBefore) sampleLines_.push_back(line);
    const uint32_t column = Index(feature, &featureIndexes_, &features_);
    triples_.push_back(Triple{row, column, value, line});
  }
  // The loop ends on 0 at the end of the records and on a negative result for a malformed one, so
  // the two are told apart here.
  if (next < 0) return Refuse(" " + error);
  *lineFeeds = scanner.line() - firstLine;
  return Status::OK();
}

// Turns the triples into a dense table, row by row, and passes it to CompleteTable. The caller's
// table is replaced only when all has succeeded.
Status LongReader::Finish(Table* table) {
  if (missing_ > 0 && options_.missing == MissingValues::kError) {
    std::string message = " " + firstMissing_;
    if (missing_ > 1) message += " (and " + Count(missing_ - 1, "more missing value", "more missing values") + ")";
    return Refuse(message + "; read missing values as 0 with --na zero, or leave their samples out "
                            "with --na drop-rows");
  }
  // Past this check there is at least one feature, which the division below relies on.
  if (triples_.empty()) return Refuse(" has no (sample, feature, value) records after the header");
  const size_t rows = samples_.size(), columns = features_.size();
  // Dividing the limit avoids a product that could overflow. With 2^20 features, 2^20 samples just
  // pass and one more is refused.
  if (rows > (size_t{1} << 40) / columns)
    return Refuse(": " + std::to_string(rows) + " samples by " + std::to_string(columns) +
                  " features is too large a table");
  Table read;
  // The kinds are taken over from the caller's table, because the whole of it is overwritten at
  // the end.
  read.rowKind = table->rowKind;
  read.columnKind = table->columnKind;
  read.values.assign(rows * columns, 0.0f);
  // Kept apart from the values, since a cell of 0 may have been given as 0 or not given at all.
  std::vector<bool> given(rows * columns, false);
  size_t summed = 0, firstSummedLine = 0;
  for (const Triple& triple : triples_) {
    const size_t cell = size_t{triple.sample} * columns + triple.feature;
    // A pair given as 1.5 and then 2 ends as 3.5 and adds 1 to the count; given three times it
    // adds 2. If one of the values is NaN the sum is NaN too, so the cell stays missing.
    if (given[cell]) {
      if (summed++ == 0) firstSummedLine = triple.line;
      read.values[cell] = static_cast<float>(static_cast<double>(read.values[cell]) + triple.value);
      // Two values that each fit a float can have a sum that does not, and the conversion back
      // then yields infinity.
      if (std::isinf(read.values[cell]))
        return Refuse(" line " + std::to_string(triple.line) +
                      ": the sum of a repeated pair is beyond the range of a 4-byte real");
    } else {
      given[cell] = true;
      read.values[cell] = triple.value;
    }
  }
  // Swapping with an empty vector gives the memory back before CompleteTable runs; clear() would
  // keep the capacity.
  std::vector<Triple>().swap(triples_);
  read.rowNames = std::move(samples_);
  read.columnNames = std::move(features_);
  record_->summedPairs = summed;
  // Only kDropRows can still have NaN in the cells at this point, so CompleteTable sees a count in
  // that case alone. After it succeeds the count is set for values read as 0 as well.
  record_->missingCells = options_.missing == MissingValues::kDropRows ? missing_ : 0;
  if (summed > 0)
    record_->warnings.push_back(Count(summed, "repeated (sample, feature) pair was", "repeated (sample, feature) pairs were") +
                                " summed (the first on line " + std::to_string(firstSummedLine) + ")");
  if (missing_ > 0 && options_.missing == MissingValues::kZero)
    record_->warnings.push_back(Count(missing_, "missing value", "missing values") + " read as 0 (first: " +
                                firstMissing_ + ")");
  // Sample and feature names are unique by construction; the check still
  // refuses empty ones and repeats after transposition would not arise.
  Status status = CompleteTable(source_, options_.transpose, options_.missing, {}, &read, record_);
  if (!status.ok()) return status;
  record_->missingCells = missing_;
  *table = std::move(read);
  return Status::OK();
}

}  // namespace

// The options and the record are not copied and must stay alive as long as the reader.
std::unique_ptr<TextTableReader> NewLongReader(const ReadOptions& options, std::string sourceName,
                                               PreparationRecord* record) {
  return std::make_unique<LongReader>(options, std::move(sourceName), record);
}

}  // namespace bcpolar::prepare
