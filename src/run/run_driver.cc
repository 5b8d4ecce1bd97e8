// STUB
#include "run/run_driver.h"
namespace bcpolar {
int32_t RunOrdination(const std::string&) { return 0; }
}
