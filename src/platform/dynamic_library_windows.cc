// Windows dynamic loading through LoadLibraryExA/GetProcAddress/FreeLibrary.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/dynamic_library.h"

namespace bcpolar {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A full path names its drive and its root: "C:\..." (or "C:/..."), or a UNC
// path "\\server\share\...". "C:name" and "\name" are relative to the current
// directory of a drive, so they are refused like bare names.
bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && IsSeparator(path[2]))
    return true;
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

}  // namespace

int LoadLibraryByPath(const std::string& path, LibraryHandle* handle) {
  *handle = nullptr;
  // LoadLibraryA with a bare or relative name searches the current directory
  // (the user's data), so a look-alike library planted there would be loaded.
  // Only full paths are accepted, and the search for the libraries that the
  // loaded one imports is limited to its own directory and the system's.
  if (!IsAbsolutePath(path)) return 1;
  // No "cannot find" or "bad image" message box from inside the host: a
  // failure is reported through the status only.
  DWORD previousMode = 0;
  BOOL modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  HMODULE loaded = LoadLibraryExA(path.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (modeSet) SetThreadErrorMode(previousMode, nullptr);
  if (loaded == nullptr) return 1;
  *handle = reinterpret_cast<LibraryHandle>(loaded);
  return 0;
}

int LookupExport(LibraryHandle handle, const char* name, void** address) {
  *address = nullptr;
  if (handle == nullptr || name == nullptr) return 1;
  FARPROC found = GetProcAddress(reinterpret_cast<HMODULE>(handle), name);
  if (found == nullptr) return 1;
  *address = reinterpret_cast<void*>(found);
  return 0;
}

int FreeLoadedLibrary(LibraryHandle handle) {
  if (handle == nullptr) return 1;
  return FreeLibrary(reinterpret_cast<HMODULE>(handle)) != 0 ? 0 : 1;
}

std::string DirectoryOfCodeAt(const void* address) {
  // GetModuleHandleExA takes a null address for the program's own module.
  if (address == nullptr) return std::string();
  HMODULE module = nullptr;
  // UNCHANGED_REFCOUNT: only the name is wanted; the module stays loaded for
  // as long as the code at `address` runs anyway.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(address), &module)) {
    return std::string();
  }
  // GetModuleFileNameA cuts a long name to the buffer and then returns the
  // buffer size: grow the buffer until the whole name fits.
  std::vector<char> buffer(MAX_PATH + 1, '\0');
  DWORD length = 0;
  for (;;) {
    length = GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) break;
    if (buffer.size() >= 32768) return std::string();
    buffer.assign(buffer.size() * 2, '\0');
  }
  std::string file(buffer.data(), length);
  size_t separator = file.find_last_of("\\/");
  if (separator == std::string::npos) return std::string();
  // The root of a drive keeps its separator ("C:\"): "C:" alone would name
  // the current directory of that drive.
  if (separator == 2 && file[1] == ':') return file.substr(0, 3);
  return file.substr(0, separator);
}

const char* GaugeLibraryFileName() { return "dialex4.dll"; }

char PathSeparator() { return '\\'; }

}  // namespace bcpolar
