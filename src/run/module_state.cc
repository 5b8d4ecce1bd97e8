/*
 * Gives all callers one shared state object.
 */
#include "run/module_state.h"

namespace bcpolar {

ModuleState& ModuleStateOfProcess() {
  // Built on the first call, kept until process exit.
  static ModuleState state;
  return state;
}

}  // namespace bcpolar
