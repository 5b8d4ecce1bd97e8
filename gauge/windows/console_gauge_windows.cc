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

#include "../gauge_line.h"

namespace {

using namespace bcpolar::gauge;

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
  char line[kLineBufferSize];
  size_t visible = 0;
  const size_t length =
      ComposeLine(g_caption, g_position, ConsoleColumns(console), g_drawnLength, line, &visible);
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
  KeepCaption(caption, g_caption);
  g_position = 0;
  Show(true);
  if (cancelFlag != nullptr) *cancelFlag = TakeInterrupt();
}

extern "C" void GAUGE(const int32_t* position, int32_t* cancelFlag) {
  g_position = KeptPosition(position);
  Show(g_position == kMaxPosition);
  if (cancelFlag != nullptr) *cancelFlag = TakeInterrupt();
}
