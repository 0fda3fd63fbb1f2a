# Cross-build for 32-bit Windows with Debian's MinGW-w64 compilers. The -posix flavour: the win32
# flavour's libstdc++ has no std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VRTF_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VRTF_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VRTF_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VRTF_MINGW_TRIPLET}-windres)

# Libraries and headers come from the cross prefix and the MinGW sysroot, never from the build machine.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VRTF_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${VRTF_MINGW_TRIPLET} ${VRTF_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run through Wine.
find_program(VRTF_WINE wine)
if(VRTF_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VRTF_WINE})
endif()
