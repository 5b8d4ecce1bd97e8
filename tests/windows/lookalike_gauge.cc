// A look-alike gauge library that tests plant in the working directory under
// the gauge's file name. It works like a gauge, so a run that loads it would
// go on; what gives it away is the marker file PLANTED.MRK that it writes
// into the current directory as soon as it is loaded.
#include <windows.h>

#include <cstdint>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    HANDLE marker = CreateFileA("PLANTED.MRK", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  }
  return TRUE;
}

extern "C" void UPDATE(const char*, int32_t* cancelFlag) { *cancelFlag = 0; }
extern "C" void GAUGE(const int32_t*, int32_t* cancelFlag) { *cancelFlag = 0; }
