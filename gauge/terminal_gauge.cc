// The progress gauge on a terminal: the caption of the phase and a bar for
// its position (0 to 1000), drawn on stderr and redrawn in place. When stderr
// is not a terminal nothing is printed, so logs and pipes stay clean.
//
// The user asks to stop with Ctrl-C. While the library is loaded, SIGINT only
// sets a flag; the next UPDATE or GAUGE hands it back as a cancel flag of 1
// and clears it. A second Ctrl-C before the first was handed back means the
// run is not listening: the previous disposition is restored and the signal
// raised again, which ends the process under the default one. The previous
// disposition is restored when the library is unloaded.
//
// This library stands alone: it uses no code of the module.
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "gauge_line.h"

#define GAUGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace bcpolar::gauge;

constexpr long kRedrawIntervalNs = 200L * 1000 * 1000;  // at most ~5 redraws a second

volatile sig_atomic_t g_interruptPending = 0;
struct sigaction g_previousAction;
bool g_handlerInstalled = false;

// What the gauge shows and what the terminal line holds now.
char g_caption[kCaptionLimit + 1] = "";
int g_position = 0;
size_t g_drawnLength = 0;  // characters on the line after the last draw
bool g_drewSomething = false;
bool g_undrawnChange = false;  // a position skipped by the rate limit
struct timespec g_lastDraw = {0, 0};

void OnInterrupt(int) {
  if (g_interruptPending) {
    // Still pending: restore the previous disposition and let it act.
    // sigaction and raise are async-signal-safe; SIGINT stays blocked until
    // this handler returns, then arrives under the restored disposition.
    sigaction(SIGINT, &g_previousAction, nullptr);
    raise(SIGINT);
    return;
  }
  g_interruptPending = 1;
}

__attribute__((constructor)) void InstallInterruptHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a Ctrl-C must not make the run's file reads fail
  g_handlerInstalled = sigaction(SIGINT, &action, &g_previousAction) == 0;
}

// Returns the cancel flag for this call and clears the pending request.
int32_t TakeInterrupt() {
  if (!g_interruptPending) return 0;
  g_interruptPending = 0;
  return 1;
}

int TerminalColumns() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool RedrawDue() {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return true;
  long elapsed = (now.tv_sec - g_lastDraw.tv_sec) * 1000000000L + (now.tv_nsec - g_lastDraw.tv_nsec);
  return elapsed >= kRedrawIntervalNs;
}

void WriteAll(const char* text, size_t length) {
  while (length > 0) {
    ssize_t written = write(STDERR_FILENO, text, length);
    if (written <= 0) return;  // a broken terminal only loses the picture
    text += written;
    length -= static_cast<size_t>(written);
  }
}

// Draws "caption [#####.....] nnn%" over the current line, cut to the width
// of the terminal so that \r always returns to its start.
void Draw() {
  char line[kLineBufferSize];
  size_t visible = 0;
  const size_t length =
      ComposeLine(g_caption, g_position, TerminalColumns(), g_drawnLength, line, &visible);
  WriteAll(line, length);
  g_drawnLength = visible;
  g_drewSomething = true;
  g_undrawnChange = false;
  clock_gettime(CLOCK_MONOTONIC, &g_lastDraw);
}

void Show(bool force) {
  if (!isatty(STDERR_FILENO)) return;
  if (force || RedrawDue())
    Draw();
  else
    g_undrawnChange = true;
}

__attribute__((destructor)) void RestoreInterruptHandler() {
  if (g_drewSomething) {
    // Show the last position the rate limit held back, then end the line.
    if (g_undrawnChange && isatty(STDERR_FILENO)) Draw();
    ssize_t ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
  }
  if (!g_handlerInstalled) return;
  // Restore only when our handler is still the one in place: a handler that
  // the host installed after us is not ours to replace.
  struct sigaction current;
  if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == OnInterrupt)
    sigaction(SIGINT, &g_previousAction, nullptr);
  g_handlerInstalled = false;
}

}  // namespace

GAUGE_EXPORT void UPDATE(const char* caption, int32_t* cancelFlag) {
  KeepCaption(caption, g_caption);
  g_position = 0;
  Show(true);
  if (cancelFlag != nullptr) *cancelFlag = TakeInterrupt();
}

GAUGE_EXPORT void GAUGE(const int32_t* position, int32_t* cancelFlag) {
  g_position = KeptPosition(position);
  Show(g_position == kMaxPosition);
  if (cancelFlag != nullptr) *cancelFlag = TakeInterrupt();
}
