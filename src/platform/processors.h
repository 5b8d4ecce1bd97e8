// The number of processors this process may run on.
#ifndef BCPOLAR_PLATFORM_PROCESSORS_H_
#define BCPOLAR_PLATFORM_PROCESSORS_H_

#include <cstdint>

namespace bcpolar {

// The CPUs of the process's affinity mask where the system has one (so that
// `taskset -c 0` gives 1), otherwise the hardware's thread count; at least 1.
int32_t AvailableProcessorCount();

}  // namespace bcpolar

#endif  // BCPOLAR_PLATFORM_PROCESSORS_H_
