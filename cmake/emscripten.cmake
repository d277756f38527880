# Builds the player for the web (WebAssembly) with Debian's emscripten against the libraries that
# scripts/web/deps.sh built from Debian's source packages. scripts/build-web uses it:
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
# OSTRILO_WEB_PREFIX names that prefix (default: the "current" one of the cache).
if(NOT OSTRILO_WEB_PREFIX)
  if(DEFINED ENV{OSTRILO_WEB_DEPS})
    set(OSTRILO_WEB_PREFIX "$ENV{OSTRILO_WEB_DEPS}/current")
  else()
    set(OSTRILO_WEB_PREFIX /var/cache/ostrilo-web/current)
  endif()
endif()
set(OSTRILO_WEB_PREFIX "${OSTRILO_WEB_PREFIX}" CACHE PATH "The third-party libraries built for the web")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OSTRILO_WEB_PREFIX)
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
list(APPEND CMAKE_FIND_ROOT_PATH ${OSTRILO_WEB_PREFIX})
