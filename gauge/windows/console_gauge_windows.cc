// The progress gauge in a Windows console: the caption of the phase and a
// bar for its position (0 to 1000), drawn on stderr and redrawn in place.
// When stderr is not a console nothing is printed, so logs and pipes stay
// clean.
//
// The user asks to stop with Ctrl-C (or Ctrl-Break). While the library is
// loaded, the console control handler only sets a flag; the next UPDATE or
// GAUGE hands it back as a cancel flag of 1 and clears it. A second Ctrl-C
// before the first was handed back means the run is not listening: the
// handler then declines it, and the next handler (by default the one that
// ends the process) acts. The handler is removed when the library is
// unloaded.
//
// This library stands alone: it uses no code of the module.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kCaptionLimit = 70;  // the caption buffer the module hands over
constexpr int kBarWidth = 30;
constexpr int kMaxPosition = 1000;
constexpr size_t kMaxLineWidth = 200;
constexpr ULONGLONG kRedrawIntervalMs = 200;  // at most ~5 redraws a second

volatile LONG g_interruptPending = 0;
bool g_handlerInstalled = false;

char g_caption[kCaptionLimit + 1] = "";
int g_position = 0;
size_t g_drawnLength = 0;
bool g_drewSomething = false;
bool g_undrawnChange = false;
ULONGLONG g_lastDraw = 0;

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // Already pending: decline, so that the next handler ends the process.
  return InterlockedExchange(&g_interruptPending, 1) == 0 ? TRUE : FALSE;
}

int32_t TakeInterrupt() { return InterlockedExchange(&g_interruptPending, 0) != 0 ? 1 : 0; }

HANDLE ConsoleError() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (error == nullptr || error == INVALID_HANDLE_VALUE || !GetConsoleMode(error, &mode))
    return nullptr;
  return error;
}

int ConsoleColumns(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(console, &info) && info.dwSize.X > 0) return info.dwSize.X;
  return 80;
}

// Draws "caption [#####.....] nnn%" over the current line, cut to the width
// of the console so that \r always returns to its start.
void Draw(HANDLE console) {
  char bar[kBarWidth + 1];
  int filled = g_position * kBarWidth / kMaxPosition;
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  char tail[kBarWidth + 16];
  int tailLength = std::snprintf(tail, sizeof tail, " [%s] %3d%%", bar, g_position / 10);
  if (tailLength < 0) return;

  size_t available = static_cast<size_t>(ConsoleColumns(console) - 1);
  if (available > kMaxLineWidth) available = kMaxLineWidth;
  size_t captionLength = std::strlen(g_caption);
  size_t tailSize = static_cast<size_t>(tailLength);
  if (tailSize > available) tailSize = available;
  if (captionLength > available - tailSize) captionLength = available - tailSize;

  char line[1 + 2 * kMaxLineWidth];
  size_t length = 0;
  line[length++] = '\r';
  std::memcpy(line + length, g_caption, captionLength);
  length += captionLength;
  std::memcpy(line + length, tail, tailSize);
  length += tailSize;
  size_t visible = captionLength + tailSize;
  // Blank out what a longer earlier line left behind.
  for (size_t i = visible; i < g_drawnLength; ++i) line[length++] = ' ';
  DWORD written = 0;
  WriteFile(console, line, static_cast<DWORD>(length), &written, nullptr);
  g_drawnLength = visible;
  g_drewSomething = true;
  g_undrawnChange = false;
  g_lastDraw = GetTickCount64();
}

void Show(bool force) {
  HANDLE console = ConsoleError();
  if (console == nullptr) return;
  if (force || GetTickCount64() - g_lastDraw >= kRedrawIntervalMs)
    Draw(console);
  else
    g_undrawnChange = true;
}

void Finish() {
  if (g_drewSomething) {
    if (HANDLE console = ConsoleError()) {
      // Show the last position the rate limit held back, then end the line.
      if (g_undrawnChange) Draw(console);
      DWORD written = 0;
      WriteFile(console, "\r\n", 2, &written, nullptr);
    }
  }
  if (g_handlerInstalled) SetConsoleCtrlHandler(OnControl, FALSE);
  g_handlerInstalled = false;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_handlerInstalled = SetConsoleCtrlHandler(OnControl, TRUE) != 0;
  if (reason == DLL_PROCESS_DETACH) Finish();
  return TRUE;
}

extern "C" void UPDATE(const char* caption, int32_t* cancelFlag) {
  size_t length = 0;
  if (caption != nullptr) {
    // The caption ends at its NUL; never read past the buffer the module hands over.
    while (length < kCaptionLimit && caption[length] != '\0') ++length;
    std::memcpy(g_caption, caption, length);
  }
  while (length > 0 && g_caption[length - 1] == ' ') --length;
  g_caption[length] = '\0';
  g_position = 0;
  Show(true);
  if (cancelFlag != nullptr) *cancelFlag = TakeInterrupt();
}

extern "C" void GAUGE(const int32_t* position, int32_t* cancelFlag) {
  int32_t value = position != nullptr ? *position : 0;
  if (value < 0) value = 0;
  if (value > kMaxPosition) value = kMaxPosition;
  g_position = value;
  Show(value == kMaxPosition);
  if (cancelFlag != nullptr) *cancelFlag = TakeInterrupt();
}
