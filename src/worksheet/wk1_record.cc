/*
 * Converts a float count cell and a label text into the int32_t and the blank-padded Name8 that
 * the readers store.
 */
#include "worksheet/wk1_record.h"

#include <cmath>
#include <limits>

namespace bcpolar {

int32_t TruncateCount(float value) {
  if (std::isnan(value)) return 0;
  // 2^31 is exact as a float, while INT32_MAX would round up to it, hence >=.
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);  // toward zero
}

Name8 NameWithoutLeadingBlanks(const char* text, int32_t length) {
  int32_t start = 0;
  while (start < length && text[start] == ' ') ++start;
  Name8 name = BlankName();
  for (int32_t i = start, k = 0; i < length && k < 8; ++i, ++k) name[k] = text[i];
  return name;
}

}  // namespace bcpolar
