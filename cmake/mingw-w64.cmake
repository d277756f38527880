# Cross-builds the player for 64-bit Windows with mingw-w64 (posix threads) against the libraries that
# scripts/windows/deps.sh built from Debian's source packages. scripts/build-windows uses it:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# OSTRILO_WINDOWS_PREFIX names that prefix (default: the "current" one of the cache).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT OSTRILO_WINDOWS_PREFIX)
  if(DEFINED ENV{OSTRILO_WINDOWS_DEPS})
    set(OSTRILO_WINDOWS_PREFIX "$ENV{OSTRILO_WINDOWS_DEPS}/current")
  else()
    set(OSTRILO_WINDOWS_PREFIX /var/cache/ostrilo-windows/current)
  endif()
endif()
# Kept as the link "current" names it: when setup builds a new prefix, the programs relink against it.
set(OSTRILO_WINDOWS_PREFIX "${OSTRILO_WINDOWS_PREFIX}" CACHE PATH "The cross-built third-party libraries")
# The try_compile projects of the configure step see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OSTRILO_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${OSTRILO_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
