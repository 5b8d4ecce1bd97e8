/*
 * Keeps one state for all callers, built on the first call.
 */
#include "ordination/ordination_state.h"

namespace bcpolar {

OrdinationState& ModuleOrdinationState() {
  static OrdinationState state;
  return state;
}

}  // namespace bcpolar
