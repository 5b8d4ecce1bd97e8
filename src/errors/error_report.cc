// STUB: replaced by the full tables.
#include "errors/error_report.h"

#include <cstdio>

namespace bcpolar {

std::vector<std::string> ErrorMessageLines(ErrorCode, ErrorContext, int32_t, const Name8&) {
  return {};
}

void REPORTERROR(ErrorCode code, ErrorContext context, int32_t errorItem, const Name8& errorName) {
  std::FILE* file = std::fopen("VELTA.ERR", "w");
  if (file == nullptr) return;
  for (const std::string& line : ErrorMessageLines(code, context, errorItem, errorName))
    std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
}

}  // namespace bcpolar
