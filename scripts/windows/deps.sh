#!/usr/bin/env bash
# Cross-builds the Windows player's third-party libraries (64-bit, mingw-w64 with posix threads) from
# Debian's source packages into a cache folder, once per set of package versions and per version of
# this script: the engine (Win32 device; Direct3D 9, OpenGL, Burning's Video and software drivers),
# ODE, zlib, libpng, libjpeg, FreeType and libsndfile with ogg, vorbis, flac and opus.
#
# The sources come from the archive the machine's apt already uses, through a deb-src list of our own
# kept in the cache (the machine's apt configuration is not touched). Nothing lands in the checkout.
#
#   OSTRILO_WINDOWS_DEPS  the cache (default /var/cache/ostrilo-windows); "current" inside it links to
#                         the finished prefix that the Windows build uses
#   JOBS                  parallel jobs (default: number of cores)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/source-packages.sh"
CACHE=${OSTRILO_WINDOWS_DEPS:-/var/cache/ostrilo-windows}
JOBS=${JOBS:-$(nproc)}
CROSS=x86_64-w64-mingw32
# googletest: the unit tests run as Windows programs too.
packages=(irrlicht zlib libpng1.6 libjpeg-turbo freetype ode libogg libvorbis flac opus libsndfile googletest)

# The recipe (everything below its heading, and the engine's configuration) goes into a hash, so that
# changing it builds afresh beside the old prefix instead of mixing the two.
recipe=$(sed -n '/^# --- the recipe ---$/,$p' "$0" | cat - "$here/../lib/source-packages.sh" "$here/irrlicht-config.h" | sha256sum | cut -c1-12)

# A finished prefix for this recipe needs no network at all.
if [ -e "$CACHE/current/.done" ] && [ "$(cat "$CACHE/current/.recipe")" = "$recipe" ]; then
  exit 0
fi

step() { echo "windows deps: $* ($(date +%H:%M:%S))" >&2; }
mkdir -p "$CACHE"
# One build at a time; a second setup waits and then finds the first one's prefix.
exec 9>"$CACHE/.lock"
flock 9
if [ -e "$CACHE/current/.done" ] && [ "$(cat "$CACHE/current/.recipe")" = "$recipe" ]; then
  exit 0
fi
# What an interrupted build left behind.
rm -rf "$CACHE"/work-*

# --- the recipe ---

step "source packages"
fetch_source_packages "windows deps" "${packages[@]}"
key=$(echo "$recipe $versions" | sha256sum | cut -c1-16)
PREFIX=$CACHE/prefix-$key
if [ -e "$PREFIX/.done" ]; then
  ln -sfn "prefix-$key" "$CACHE/current"
  exit 0
fi

started=$SECONDS
WORK=$CACHE/work-$key
rm -rf "$WORK" "$PREFIX"
mkdir -p "$WORK/src" "$PREFIX/include" "$PREFIX/lib" "$PREFIX/shim"
cd "$WORK/src"
unpack_source_packages "$WORK/src" "${packages[@]}"

cat >"$WORK/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $CROSS-gcc-posix)
set(CMAKE_CXX_COMPILER $CROSS-g++-posix)
set(CMAKE_RC_COMPILER $CROSS-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$CROSS $PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
# Sections per function and object, so that the player's link can leave out what it never calls; and
# optimised for size, which a published presentation carries (the results are the same: no fast-math,
# SSE arithmetic whatever the level).
SECTIONS="-ffunction-sections -fdata-sections"
C=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel
   -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF -DCMAKE_PREFIX_PATH="$PREFIX"
   "-DCMAKE_C_FLAGS=$SECTIONS" "-DCMAKE_CXX_FLAGS=$SECTIONS")
build() { # name source-dir cmake-args...: configure, build and install one CMake project
  local name=$1 dir=$2 t0=$SECONDS
  shift 2
  step "$name"
  cmake -S "$dir" -B "$WORK/build/$name" "${C[@]}" "$@" >"$WORK/$name.log" 2>&1 &&
    ninja -C "$WORK/build/$name" -j"$JOBS" install >>"$WORK/$name.log" 2>&1 ||
    { echo "windows deps: $name failed, see $WORK/$name.log" >&2; tail -20 "$WORK/$name.log" >&2; exit 1; }
  echo "windows deps:   $name $((SECONDS - t0)) s" >&2
}

# zlib: Debian's tarball lacks win32/ (the DLL's resources); the static library is all we need.
step zlib
cmake -S "$WORK/src/zlib" -B "$WORK/build/zlib" "${C[@]}" >"$WORK/zlib.log" 2>&1
ninja -C "$WORK/build/zlib" -j"$JOBS" zlibstatic >>"$WORK/zlib.log" 2>&1
cp "$WORK/build/zlib/libzlibstatic.a" "$PREFIX/lib/libz.a"
cp "$WORK/build/zlib/zconf.h" "$WORK/src/zlib/zlib.h" "$PREFIX/include/"
build png "$WORK/src/libpng1.6" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include"
build jpeg "$WORK/src/libjpeg-turbo" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF

# ODE as Debian configures it for Linux (double precision, libccd for the collisions ODE lacks; here
# the copy in ODE's own source), so that both players collide alike. threading_pool_win.cpp includes
# <Windows.h>, which is windows.h in mingw.
echo '#include <windows.h>' >"$PREFIX/shim/Windows.h"
build ode "$WORK/src/ode" -DODE_WITH_DEMOS=OFF -DODE_WITH_TESTS=OFF -DODE_WITH_LIBCCD=ON \
  "-DCMAKE_CXX_FLAGS=$SECTIONS -I$PREFIX/shim"
build ogg "$WORK/src/libogg"
build vorbis "$WORK/src/libvorbis"
# opus's release tarball lacks the cmake/ helpers its CMakeLists includes: autotools instead.
step opus
mkdir -p "$WORK/build/opus"
(cd "$WORK/build/opus" && "$WORK/src/opus/configure" --host=$CROSS CC=$CROSS-gcc-posix CFLAGS="-Os $SECTIONS" \
  --prefix="$PREFIX" --disable-shared --disable-doc --disable-extra-programs >"$WORK/opus.log" 2>&1 &&
  make -j"$JOBS" install >>"$WORK/opus.log" 2>&1) || { echo "windows deps: opus failed, see $WORK/opus.log" >&2; exit 1; }
build flac "$WORK/src/flac" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF \
  -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF
# libsndfile's codecs need all four of ogg, vorbis, flac and opus; a static libFLAC wants FLAC__NO_DLL.
build sndfile "$WORK/src/libsndfile" "-DCMAKE_C_FLAGS=$SECTIONS -DFLAC__NO_DLL" -DBUILD_PROGRAMS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DINSTALL_MANPAGES=OFF
build freetype "$WORK/src/freetype" -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_BZIP2=ON \
  -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON
build googletest "$WORK/src/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

# The engine. Debian's patches (already applied) take out the bundled zlib, libpng, libjpeg, bzip2 and
# lzma. The stock Makefile switches Direct3D 9 off for gcc; mingw's d3d9.h serves it. Our own
# configuration (irrlicht-config.h, forced in before the engine's) leaves out the loaders, writers
# and devices the player never uses.
step irrlicht
irr=$WORK/src/irrlicht
sed -i 's/-DNO_IRR_COMPILE_WITH_DIRECT3D_9_//' "$irr/source/Irrlicht/Makefile"
mkdir -p "$irr/lib/Win32-gcc"
t0=$SECONDS
(cd "$irr/source/Irrlicht" &&
  CPPFLAGS="-I$PREFIX/include -include $here/irrlicht-config.h $SECTIONS" \
    make staticlib_win32 NDEBUG=1 CXX=$CROSS-g++-posix CC=$CROSS-gcc-posix AR=$CROSS-ar -j"$JOBS" \
      CXXFLAGS="-Wall -pipe -fno-exceptions -fstrict-aliasing -Os" CFLAGS="-Os -fexpensive-optimizations" \
    >"$WORK/irrlicht.log" 2>&1) || { echo "windows deps: irrlicht failed, see $WORK/irrlicht.log" >&2; tail -20 "$WORK/irrlicht.log" >&2; exit 1; }
echo "windows deps:   irrlicht $((SECONDS - t0)) s" >&2
mkdir -p "$PREFIX/include/irrlicht"
cp "$irr"/include/*.h "$PREFIX/include/irrlicht/"
cp "$here/irrlicht-config.h" "$PREFIX/include/irrlicht/ostrilo-irrlicht-config.h"
cp "$irr/lib/Win32-gcc/libIrrlicht.a" "$PREFIX/lib/"

echo "$recipe" >"$PREFIX/.recipe"
echo "$versions" >"$PREFIX/.versions"
echo "$((SECONDS - started))" >"$PREFIX/.seconds"
touch "$PREFIX/.done"
ln -sfn "prefix-$key" "$CACHE/current"
rm -rf "$WORK"
# Earlier recipes' prefixes: nothing links them any more.
for old in "$CACHE"/prefix-*; do
  [ "$old" = "$PREFIX" ] || rm -rf "$old"
done
step "done in $((SECONDS - started)) s"
