// STUB
#include "distance/distance_matrix.h"

namespace bcpolar {
const char* DistanceMeasureName(int32_t) { return ""; }
int32_t DISTMATRIX(int32_t, const float*, int32_t, int32_t, const Name8*, float*) { return 60; }
}  // namespace bcpolar
