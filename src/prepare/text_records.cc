#include "prepare/text_records.h"

#include <algorithm>
#include <cstring>

namespace bcpolar::prepare {

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char SeparatorChar(Separator separator) {
  switch (separator) {
    case Separator::kSemicolon: return ';';
    case Separator::kTab: return '\t';
    case Separator::kBlanks: return ' ';
    default: return ',';
  }
}

// Blanks trimmed around an unquoted field: spaces and tabs, or only spaces
// when tabs separate.
inline std::string_view Trim(std::string_view text, bool tabsSeparate) {
  auto blank = [tabsSeparate](char c) { return c == ' ' || (!tabsSeparate && c == '\t'); };
  size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

const char* SeparatorName(Separator separator) {
  switch (separator) {
    case Separator::kComma: return "comma";
    case Separator::kSemicolon: return "semicolon";
    case Separator::kTab: return "tab";
    case Separator::kBlanks: return "blanks";
    default: return "";
  }
}

RecordScanner::RecordScanner(std::string_view text, Separator separator, size_t firstLine)
    : text_(text), separator_(separator), separatorChar_(SeparatorChar(separator)), line_(firstLine) {
  endsField_['\n'] = endsField_['\r'] = true;
  if (separator == Separator::kBlanks) {
    endsField_[' '] = endsField_['\t'] = true;
  } else {
    endsField_[static_cast<unsigned char>(separatorChar_)] = true;
  }
}

int RecordScanner::Next(std::vector<Field>* fields, size_t* line, std::string* error) {
  fields->clear();
  unescapedUsed_ = 0;
  const bool blanks = separator_ == Separator::kBlanks;
  const bool tabs = separator_ == Separator::kTab;
  while (true) {
    // Line ends, and with blanks as separator the blanks of empty lines.
    while (i_ < text_.size() &&
           (text_[i_] == '\n' || text_[i_] == '\r' || (blanks && IsBlank(text_[i_])))) {
      if (text_[i_] == '\n') ++line_;
      ++i_;
    }
    if (i_ >= text_.size()) return 0;
    // A line of blanks only is empty too.
    size_t scan = i_;
    while (scan < text_.size() && IsBlank(text_[scan])) ++scan;
    if (scan < text_.size() && text_[scan] != '\n' && text_[scan] != '\r') break;
    i_ = scan;
  }
  *line = line_;
  while (true) {
    size_t begin = i_;
    size_t scan = i_;
    while (scan < text_.size() && (text_[scan] == ' ' || (!tabs && text_[scan] == '\t'))) ++scan;
    if (scan < text_.size() && text_[scan] == '"') {
      i_ = scan;
      Field field;
      if (QuotedField(&field, error) != 0) return -1;
      fields->push_back(field);
    } else {
      const char* at = text_.data() + i_;
      const char* const end = text_.data() + text_.size();
      while (at < end && !endsField_[static_cast<unsigned char>(*at)]) ++at;
      i_ = static_cast<size_t>(at - text_.data());
      fields->push_back(Field{Trim(text_.substr(begin, i_ - begin), tabs), false});
    }
    if (blanks) {
      while (i_ < text_.size() && IsBlank(text_[i_])) ++i_;
      if (i_ >= text_.size() || text_[i_] == '\n' || text_[i_] == '\r') return 1;
      continue;
    }
    if (i_ >= text_.size() || text_[i_] == '\n' || text_[i_] == '\r') return 1;
    ++i_;  // the separator
  }
}

int RecordScanner::QuotedField(Field* field, std::string* error) {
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
  field->text = unescaped != nullptr ? std::string_view(*unescaped) : text_.substr(begin, i_ - begin);
  field->quoted = true;
  ++i_;  // the closing quote
  const bool tabs = separator_ == Separator::kTab;
  if (separator_ == Separator::kBlanks) {
    if (i_ < text_.size() && !IsBlank(text_[i_]) && text_[i_] != '\n' && text_[i_] != '\r') {
      *error = "line " + std::to_string(line_) + ": unexpected text after a closing quote";
      return 1;
    }
    return 0;
  }
  while (i_ < text_.size() && (text_[i_] == ' ' || (!tabs && text_[i_] == '\t'))) ++i_;
  if (i_ < text_.size() && text_[i_] != separatorChar_ && text_[i_] != '\n' && text_[i_] != '\r') {
    *error = "line " + std::to_string(line_) + ": unexpected text after a closing quote";
    return 1;
  }
  return 0;
}

std::string* RecordScanner::NextUnescaped() {
  if (unescapedUsed_ == unescaped_.size()) unescaped_.emplace_back();
  std::string* storage = &unescaped_[unescapedUsed_++];
  storage->clear();
  return storage;
}

Separator DetectSeparator(std::string_view text) {
  constexpr Separator kCandidates[] = {Separator::kTab, Separator::kSemicolon, Separator::kComma,
                                       Separator::kBlanks};
  constexpr size_t kSampleRecords = 50;
  for (Separator candidate : kCandidates) {
    RecordScanner scanner(text, candidate);
    std::vector<Field> fields;
    std::string ignored;
    size_t line = 0, headerCount = 0, rowCount = 0, records = 0;
    bool even = true;
    // The fields of the next record, as the scanner counts them: a line
    // without a quote is counted without it (its separators and one), as
    // wide tables have thousands of fields a line; from the first line with
    // a quote on, and with blanks as separator, the scanner counts.
    const char separator = SeparatorChar(candidate);
    bool scanning = candidate == Separator::kBlanks;
    size_t at = 0;
    auto next = [&](size_t* count) {
      if (!scanning) {
        while (true) {
          while (at < text.size() && (text[at] == '\n' || text[at] == '\r')) ++at;
          if (at >= text.size()) return false;
          size_t scan = at;
          while (scan < text.size() && IsBlank(text[scan])) ++scan;
          if (scan < text.size() && text[scan] != '\n' && text[scan] != '\r') break;
          at = scan;  // a line of blanks only is empty
        }
        const char* const begin = text.data() + at;
        const size_t rest = text.size() - at;
        const void* feed = std::memchr(begin, '\n', rest);
        size_t length = feed != nullptr ? static_cast<size_t>(static_cast<const char*>(feed) - begin) : rest;
        const void* carriage = std::memchr(begin, '\r', length);
        if (carriage != nullptr) length = static_cast<size_t>(static_cast<const char*>(carriage) - begin);
        if (std::memchr(begin, '"', length) == nullptr) {
          *count = 1 + static_cast<size_t>(std::count(begin, begin + length, separator));
          at += length;
          return true;
        }
        scanner.Seek(at, 1);
        scanning = true;
      }
      if (scanner.Next(&fields, &line, &ignored) <= 0) return false;
      *count = fields.size();
      return true;
    };
    size_t count = 0;
    while (records < kSampleRecords && next(&count)) {
      if (records == 0) {
        headerCount = count;
      } else if (records == 1) {
        rowCount = count;
      } else if (count != rowCount) {
        even = false;
        break;
      }
      ++records;
      if (records == 2 && rowCount < 2) break;  // refused below whatever follows
    }
    if (!even || records < 2 || rowCount < 2) continue;
    if (headerCount == rowCount || headerCount + 1 == rowCount) return candidate;
  }
  size_t counts[3] = {0, 0, 0};  // tab, semicolon, comma
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    if (c == '\t') ++counts[0];
    if (c == ';') ++counts[1];
    if (c == ',') ++counts[2];
  }
  if (counts[0] > counts[1] && counts[0] > counts[2]) return Separator::kTab;
  if (counts[1] > counts[2]) return Separator::kSemicolon;
  if (counts[2] == 0 && text.find_first_of(" ") < text.find_first_of("\r\n"))
    return Separator::kBlanks;
  return Separator::kComma;
}

namespace {

// The quoted fields of a text in order, as the record scanner sees them: a
// quote opens a field only at the start of one (after a separator, a line
// end or blanks there), "" inside is a quote, and a line feed between the
// quotes ends no record. The quotes are found with memchr, so a text with
// few of them is walked at the speed of memory.
class QuotedFields {
 public:
  // `quotes`: whether the text holds any (when not, there is no field).
  QuotedFields(std::string_view text, Separator separator, bool quotes)
      : text_(text), separatorChar_(SeparatorChar(separator)),
        blanks_(separator == Separator::kBlanks), position_(quotes ? 0 : text.size()) {}

  // The next quoted field: the offsets of its opening and its closing quote
  // (npos when it is never closed). False when there is none.
  bool Next(size_t* open, size_t* close) {
    while (position_ < text_.size()) {
      const size_t quote = Find('"', position_);
      if (quote == std::string_view::npos) break;
      if (!AtFieldStart(quote)) {  // a quote inside an unquoted field is text
        position_ = quote + 1;
        fieldStart_ = false;
        continue;
      }
      *open = quote;
      for (size_t at = quote + 1;;) {
        const size_t end = Find('"', at);
        if (end == std::string_view::npos) {
          *close = std::string_view::npos;
          position_ = text_.size();
          return true;
        }
        if (end + 1 < text_.size() && text_[end + 1] == '"') {
          at = end + 2;
          continue;
        }
        *close = end;
        position_ = end + 1;
        fieldStart_ = true;  // as when the quote opened
        return true;
      }
    }
    position_ = text_.size();
    return false;
  }

 private:
  size_t Find(char c, size_t from) const {
    if (from >= text_.size()) return std::string_view::npos;
    const void* found = std::memchr(text_.data() + from, c, text_.size() - from);
    return found == nullptr ? std::string_view::npos
                            : static_cast<size_t>(static_cast<const char*>(found) - text_.data());
  }

  // Whether a field starts at `at`: the last character before it that is
  // not a blank (back to where the walk stands) ends a field or a line.
  bool AtFieldStart(size_t at) const {
    for (size_t i = at; i > position_; --i) {
      const char c = text_[i - 1];
      if (c == '\n' || c == '\r' || c == separatorChar_ || (blanks_ && IsBlank(c))) return true;
      if (!IsBlank(c)) return false;
    }
    return fieldStart_;
  }

  std::string_view text_;
  char separatorChar_;
  bool blanks_;
  size_t position_;         // outside quotes
  bool fieldStart_ = true;  // whether a field starts at position_
};

}  // namespace

bool HoldsQuotes(std::string_view text) { return std::memchr(text.data(), '"', text.size()) != nullptr; }

std::vector<size_t> RecordStartsAfter(std::string_view text, Separator separator,
                                      const std::vector<size_t>& targets, bool quotes) {
  constexpr size_t npos = std::string_view::npos;
  QuotedFields quoted(text, separator, quotes);
  size_t open = npos, close = npos;
  bool field = quoted.Next(&open, &close);
  std::vector<size_t> starts;
  starts.reserve(targets.size());
  size_t from = 0;  // no record end before it is wanted
  for (size_t target : targets) {
    // The first line feed outside quotes at or after target - 1.
    size_t at = std::max(from, target > 0 ? target - 1 : 0);
    size_t start = text.size();
    while (at < text.size()) {
      while (field && close != npos && close < at) field = quoted.Next(&open, &close);
      if (field && open <= at) {  // inside a quoted field
        if (close == npos) break;
        at = close + 1;
        continue;
      }
      const size_t limit = field ? open : text.size();
      const void* feed = std::memchr(text.data() + at, '\n', limit - at);
      if (feed != nullptr) {
        start = static_cast<size_t>(static_cast<const char*>(feed) - text.data()) + 1;
        break;
      }
      if (!field || close == npos) break;
      at = close + 1;
    }
    starts.push_back(start);
    from = start - 1;
  }
  return starts;
}

size_t CountLineFeeds(std::string_view text) {
  size_t count = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const void* feed = std::memchr(at, '\n', static_cast<size_t>(end - at));
    if (feed == nullptr) break;
    ++count;
    at = static_cast<const char*>(feed) + 1;
  }
  return count;
}

size_t MostRecords(std::string_view text) {
  if (text.empty()) return 0;
  auto lineEnd = [](char c) { return c == '\n' || c == '\r'; };
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  size_t ends = 0;
  for (const char mark : {'\n', '\r'}) {
    for (const char* at = begin; at < end;) {
      const void* found = std::memchr(at, mark, static_cast<size_t>(end - at));
      if (found == nullptr) break;
      const char* const position = static_cast<const char*>(found);
      ends += position != begin && !lineEnd(position[-1]);
      at = position + 1;
    }
  }
  return ends + !lineEnd(text.back());
}

size_t LastRecordEnd(std::string_view text, Separator separator, bool quotes) {
  // The last stretch outside quotes that holds a line feed, then its last.
  QuotedFields quoted(text, separator, quotes);
  size_t open = 0, close = 0, begin = 0, lastBegin = 0, lastEnd = 0;
  while (begin < text.size()) {
    const bool field = quoted.Next(&open, &close);
    const size_t end = field ? open : text.size();
    if (std::memchr(text.data() + begin, '\n', end - begin) != nullptr) {
      lastBegin = begin;
      lastEnd = end;
    }
    if (!field || close == std::string_view::npos) break;
    begin = close + 1;
  }
  for (size_t i = lastEnd; i > lastBegin; --i)
    if (text[i - 1] == '\n') return i;
  return 0;
}

}  // namespace bcpolar::prepare
