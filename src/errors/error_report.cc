/*
 * Builds the text of a failure and passes it to the run's error sink. One helper turns a table
 * entry into lines and is run on the context's entry first, then on the code's, so the general
 * lines precede the specific ones. The sink behind the run settles where the lines end up: in a
 * file, or in memory until they are joined into one string.
 */
#include "errors/error_report.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "errors/error_messages.h"
#include "platform/output_file.h"

namespace bcpolar {
namespace {

// errorItem right-aligned in `width` columns; a number wider than its field
// (minus sign included) fills the field with asterisks.
void AppendItem(std::string* line, int32_t item, int width) {
  char digits[16];
  int length = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(item));
  // With width 3, -12 fits exactly and 1234 becomes "***". Returning here also keeps width -
  // length below from going negative and turning into a huge size_t count.
  if (length < 0 || length > width) {
    line->append(static_cast<size_t>(width), '*');
    return;
  }
  line->append(static_cast<size_t>(width - length), ' ');
  line->append(digits, static_cast<size_t>(length));
}

bool NumberedLineApplies(ItemCondition condition, int32_t item) {
  switch (condition) {
    case ItemCondition::kNever:
      return false;
    case ItemCondition::kNonZero:
      return item != 0;
    case ItemCondition::kPositive:
      return item > 0;
    case ItemCondition::kAlways:
      return true;
  }
  return false;
}

void AppendEntryLines(const MessageEntry* entry, int32_t item, const Name8& name,
                      std::vector<std::string>* lines) {
  // A null entry stands for an undefined context or code and adds nothing.
  if (entry == nullptr) return;
  for (const char* text : entry->lines)
    if (text != nullptr) lines->emplace_back(text);
  const NumberedLine& numbered = entry->numbered;
  if (!NumberedLineApplies(numbered.condition, item)) return;
  std::string line = numbered.prefix;
  AppendItem(&line, item, numbered.width);
  line += numbered.suffix;
  if (numbered.withName) line.append(name.data(), name.size());
  lines->push_back(std::move(line));
}

}  // namespace

std::vector<std::string> ErrorMessageLines(ErrorCode code, ErrorContext context,
                                           int32_t errorItem, const Name8& errorName) {
  std::vector<std::string> lines;
  // Both calls get the same item and name, so each entry's own condition decides whether the
  // number appears.
  AppendEntryLines(FindContextMessage(context), errorItem, errorName, &lines);
  AppendEntryLines(FindCodeMessage(code), errorItem, errorName, &lines);
  return lines;
}

void REPORTERROR(RunContext* run, ErrorCode code, ErrorContext context, int32_t errorItem,
                 const Name8& errorName) {
  if (run == nullptr || run->errors == nullptr) return;
  run->errors->Report(ErrorMessageLines(code, context, errorItem, errorName));
}

void ErrorFileSink::Report(const std::vector<std::string>& lines) {
  std::unique_ptr<OutputFile> file = OutputFile::Open("VELTA.ERR");
  // No channel is left to report that the error file itself failed: the call
  // returns quietly and the run goes on to its ending.
  if (file == nullptr) return;
  for (const std::string& line : lines) {
    // A failed write ends the loop, yet the file is still closed below.
    if (!file->Write(line) || !file->Write("\n")) break;
  }
  file->Close();
}

std::string LastErrorSink::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    // The separator goes before a line, so "a" and "b" give "a\nb" with no trailing line feed.
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

}  // namespace bcpolar
