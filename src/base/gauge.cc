/*
 * Turns loop progress into calls on the run's gauge, and the gauge's answer into a decision to
 * stop. Captions and moves go straight through with the caller's cancel flag, while both
 * StopRequested forms share one rate-limited path whose state, the stop already given and the time
 * of the last poll, lives in the RunContext. With a null run or gauge nothing is sent and no stop
 * is seen.
 */
#include "base/gauge.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace bcpolar {
namespace {
constexpr size_t kCaptionWidth = 70;
}  // namespace

void ShowCaption(RunContext* run, std::string_view text, int32_t* cancelFlag) {
  char caption[kCaptionWidth];
  std::memset(caption, ' ', sizeof caption);
  size_t length = text.size() < kCaptionWidth - 1 ? text.size() : kCaptionWidth - 1;
  std::memcpy(caption, text.data(), length);
  caption[length] = '\0';
  if (run != nullptr && run->gauge != nullptr) run->gauge->Update(caption, cancelFlag);
}

int32_t GaugePosition(int32_t first, int32_t last, int32_t current) {
  // Subtracting in double keeps far-apart int32 bounds from overflowing. First 1, last 8, current
  // 2 gives 142.86, which becomes 143.
  double position = 1000.0 * (static_cast<double>(current) - first) /
                    (static_cast<double>(last) - first);
  position = std::round(position);  // half away from zero
  // A position outside the loop cannot come from the callers; keep the cast
  // defined anyway.
  if (!(position > -2147483648.0)) return INT32_MIN;
  if (position > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(position);
}

void PROGRESS(RunContext* run, const int32_t* first, const int32_t* last, const int32_t* current,
              int32_t* lastPosition, int32_t* cancelFlag) {
  // Equal bounds would make GaugePosition divide by zero.
  if (*last == *first) return;
  int32_t position = GaugePosition(*first, *last, *current);
  if (position == *lastPosition) return;
  if (run != nullptr && run->gauge != nullptr) run->gauge->Move(&position, cancelFlag);
  *lastPosition = position;
}

namespace {

// StopRequested, showing `position` when it is not null.
bool AskToStop(RunContext* run, const int32_t* position) {
  if (run == nullptr || run->gauge == nullptr) return false;
  // A stop is final for the run, so the gauge need not be asked again.
  if (run->stopRequested) return true;
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (now - run->lastPollNanoseconds < kStopPollNanoseconds) return false;
  // Stored before the gauge is called, so the interval counts from the start of the poll.
  run->lastPollNanoseconds = now;
  int32_t cancelFlag = 0;
  if (position != nullptr) {
    run->gauge->PollAt(position, &cancelFlag);
  } else {
    run->gauge->Poll(&cancelFlag);
  }
  run->stopRequested = cancelFlag == 1;
  return run->stopRequested;
}

}  // namespace

bool StopRequested(RunContext* run) { return AskToStop(run, nullptr); }

bool StopRequested(RunContext* run, int32_t position) { return AskToStop(run, &position); }

}  // namespace bcpolar
