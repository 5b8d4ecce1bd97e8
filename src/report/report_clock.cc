#include <ctime>

#include "report/format.h"
#include "report/result_report.h"

namespace bcpolar {

namespace {

constexpr std::string_view kMonthAbbreviations = "JanFebMarAprMayJunJulAugSepOctNovDec";

}  // namespace

ClockTime ReadSystemClock() {
  ClockTime time;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  // The Windows runtime keeps localtime's result per thread.
  const std::tm* converted = std::localtime(&now);
  if (converted == nullptr) return time;
  local = *converted;
#else
  if (localtime_r(&now, &local) == nullptr) return time;
#endif
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  return time;
}

std::string FormatDateLine(const ClockTime& time) {
  // I2 1X A3 1X I4 "," 1X I2 ":" I2.2
  std::string line;
  AppendI(&line, time.day, 2);
  AppendX(&line, 1);
  // A month outside 1..12 cannot come from the clock; it shows as blanks.
  const bool monthValid = time.month >= 1 && time.month <= 12;
  AppendA(&line, monthValid ? kMonthAbbreviations.substr(3 * (time.month - 1), 3) : "", 3);
  AppendX(&line, 1);
  AppendI(&line, time.year, 4);
  line += ",";
  AppendX(&line, 1);
  AppendI(&line, time.hour, 2);
  line += ":";
  AppendI(&line, time.minute, 2, 2);
  return line;
}

void DATELINE(ResultReport* report, const RunOptions& options, const ClockTime& time) {
  // "VELTA, " A20 / (the date line)
  std::string line = "VELTA, ";
  AppendA(&line, std::string_view(options.VersionText.data(), options.VersionText.size()), 20);
  report->WriteLine(line);
  report->WriteLine(FormatDateLine(time));
}

}  // namespace bcpolar
