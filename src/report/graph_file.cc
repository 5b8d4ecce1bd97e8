#include <cstdio>
#include <memory>

#include "base/error_codes.h"
#include "errors/error_report.h"
#include "platform/output_file.h"
#include "report/format.h"
#include "report/result_report.h"

namespace bcpolar {

namespace {

constexpr int32_t kMaxGraphAxes = 6;

}  // namespace

std::string FormatGraphFile(const std::array<char, 80>& title, int32_t axisCount,
                            int32_t itemCount, const float* scores, const Name8* names) {
  int32_t shownAxes = axisCount < kMaxGraphAxes ? axisCount : kMaxGraphAxes;
  if (shownAxes < 0 || scores == nullptr) shownAxes = 0;
  const size_t items = itemCount > 0 ? static_cast<size_t>(itemCount) : 0;
  const Name8 blank = BlankName();

  std::string text;
  text.reserve(96 + items * (9 + 12 * static_cast<size_t>(shownAxes)));
  AppendA(&text, std::string_view(title.data(), title.size()), 80);
  text.push_back('\n');
  AppendI(&text, itemCount, 6);
  text.push_back('\n');
  for (size_t item = 0; item < items; ++item) {
    // A8 6F12.5, scores column-major: (item, axis) at axis * items + item.
    const Name8& name = names != nullptr ? names[item] : blank;
    text.append(name.data(), name.size());
    for (int32_t axis = 0; axis < shownAxes; ++axis)
      AppendF(&text, scores[static_cast<size_t>(axis) * items + item], 12, 5);
    text.push_back('\n');
  }
  return text;
}

int32_t WriteGraphFile(RunContext* run, const char* fileName, const std::string& text) {
  // "w": the file is replaced whole; text mode gives the platform's line
  // ends (CR LF on Windows).
  std::unique_ptr<OutputFile> file = OutputFile::Open(fileName);
  if (file == nullptr) {
    REPORTERROR(run, kTemporaryFileFailed, 0);
    return kTemporaryFileFailed;
  }
  file->Write(text);
  // A full disk shows only when the buffered lines reach the file.
  if (!file->Close()) {
    REPORTERROR(run, 0, kGraphWriteContext);
    return kGraphWriteContext;
  }
  return 0;
}

int32_t WRITEGRAPH(RunContext* run, const char* fileName, const std::array<char, 80>& title,
                   int32_t axisCount, int32_t itemCount, const float* scores, const Name8* names) {
  return WriteGraphFile(run, fileName, FormatGraphFile(title, axisCount, itemCount, scores, names));
}

}  // namespace bcpolar
