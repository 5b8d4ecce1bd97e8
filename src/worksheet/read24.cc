// STUB
#include "worksheet/worksheet.h"

namespace bcpolar {
int32_t READ24(std::FILE*, int32_t, int32_t, const MatrixStorage&, int32_t*, Name8* errorName) {
  *errorName = BlankName();
  return 2;
}
}  // namespace bcpolar
