/*
 * Puts the last messages of a run together from fixed text and numeric fields, and hands each
 * finished line to a report that must already be open, since a closed one drops what it is given.
 */
#include "report/format.h"
#include "report/result_report.h"

namespace bcpolar {

void WriteAllInformationLine(ResultReport* report) {
  report->WriteLine("");
  report->WriteLine(" All of the possible information has been extracted.");
}

void WriteColumnScoreLines(ResultReport* report, int32_t numberOfAxes, int32_t columnCount,
                           const Name8& ACOLS) {
  // "Writing weighted average scores on" I2 " axes for" I6 1X A8 /
  // "   into file for graphing."
  std::string line = "Writing weighted average scores on";
  AppendI(&line, numberOfAxes, 2);
  line += " axes for";
  // The width supplies the gap after "for": 42 gets four blanks in front, while 1234567 shows as
  // six asterisks.
  AppendI(&line, columnCount, 6);
  AppendX(&line, 1);
  AppendA(&line, std::string_view(ACOLS.data(), ACOLS.size()), 8);
  report->WriteLine(line);
  report->WriteLine("   into file for graphing.");
}

void WriteClosingLine(ResultReport* report, int32_t axesExtracted) {
  report->WriteLine("");
  report->WriteLine("");
  std::string line = "****** Calculations completed. There were";
  AppendI(&line, axesExtracted, 2);
  line += " Bray-Curtis axes calculated ******";
  report->WriteLine(line);
}

}  // namespace bcpolar
