// Types shared by every subsystem of the module: fixed-width names and the
// error values that travel with a failure.
#ifndef BCPOLAR_BASE_MODULE_TYPES_H_
#define BCPOLAR_BASE_MODULE_TYPES_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace bcpolar {

// An 8-character name, left-justified and padded with blanks. Compared byte
// for byte: letter case and blanks count.
using Name8 = std::array<char, 8>;

// A name of eight blanks ("no name").
inline Name8 BlankName() {
  Name8 name;
  name.fill(' ');
  return name;
}

// The text cut to 8 characters and padded with blanks.
inline Name8 MakeName(std::string_view text) {
  Name8 name = BlankName();
  for (size_t i = 0; i < text.size() && i < name.size(); ++i) name[i] = text[i];
  return name;
}

inline bool IsBlank(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (text[i] != ' ') return false;
  return true;
}

inline bool IsBlankName(const Name8& name) { return IsBlank(name.data(), name.size()); }

inline std::string ToString(const Name8& name) { return std::string(name.data(), name.size()); }

// What went wrong (0 = success); values as in the error table of errors/.
using ErrorCode = int32_t;
// Which file was being read or written (0 = none).
using ErrorContext = int32_t;

}  // namespace bcpolar

#endif  // BCPOLAR_BASE_MODULE_TYPES_H_
