#include "prepare/text_records.h"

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
    int next;
    while (records < kSampleRecords && (next = scanner.Next(&fields, &line, &ignored)) > 0) {
      if (records == 0) {
        headerCount = fields.size();
      } else if (records == 1) {
        rowCount = fields.size();
      } else if (fields.size() != rowCount) {
        even = false;
        break;
      }
      ++records;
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

// Walks the record ends of `text` outside quotes, calling found(offset
// after the line feed) until it returns false.
template <typename Found>
void WalkRecordEnds(std::string_view text, Separator separator, Found found) {
  if (std::memchr(text.data(), '"', text.size()) == nullptr) {
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
      const void* feed = std::memchr(at, '\n', static_cast<size_t>(end - at));
      if (feed == nullptr) return;
      at = static_cast<const char*>(feed) + 1;
      if (!found(static_cast<size_t>(at - text.data()))) return;
    }
    return;
  }
  const char separatorChar = SeparatorChar(separator);
  const bool blanks = separator == Separator::kBlanks;
  bool quoted = false, fieldStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          ++i;
        } else {
          quoted = false;
        }
      }
      continue;
    }
    if (c == '\n') {
      fieldStart = true;
      if (!found(i + 1)) return;
    } else if (c == '\r' || c == separatorChar || (blanks && IsBlank(c))) {
      fieldStart = true;
    } else if (c == '"' && fieldStart) {
      quoted = true;
    } else if (!IsBlank(c)) {
      fieldStart = false;
    }
  }
}

}  // namespace

std::vector<size_t> RecordStartsAfter(std::string_view text, Separator separator,
                                      const std::vector<size_t>& targets) {
  std::vector<size_t> starts;
  starts.reserve(targets.size());
  size_t next = 0;
  WalkRecordEnds(text, separator, [&](size_t offset) {
    while (next < targets.size() && targets[next] <= offset) {
      starts.push_back(offset);
      ++next;
    }
    return next < targets.size();
  });
  while (starts.size() < targets.size()) starts.push_back(text.size());
  return starts;
}

size_t LastRecordEnd(std::string_view text, Separator separator) {
  if (std::memchr(text.data(), '"', text.size()) == nullptr) {
    for (size_t i = text.size(); i > 0; --i)
      if (text[i - 1] == '\n') return i;
    return 0;
  }
  size_t last = 0;
  WalkRecordEnds(text, separator, [&](size_t offset) {
    last = offset;
    return true;
  });
  return last;
}

}  // namespace bcpolar::prepare
