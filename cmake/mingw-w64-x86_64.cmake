# Cross build for 64-bit Windows with MinGW-w64 (Debian package
# g++-mingw-w64-x86-64-posix). Programs built for the target run under Wine.
#
# The posix variant of the compiler: its thread model (winpthreads) gives
# std::thread, which the ordination uses; the win32 variant of this compiler
# version has none. Linked with -static, winpthreads adds no DLL import.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BCPOLAR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BCPOLAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BCPOLAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BCPOLAR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BCPOLAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/wine)
