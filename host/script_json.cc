/*
 * Produces JSON text for embedding in a page's script. Strings go through the quoting meant for
 * that place, while numbers are copied digit for digit where the JSON grammar allows, which keeps
 * their printed precision, and are otherwise reparsed or replaced by null.
 */
#include "script_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "csv_table.h"
#include "json_writer.h"

namespace bcpolar::host {

namespace {

bool IsJsonNumberText(std::string_view text) {
  size_t i = 0;
  const auto digits = [&] {
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  // A leading zero must stand alone: "0.5" passes, but for "007" the scan stops after the first 0
  // and the final length test fails.
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

}  // namespace

std::string ScriptJsonString(std::string_view text) {
  return JsonQuoted(text, JsonPlace::kScript);
}

std::string ScriptJsonNumber(std::string_view text) {
  if (IsJsonNumberText(text)) return std::string(text);
  std::string_view digits = text;
  // from_chars does not accept a leading plus, so it is removed first.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return "null";
  // from_chars would also read words such as "inf" and "nan"; this filter turns them away
  // beforehand.
  for (char c : digits)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return "null";
  double value = 0.0;
  auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be consumed: "007" becomes 7 and ".5" becomes 0.5, but "1.2.3" stops early
  // and gives null.
  if (status != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
    return "null";
  return FormatNumber(value);
}

std::string ScriptJsonStringArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += ScriptJsonString(items[i]);
  }
  return out + "]";
}

}  // namespace bcpolar::host
