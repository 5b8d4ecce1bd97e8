// STUB
#include "worksheet/worksheet.h"

namespace bcpolar {
int32_t READ1(std::FILE*, WorksheetHeader*, int32_t*, Name8* errorName) {
  *errorName = BlankName();
  return 2;
}
}  // namespace bcpolar
