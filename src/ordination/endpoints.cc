// STUB
#include "ordination/ordination.h"

namespace bcpolar {
void ENDPOINTS(int32_t, int32_t* result, int32_t, const float*, int32_t, float*) { *result = 1; }
void FINDNAME(const Name8*, int32_t, const Name8&, int32_t*, int32_t* result) { *result = 58; }
int32_t ReadSubjectiveNames(int32_t, std::vector<Name8>*) { return 59; }
}  // namespace bcpolar
