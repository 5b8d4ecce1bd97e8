// The message tables of the error file: the fixed lines of each error
// context and error code, and the one line that some of them add to name
// errorItem (and errorName).
#ifndef BCPOLAR_ERRORS_ERROR_MESSAGES_H_
#define BCPOLAR_ERRORS_ERROR_MESSAGES_H_

#include <cstdint>

namespace bcpolar {

// When the numbered line of a message is written.
enum class ItemCondition : uint8_t {
  kNever,     // the message has no numbered line
  kNonZero,   // errorItem != 0
  kPositive,  // errorItem > 0
  kAlways,
};

// The line that holds errorItem: `prefix`, errorItem right-aligned in `width`
// columns (asterisks when it does not fit), `suffix`, then the 8 characters of
// errorName when `withName`.
struct NumberedLine {
  const char* prefix = "";
  int width = 0;
  const char* suffix = "";
  bool withName = false;
  ItemCondition condition = ItemCondition::kNever;
};

// The most fixed lines that one message has.
inline constexpr int kMaxMessageLines = 5;

// One context or code: its fixed lines (unused slots are null), then its
// numbered line, which always comes last.
struct MessageEntry {
  int32_t value;
  const char* lines[kMaxMessageLines];
  NumberedLine numbered = {};
};

// The entry of an error context (1 to 16), or null when it is not defined.
const MessageEntry* FindContextMessage(int32_t context);

// The entry of an error code, or null when the code has no message.
const MessageEntry* FindCodeMessage(int32_t code);

}  // namespace bcpolar

#endif  // BCPOLAR_ERRORS_ERROR_MESSAGES_H_
