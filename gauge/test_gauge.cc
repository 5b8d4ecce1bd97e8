// The gauge used by the tests. It appends every call to a log and can set the
// cancel flag at a chosen call. The gauge is outside the module, so it takes
// its instructions from the environment, read when the library is loaded:
//   BCPOLAR_TEST_GAUGE_LOG        file to append the calls to, one per line:
//                                 "UPDATE <caption>" or "GAUGE <position>"
//   BCPOLAR_TEST_GAUGE_CANCEL_AT  1-based number of the call (counting both
//                                 exports) after which the flag is 1; the flag
//                                 stays 1 for every later call
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define GAUGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct TestGaugeSettings {
  const char* logPath = nullptr;
  long cancelAt = 0;
  long calls = 0;
  TestGaugeSettings() {
    logPath = std::getenv("BCPOLAR_TEST_GAUGE_LOG");
    if (const char* cancel = std::getenv("BCPOLAR_TEST_GAUGE_CANCEL_AT"))
      cancelAt = std::strtol(cancel, nullptr, 10);
  }
};

TestGaugeSettings& Settings() {
  static TestGaugeSettings settings;
  return settings;
}

void Record(const char* kind, const char* text, long number, int32_t* cancelFlag) {
  TestGaugeSettings& settings = Settings();
  ++settings.calls;
  if (settings.logPath != nullptr) {
    if (std::FILE* log = std::fopen(settings.logPath, "a")) {
      if (text != nullptr)
        std::fprintf(log, "%s %s\n", kind, text);
      else
        std::fprintf(log, "%s %ld\n", kind, number);
      std::fclose(log);
    }
  }
  *cancelFlag = (settings.cancelAt > 0 && settings.calls >= settings.cancelAt) ? 1 : 0;
}

}  // namespace

#ifndef TEST_GAUGE_WITHOUT_UPDATE
GAUGE_EXPORT void UPDATE(const char* caption, int32_t* cancelFlag) {
  Record("UPDATE", caption, 0, cancelFlag);
}
#endif

#ifndef TEST_GAUGE_WITHOUT_GAUGE
GAUGE_EXPORT void GAUGE(const int32_t* position, int32_t* cancelFlag) {
  Record("GAUGE", nullptr, *position, cancelFlag);
}
#endif
