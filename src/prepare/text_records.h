// Splitting delimited text into records and fields: quotes, blanks, line
// ends, and the choice of the separator.
#ifndef BCPOLAR_PREPARE_TEXT_RECORDS_H_
#define BCPOLAR_PREPARE_TEXT_RECORDS_H_

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "bcpolar/prepare.h"

namespace bcpolar::prepare {

struct Field {
  std::string_view text;  // without its quotes and surrounding blanks; "" unescaped
  bool quoted = false;
};

// Splits a text into records one at a time. A record ends at a line feed
// (or carriage return) outside quotes; wholly empty lines are no record. A
// field may be quoted ("a,b"; "" inside quotes is a quote); blanks around a
// field are removed (spaces only with tabs as separator). With kBlanks,
// runs of spaces and tabs separate fields and blanks at the ends of a line
// are ignored. Unquoted fields are views into the text; unescaped quoted
// fields live in the scanner until the next call.
class RecordScanner {
 public:
  // `separator` is not kDetect; `firstLine` is the line number of the
  // text's first line, for messages.
  RecordScanner(std::string_view text, Separator separator, size_t firstLine = 1);
  RecordScanner(const RecordScanner&) = delete;
  RecordScanner& operator=(const RecordScanner&) = delete;

  // 1 with the next record in *fields and the line it starts on in *line,
  // 0 at the end of the text, -1 with "line N: ..." in *error for a quote
  // that is never closed or text after a closing quote.
  int Next(std::vector<Field>* fields, size_t* line, std::string* error);

  // The offset of the next record in the text.
  size_t offset() const { return i_; }

  // The line the scanner has reached.
  size_t line() const { return line_; }

  // Goes on from `offset` of the text as at line `line`: where another
  // reader of the same text stopped, between records.
  void Seek(size_t offset, size_t line) {
    i_ = offset;
    line_ = line;
  }

 private:
  int QuotedField(Field* field, std::string* error);
  std::string* NextUnescaped();

  std::string_view text_;
  Separator separator_;
  char separatorChar_;
  bool endsField_[256] = {};
  size_t i_ = 0;
  size_t line_;
  std::deque<std::string> unescaped_;
  size_t unescapedUsed_ = 0;
};

// The separator of a text: the first of tab, semicolon, comma and blanks
// that splits its first lines (up to 50 records) into the same number of
// fields, at least two (the header may have one fewer, as R's write.table
// writes it). When none does, the one that occurs most often on the first
// line outside quotes (comma when none occurs).
Separator DetectSeparator(std::string_view text);

// The name of a separator for messages and the run record.
const char* SeparatorName(Separator separator);

// Whether `text` holds a quote (when not, every line feed ends a record).
bool HoldsQuotes(std::string_view text);

// The offsets in `text` just after the line feeds that end a record
// (outside quotes): for each of the ascending `targets`, the first at or
// after it, or text.size() when there is none. `quotes`: HoldsQuotes(text).
std::vector<size_t> RecordStartsAfter(std::string_view text, Separator separator,
                                      const std::vector<size_t>& targets, bool quotes);

// The number of line feeds in `text`.
size_t CountLineFeeds(std::string_view text);

// The most records `text` can hold: a record holds a byte that is no line
// end and ends at a line end or at the end of the text, so there are no
// more than the line ends ('\n' or '\r') that follow another byte, and one
// more when the text does not end with a line end. The count is exact for
// records without line ends in quotes; blank lines add nothing to it.
size_t MostRecords(std::string_view text);

// The offset just after the last line feed of `text` that ends a record (0
// when there is none): where a block of a longer text may be cut.
size_t LastRecordEnd(std::string_view text, Separator separator, bool quotes);

}  // namespace bcpolar::prepare

#endif  // BCPOLAR_PREPARE_TEXT_RECORDS_H_
