// The readers behind ReadTableFile and ReadTableText.
#ifndef BCPOLAR_PREPARE_READERS_H_
#define BCPOLAR_PREPARE_READERS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bcpolar/prepare.h"

namespace bcpolar::prepare {

// A reader of delimited text fed in blocks of whole records.
class TextTableReader {
 public:
  virtual ~TextTableReader() = default;
  // Reads the header from the start of the text (`text` holds whole
  // records: at least the header and, when the text has one, the first
  // data record) and chooses the separator; *dataOffset is where the data
  // records start in `text`.
  virtual Status Begin(std::string_view text, size_t* dataOffset) = 0;
  // Reads the next records; `firstLine` is the line number `records`
  // starts on; `quotes` is false when they are known to hold no quote
  // (when true, the reader may look for them itself). *lineFeeds is
  // the number of line feeds in `records` (when the status is OK), so that
  // the caller need not count them again.
  virtual Status AddRecords(std::string_view records, size_t firstLine, bool quotes,
                            size_t* lineFeeds) = 0;
  // The table of everything read, or the faults found on the way.
  virtual Status Finish(Table* table) = 0;
};

// A wide table: a header of names, a names column, one column per variable.
// `expectedBytes` (the size of the whole text, when known) sizes the table.
std::unique_ptr<TextTableReader> NewWideReader(const ReadOptions& options, std::string sourceName,
                                               PreparationRecord* record, uint64_t expectedBytes);

// A long table of (sample, feature, value) triples named by
// options.longColumns.
std::unique_ptr<TextTableReader> NewLongReader(const ReadOptions& options, std::string sourceName,
                                               PreparationRecord* record);

// A BIOM 1.0 (JSON) text.
Status ReadBiomJson(std::string_view text, const std::string& sourceName,
                    const ReadOptions& options, Table* table, PreparationRecord* record);

// Checks the names of a table just read (not empty, unique; `rowLines`
// holds the line of each row for messages, or is empty), transposes it when
// asked, turns its missing cells (NaN, record->missingCells of them) into 0
// or leaves their rows out, and fills the counts of *record.
Status CompleteTable(const std::string& sourceName, bool transpose, MissingValues missingValues,
                     const std::vector<size_t>& rowLines, Table* table, PreparationRecord* record);

// Whether ReadTableFile maps the files it reads (the default) or reads
// them in blocks, as it does where a file cannot be mapped: for tests of
// both ways.
void MapFilesForReading(bool map);

// The threads to use for `threads`: at most 64; 0: the processors the
// process may use.
unsigned ThreadCount(int32_t threads);

// "N things": `count` with `singular` or `plural`.
std::string Count(size_t count, const char* singular, const char* plural);

// Names joined with ", ", each quoted; the first `limit` and "and N more".
std::string QuotedList(const std::vector<std::string>& names, size_t limit = 10);

}  // namespace bcpolar::prepare

#endif  // BCPOLAR_PREPARE_READERS_H_
