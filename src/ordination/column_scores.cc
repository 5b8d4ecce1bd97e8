// STUB
#include "ordination/ordination.h"

namespace bcpolar {
int32_t COLSCORES(const float*, int32_t, int32_t, const float*, int32_t, const Name8*,
                  const std::array<char, 80>&) {
  return 0;
}
}  // namespace bcpolar
