// The progress of a run on a terminal: one line on stderr, redrawn in
// place, with the phase, a bar, the rate and the estimated time left.
#ifndef BCPOLAR_HOST_PROGRESS_LINE_H_
#define BCPOLAR_HOST_PROGRESS_LINE_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace bcpolar::host {

// When the line is shown: kAuto when stderr is a terminal (so logs and
// pipes stay clean), kAlways with --progress, kNever with --quiet.
enum class ProgressMode { kAuto, kAlways, kNever };

// What the line shows at one moment.
struct ProgressState {
  std::string phase;       // "Calculating distance matrix..."
  int position = 0;        // 0..1000 within the phase; -1: the phase reports none
  double elapsed = 0;      // seconds since the phase began
  double expected = 0;     // seconds the phase is expected to take (0: unknown)
  size_t items = 0;        // what 1000 stands for ("rows"), for the rate; 0: none
  std::string unit;        // "rows"
};

// "phase [######........]  45%  1234 rows/s  0:12 left", cut to `columns`
// - 1 characters. A phase without positions shows its elapsed time, or,
// with an expected duration, a bar by time marked as an estimate.
std::string ComposeProgressLine(const ProgressState& state, int columns);

// "0:07", "12:34", "1:02:03".
std::string FormatDuration(double seconds);

// Draws the line while a run goes on. Show() is called from the run's
// thread (the engine's progress callback); a ticker thread redraws it four
// times a second so that the time left advances through phases that report
// no positions. Finish() (and the destructor) erase the line.
class ProgressLine {
 public:
  ProgressLine(ProgressMode mode, size_t items, std::string unit);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool enabled() const { return enabled_; }
  // A phase begins or advances; `position` is 0..1000.
  void Show(std::string_view phase, int position);
  // Writes `line` and a line feed to stderr, blanking out the progress
  // line first; the progress line comes back at its next redraw.
  void Print(const std::string& line);
  // What 1000 stands for from now on, for the rate ("rows").
  void SetItems(size_t items);
  // The coming phases whose captions start with `phasePrefix` report no
  // positions and take about `seconds` each (minimum-deviation axes).
  void ExpectDuration(std::string phasePrefix, double seconds);
  void Finish();

 private:
  void Draw();  // with mutex_ held
  void Tick();

  const bool enabled_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  ProgressState state_;
  std::string expectedPrefix_;
  double expectedSeconds_ = 0;
  bool positionsSeen_ = false;
  std::chrono::steady_clock::time_point phaseStart_;
  std::chrono::steady_clock::time_point lastDraw_;
  size_t drawnLength_ = 0;
  std::thread ticker_;
};

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_PROGRESS_LINE_H_
