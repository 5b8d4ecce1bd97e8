// STUB
#include "ordination/ordination.h"

namespace bcpolar {
float OriginalSumOfSquares(const float*, int32_t) { return 0.0f; }
void EXTRACTAXIS(float*, int32_t, int32_t, int32_t, int32_t, int32_t, float, float*,
                 OrdinationState*) {}
int32_t RunAxisLoop(const AxisLoopInput&, int32_t* axesExtracted) {
  *axesExtracted = 0;
  return 0;
}
}  // namespace bcpolar
