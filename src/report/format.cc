// STUB
#include "report/format.h"

namespace bcpolar {
void AppendI(std::string*, int64_t, int, int) {}
void AppendF(std::string*, float, int, int) {}
void AppendE(std::string*, float, int, int) {}
void AppendA(std::string*, std::string_view, int) {}
void AppendX(std::string* line, int count) { line->append(static_cast<size_t>(count), ' '); }
}  // namespace bcpolar
