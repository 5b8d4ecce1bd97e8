// The progress gauge of a run: the two exports of the package's gauge library
// and PROGRESS, which turns a loop position into a gauge position.
#ifndef BCPOLAR_BASE_GAUGE_H_
#define BCPOLAR_BASE_GAUGE_H_

#include <cstdint>
#include <string_view>

#include "base/run_context.h"

namespace bcpolar {

// The binary form of the gauge's exports (all arguments by address). Each
// sets *cancelFlag to 1 when the user has asked to stop; the module only
// compares the flag with 1.
extern "C" {
typedef void (*GaugeUpdateFunction)(const char* caption, int32_t* cancelFlag);
typedef void (*GaugePositionFunction)(const int32_t* position, int32_t* cancelFlag);
}

// Export names looked up in the gauge library.
inline constexpr const char* kGaugeUpdateExport = "UPDATE";
inline constexpr const char* kGaugePositionExport = "GAUGE";

// The entry addresses of a gauge. Either may be null: then that half shows
// nothing and sets no flag.
struct GaugeBinding {
  GaugeUpdateFunction update = nullptr;
  GaugePositionFunction gauge = nullptr;
};

// A Gauge that calls the two exports of a gauge library.
class FunctionGauge : public Gauge {
 public:
  explicit FunctionGauge(const GaugeBinding& binding) : binding_(binding) {}
  void Update(const char* caption, int32_t* cancelFlag) override {
    if (binding_.update != nullptr) binding_.update(caption, cancelFlag);
  }
  void Move(const int32_t* position, int32_t* cancelFlag) override {
    if (binding_.gauge != nullptr) binding_.gauge(position, cancelFlag);
  }

 private:
  GaugeBinding binding_;
};

// Hands `text` to the run's gauge as a 70-character caption buffer: the
// text, a NUL right after it, blanks to the end. A longer text is cut to 69
// characters. The flag is passed on to the gauge.
void ShowCaption(RunContext* run, std::string_view text, int32_t* cancelFlag);

// Moves the run's gauge to round(1000 * (current - first) / (last - first))
// (a half away from zero) when that differs from *lastPosition, then stores
// it in *lastPosition. Does nothing when last equals first. Must be called
// from the thread that started the run.
void PROGRESS(RunContext* run, const int32_t* first, const int32_t* last, const int32_t* current,
              int32_t* lastPosition, int32_t* cancelFlag);

// Whether the user has asked the run to stop: asks the gauge (Poll) when
// it was last asked more than kStopPollNanoseconds ago, and once it has
// said stop, says so on every call. Cheap enough to call once per row of
// a long loop. Must be called from the thread that started the run.
inline constexpr int64_t kStopPollNanoseconds = 10'000'000;
bool StopRequested(RunContext* run);

// StopRequested from a loop at `position` (0..1000 within the phase): when
// the gauge is asked, it is asked through PollAt, so that the engine's
// callback sees the position at the same cadence.
bool StopRequested(RunContext* run, int32_t position);

// The gauge position PROGRESS would compute (exposed for tests).
int32_t GaugePosition(int32_t first, int32_t last, int32_t current);

}  // namespace bcpolar

#endif  // BCPOLAR_BASE_GAUGE_H_
