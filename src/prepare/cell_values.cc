#include "prepare/cell_values.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace bcpolar::prepare {

namespace {

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  return true;
}

}  // namespace

bool IsMissingMarker(std::string_view cell) {
  static constexpr std::string_view kMarkers[] = {"na",  "n/a",  "#n/a", "nan", "-nan",
                                                  "null", "none", "<na>", "#na"};
  if (cell.size() > 4) return false;
  for (std::string_view marker : kMarkers)
    if (EqualsIgnoringCase(cell, marker)) return true;
  return false;
}

CellKind ReadGeneralCell(std::string_view cell, bool decimalComma, float* value) {
  if (cell.empty()) return CellKind::kEmpty;
  char buffer[96];
  if (cell.size() >= sizeof buffer) return CellKind::kText;
  const size_t start = cell[0] == '+' ? 1 : 0;
  if (start == 1 && cell.size() > 1 && (cell[1] == '-' || cell[1] == '+')) return CellKind::kText;
  bool digits = false, comma = false;
  for (size_t i = start; i < cell.size(); ++i) {
    const char c = cell[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == ',' && decimalComma) {
      comma = true;
    } else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') {
      // from_chars would also take "inf" and "nan": only these characters
      // make a number.
      return IsMissingMarker(cell) ? CellKind::kMissing : CellKind::kText;
    }
  }
  if (!digits) return IsMissingMarker(cell) ? CellKind::kMissing : CellKind::kText;
  // The number is parsed where it lies, or from a copy with the decimal
  // comma made a point.
  const char* first = cell.data() + start;
  size_t length = cell.size() - start;
  if (comma) {
    for (size_t i = 0; i < length; ++i) buffer[i] = first[i] == ',' ? '.' : first[i];
    first = buffer;
  }
  float parsed = 0.0f;
  auto [end, status] = std::from_chars(first, first + length, parsed);
  if (end != first + length) return CellKind::kText;
  if (status == std::errc::result_out_of_range) {
    // Beyond FLT_MAX, or nearer 0 than the smallest float: only the second
    // has a negative exponent, and it reads as a zero of its sign.
    std::string_view text(first, length);
    size_t exponent = text.find_first_of("eE");
    if (exponent == std::string_view::npos) {
      double wide = 0.0;
      std::from_chars(first, first + length, wide);
      if (std::fabs(wide) >= 1.0) return CellKind::kTooLarge;
    } else if (exponent + 1 >= length || text[exponent + 1] != '-') {
      return CellKind::kTooLarge;
    }
    *value = text[0] == '-' ? -0.0f : 0.0f;
    return CellKind::kNumber;
  }
  if (status != std::errc()) return CellKind::kText;
  if (!std::isfinite(parsed)) return CellKind::kTooLarge;
  *value = parsed;
  return CellKind::kNumber;
}

std::string FloatText(float value) {
  char buffer[32];
  auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (status != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string Quote(std::string_view text) {
  // Control characters and bytes that are not UTF-8 are shown as \xNN, so
  // that a message never carries a terminal's escape sequence.
  static const char kHex[] = "0123456789ABCDEF";
  const bool cut = text.size() > 40;
  if (cut) text = text.substr(0, 40);
  std::string quoted = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = length > 0 && i + length <= text.size() && c != 0xC0 && c != 0xC1 && c < 0xF5;
    for (size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (valid && length == 1 && (c < 0x20 || c == 0x7F)) valid = false;
    if (!valid) {
      quoted += "\\x";
      quoted += kHex[c >> 4];
      quoted += kHex[c & 15];
      ++i;
      continue;
    }
    quoted.append(text.substr(i, length));
    i += length;
  }
  return quoted + (cut ? "...\"" : "\"");
}

}  // namespace bcpolar::prepare
