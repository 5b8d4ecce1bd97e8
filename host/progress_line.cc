/*
 * Keeps one status line on stderr up to date from two threads. Show records the phase and position
 * in state_ and may draw at once, while the ticker thread redraws between calls; mutex_ guards
 * what they share. Draw has ComposeProgressLine format the state and remembers in drawnLength_ how
 * many characters are on screen, so that a shorter line, Print or Finish can blank them. After
 * Finish nothing is drawn again.
 */
#include "progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "text_checks.h"

namespace bcpolar::host {

namespace {

constexpr int kBarWidth = 20;
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
constexpr auto kMinimumInterval = std::chrono::milliseconds(100);

// Asked anew at each draw, so a resized window takes effect at the next one. The 80 serves when
// stderr is no terminal, as kAlways allows.
int TerminalColumns() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void WriteAll(const std::string& text) {
  const char* data = text.data();
  size_t length = text.size();
  while (length > 0) {
    // write may take only part of the text, so the loop goes on from where it stopped.
    ssize_t written = write(STDERR_FILENO, data, length);
    if (written <= 0) return;  // a broken terminal only loses the picture
    data += written;
    length -= static_cast<size_t>(written);
  }
}

std::string Bar(double fraction) {
  // Rounded down, so the bar is full only at 1: 0.47 gives 9 of 20 marks. The limits below keep
  // both string lengths from going negative.
  int filled = static_cast<int>(std::floor(fraction * kBarWidth));
  if (filled > kBarWidth) filled = kBarWidth;
  if (filled < 0) filled = 0;
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "]";
}

std::string Percent(double fraction) {
  char text[8];
  std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(fraction * 100));
  return text;
}

std::string Rate(double perSecond, const std::string& unit) {
  char text[48];
  if (perSecond >= 1e6)
    std::snprintf(text, sizeof text, "%.1fM %s/s", perSecond / 1e6, unit.c_str());
  else if (perSecond >= 1e4)
    std::snprintf(text, sizeof text, "%.0fk %s/s", perSecond / 1e3, unit.c_str());
  else
    std::snprintf(text, sizeof text, "%.0f %s/s", perSecond, unit.c_str());
  return text;
}

}  // namespace

std::string FormatDuration(double seconds) {
  // Written as a negation so that NaN also becomes 0, since lround has no usable result for it.
  if (!(seconds >= 0)) seconds = 0;
  long total = static_cast<long>(std::lround(seconds));
  char text[32];
  // 3725 seconds give 1:02:05: 3725 / 60 is 62 minutes, of which 62 % 60 = 2 are left beside the
  // hour.
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

std::string ComposeProgressLine(const ProgressState& state, int columns) {
  std::string line = Printable(state.phase);
  // Position 450 of 2000 items after 10 s shows 45%, 900 / 10 = 90 items a second, and 10 * 550 /
  // 450, about 0:12, left. The lower limit on the position also keeps that division from meeting
  // zero.
  if (state.position >= 0) {
    const double fraction = state.position / 1000.0;
    line += " " + Bar(fraction) + " " + Percent(fraction);
    // The rate and the time left once the phase has run long enough to say.
    if (state.elapsed >= 0.5 && state.position >= 10) {
      if (state.items > 0)
        line += "  " + Rate(fraction * static_cast<double>(state.items) / state.elapsed, state.unit);
      line += "  " + FormatDuration(state.elapsed * (1000 - state.position) / state.position) +
              " left";
    }
  } else if (state.expected > 0 && state.elapsed < state.expected) {
    // Time stands in for position here: 30 s of an expected 120 gives 25% and 1:30 left.
    const double fraction = state.elapsed / state.expected;
    line += " " + Bar(fraction) + " " + Percent(fraction) + "  about " +
            FormatDuration(state.expected - state.elapsed) + " left (estimated)";
  } else if (state.expected > 0) {
    // Slower than the estimate (a busy machine): the time it has taken.
    line += " " + Bar(0.99) + " " + Percent(0.99) + "  " + FormatDuration(state.elapsed) +
            " so far, estimated " + FormatDuration(state.expected);
  } else {
    line += "  " + FormatDuration(state.elapsed);
  }
  // Cut to the terminal so that \r always returns to the line's start; the
  // text is ASCII apart from the phase, which is cut at a character.
  const size_t width = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  if (CharacterCount(line) > width) {
    size_t bytes = 0, characters = 0;
    while (bytes < line.size() && characters < width) {
      size_t length = Utf8CharacterLength(line, bytes);
      // A length of 0 still advances one byte, or the loop would not end on bytes that form no
      // character.
      bytes += length == 0 ? 1 : length;
      ++characters;
    }
    line.resize(bytes);
  }
  return line;
}

ProgressLine::ProgressLine(ProgressMode mode, size_t items, std::string unit)
    : enabled_(mode == ProgressMode::kAlways ||
               (mode == ProgressMode::kAuto && isatty(STDERR_FILENO) == 1)) {
  state_.items = items;
  state_.unit = std::move(unit);
  state_.position = -1;
  // Started once state_ is filled in. Until the first Show the phase is empty and Draw returns at
  // once.
  if (enabled_) ticker_ = std::thread([this] { Tick(); });
}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::Show(std::string_view phase, int position) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (phase != state_.phase) {
    state_.phase = std::string(phase);
    phaseStart_ = now;
    positionsSeen_ = false;
    // rfind at 0 tests for a prefix. An empty prefix would match every phase, hence the first
    // test. This is evaluated only when the phase changes, so ExpectDuration must come before the
    // phase it describes.
    const bool expected = !expectedPrefix_.empty() && state_.phase.rfind(expectedPrefix_, 0) == 0;
    state_.expected = expected ? expectedSeconds_ : 0;
    // Clearing the time lets the new caption appear now instead of waiting out kMinimumInterval.
    lastDraw_ = {};
  }
  // A phase shows a bar once it reports a position beyond its start.
  if (position > 0) positionsSeen_ = true;
  state_.position = positionsSeen_ ? position : -1;
  if (now - lastDraw_ >= kMinimumInterval || position >= 1000) Draw();
}

void ProgressLine::Print(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  // With the display disabled drawnLength_ stays 0, and the line goes out plain.
  if (drawnLength_ > 0) text = "\r" + std::string(drawnLength_, ' ') + "\r";
  drawnLength_ = 0;
  WriteAll(text + line + "\n");
}

void ProgressLine::SetItems(size_t items) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.items = items;
}

void ProgressLine::ExpectDuration(std::string phasePrefix, double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  expectedPrefix_ = std::move(phasePrefix);
  expectedSeconds_ = seconds;
}

void ProgressLine::Finish() {
  if (!enabled_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Makes a second call harmless, such as the destructor's after an explicit Finish.
    if (stopping_) return;
    stopping_ = true;
    if (drawnLength_ > 0) WriteAll("\r" + std::string(drawnLength_, ' ') + "\r");
    drawnLength_ = 0;
  }
  wake_.notify_all();
  // Joined after the lock is released: Tick needs mutex_ to return from its wait, so joining under
  // the lock would deadlock.
  if (ticker_.joinable()) ticker_.join();
}

void ProgressLine::Draw() {
  if (stopping_ || state_.phase.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  state_.elapsed = std::chrono::duration<double>(now - phaseStart_).count();
  std::string line = ComposeProgressLine(state_, TerminalColumns());
  const size_t length = CharacterCount(line);
  std::string text = "\r" + line;
  // Going from 40 characters to 35 adds 5 spaces, which cover the old tail.
  if (length < drawnLength_) text += std::string(drawnLength_ - length, ' ');
  WriteAll(text);
  drawnLength_ = length;
  lastDraw_ = now;
}

void ProgressLine::Tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // The wait releases mutex_ so that Show can run. Finish may set stopping_ meanwhile, hence the
    // second test; an early wake only redraws sooner.
    wake_.wait_for(lock, kRedrawInterval);
    if (!stopping_) Draw();
  }
}

}  // namespace bcpolar::host
