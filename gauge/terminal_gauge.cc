// STUB: the terminal gauge (caption and bar on stderr, Ctrl-C to stop).
#include <cstdint>

#define GAUGE_EXPORT extern "C" __attribute__((visibility("default")))

GAUGE_EXPORT void UPDATE(const char*, int32_t* cancelFlag) { *cancelFlag = 0; }
GAUGE_EXPORT void GAUGE(const int32_t*, int32_t* cancelFlag) { *cancelFlag = 0; }
