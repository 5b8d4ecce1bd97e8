#include <cstdio>

#include "errors/error_report.h"
#include "report/format.h"
#include "report/result_report.h"

namespace bcpolar {

namespace {

constexpr int32_t kGraphOpenFailed = -6;
constexpr int32_t kGraphWriteContext = 13;
constexpr int32_t kMaxGraphAxes = 6;

bool WriteGraphLine(std::FILE* file, std::string* line) {
  line->push_back('\n');
  return std::fwrite(line->data(), 1, line->size(), file) == line->size();
}

}  // namespace

int32_t WRITEGRAPH(const char* fileName, const std::array<char, 80>& title, int32_t axisCount,
                   int32_t itemCount, const float* scores, const Name8* names) {
  // "w": the file is replaced whole; text mode gives the platform's line
  // ends (CR LF on Windows).
  std::FILE* file = std::fopen(fileName, "w");
  if (file == nullptr) {
    REPORTERROR(kGraphOpenFailed, 0);
    return kGraphOpenFailed;
  }

  int32_t shownAxes = axisCount < kMaxGraphAxes ? axisCount : kMaxGraphAxes;
  if (shownAxes < 0 || scores == nullptr) shownAxes = 0;
  const size_t items = itemCount > 0 ? static_cast<size_t>(itemCount) : 0;
  const Name8 blank = BlankName();

  std::string line;
  AppendA(&line, std::string_view(title.data(), title.size()), 80);
  bool ok = WriteGraphLine(file, &line);
  if (ok) {
    line.clear();
    AppendI(&line, itemCount, 6);
    ok = WriteGraphLine(file, &line);
  }
  for (size_t item = 0; ok && item < items; ++item) {
    // A8 6F12.5, scores column-major: (item, axis) at axis * items + item.
    const Name8& name = names != nullptr ? names[item] : blank;
    line.assign(name.data(), name.size());
    for (int32_t axis = 0; axis < shownAxes; ++axis)
      AppendF(&line, scores[static_cast<size_t>(axis) * items + item], 12, 5);
    ok = WriteGraphLine(file, &line);
  }
  // A full disk shows only when the buffered lines reach the file.
  if (ok && std::fflush(file) != 0) ok = false;
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    REPORTERROR(0, kGraphWriteContext);
    return kGraphWriteContext;
  }
  return 0;
}

}  // namespace bcpolar
