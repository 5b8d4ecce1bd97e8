// FormatOptionsFile: the options file that READOPTIONS reads back as a
// given RunOptions.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "options/options.h"

namespace bcpolar {

namespace {

std::string LabelLine(int32_t item) {
  std::string label = "Item " + std::to_string(item);
  if (item == 1) {
    label += ": title";
  } else if (const RunOptionsItem* known = FindRunOptionsItem(item)) {
    label += std::string(": ") + known->description;
  }
  return label;
}

std::string RightAligned(const std::string& text, int width) {
  const size_t columns = static_cast<size_t>(width);
  if (text.size() > columns) return std::string(columns, '*');
  return std::string(columns - text.size(), ' ') + text;
}

// A text field written without its trailing blanks (the reader pads them
// back), unless that would leave a CR at the line end, which the reader
// would take as part of a CR LF line end.
std::string TextLine(const char* text, size_t size, int width) {
  std::string line(text, std::min(size, static_cast<size_t>(width)));
  for (char& c : line)
    if (c == '\n') c = ' ';
  std::string trimmed = line.substr(0, line.find_last_not_of(' ') + 1);
  if (!trimmed.empty() && trimmed.back() == '\r') {
    // A CR that ends the line would be read as part of the line end: pad to
    // the full width and one blank beyond it (the reader ignores columns
    // after the field), so the CR stays inside the field.
    line.resize(static_cast<size_t>(width), ' ');
    line.push_back(' ');
    return line;
  }
  return trimmed;
}

bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A real with an explicit decimal point (so no decimals are implied),
// right-aligned in `width` columns: the shortest text that fits and reads
// back as the same float, else the most precise text that fits (a float
// that needs nine digits and a two-digit exponent cannot be held exactly).
std::string RealField(float value, int width) {
  if (!std::isfinite(value)) value = 0.0f;
  std::string fallback;
  auto candidate = [&](std::chars_format format, int precision) -> std::string {
    char buffer[64];
    const auto result = precision < 0 ? std::to_chars(buffer, buffer + sizeof buffer, value, format)
                                      : std::to_chars(buffer, buffer + sizeof buffer, value, format,
                                                      precision);
    std::string text(buffer, result.ptr);
    size_t exponent = text.find('e');
    if (exponent != std::string::npos) {
      // "e+05" becomes "E5" and "e-05" "E-5": fewer columns, same value.
      std::string digits = text.substr(exponent + 1);
      const bool negative = digits[0] == '-';
      if (digits[0] == '+' || digits[0] == '-') digits.erase(0, 1);
      digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
      text = text.substr(0, exponent) + "E" + (negative ? "-" : "") + digits;
    }
    exponent = text.find('E');
    if (text.find('.') == std::string::npos) text.insert(std::min(exponent, text.size()), ".");
    // A leading zero before the point is not needed either.
    const size_t zero = text[0] == '-' ? 1 : 0;
    if (text.compare(zero, 2, "0.") == 0 && text.size() > zero + 2) text.erase(zero, 1);
    return text;
  };
  double fallbackError = HUGE_VAL;
  auto fits = [&](const std::string& text) {
    float back = 0.0f;
    if (text.size() > static_cast<size_t>(width) || !ReadRealField(text, width, 3, &back)) return false;
    const double error = std::fabs(static_cast<double>(back) - static_cast<double>(value));
    if (error < fallbackError) {
      fallbackError = error;
      fallback = text;
    }
    return SameFloat(back, value);
  };
  for (std::chars_format format : {std::chars_format::fixed, std::chars_format::scientific}) {
    const std::string text = candidate(format, -1);
    if (fits(text)) return RightAligned(text, width);
  }
  for (int precision = 8; precision >= 0; --precision) {
    for (std::chars_format format : {std::chars_format::fixed, std::chars_format::scientific}) {
      const std::string text = candidate(format, precision);
      if (fits(text)) return RightAligned(text, width);
    }
  }
  return RightAligned(fallback, width);
}

const SharedItem* FindShared(const RunOptions& options, int32_t item) {
  for (const SharedItem& entry : options.SharedItems)
    if (entry.itemNumber == item) return &entry;
  return nullptr;
}

int32_t IntegerValue(const RunOptions& options, const SharedItem* shared, const OptionsLine& plan) {
  if (const RunOptionsItem* item = FindRunOptionsItem(plan.itemNumber))
    return options.*(item->field);
  const size_t index = static_cast<size_t>(plan.valueIndex);
  return shared && index < shared->integers.size() ? shared->integers[index] : 0;
}

std::string ValueLine(const RunOptions& options, const OptionsLine& plan) {
  const int width = OptionKindWidth(plan.kind);
  if (plan.itemNumber == 1) {
    return plan.valueIndex == 0
               ? TextLine(options.VersionText.data(), options.VersionText.size(), width)
               : TextLine(options.Title.data(), options.Title.size(), width);
  }
  const SharedItem* shared = FindShared(options, plan.itemNumber);
  const size_t index = static_cast<size_t>(plan.valueIndex);
  switch (plan.kind) {
    case OptionKind::kI10:
      return RightAligned(std::to_string(IntegerValue(options, shared, plan)), width);
    case OptionKind::kG12_3:
    case OptionKind::kF10_3:
      return RealField(shared && index < shared->reals.size() ? shared->reals[index] : 0.0f, width);
    default:
      return shared ? TextLine(shared->text.data(), shared->text.size(), width) : std::string();
  }
}

}  // namespace

std::string FormatOptionsFile(const RunOptions& options) {
  std::string file;
  for (const OptionsLine& plan : OptionsFileLines()) {
    file += plan.isLabel ? LabelLine(plan.itemNumber) : ValueLine(options, plan);
    file += '\n';
  }
  return file;
}

}  // namespace bcpolar
