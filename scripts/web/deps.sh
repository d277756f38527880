#!/usr/bin/env bash
# Builds the web player's third-party libraries (WebAssembly, with Debian's emscripten) from Debian's
# source packages into a cache folder, once per set of package versions and per version of this
# script: the engine (SDL device; Burning's Video and the software driver), ODE, zlib, libpng,
# libjpeg, FreeType and libsndfile with ogg, vorbis, flac and opus. Sound goes out through the
# OpenAL that emscripten itself provides over the browser's Web Audio.
#
# The sources come from the archive the machine's apt already uses, through a deb-src list of our own
# kept in the cache (the machine's apt configuration is not touched). Nothing lands in the checkout.
#
#   OSTRILO_WEB_DEPS  the cache (default /var/cache/ostrilo-web); "current" inside it links to the
#                     prefix finished last, "recipe-HASH" to the one of each version of this script
# Prints the path of the finished prefix for this recipe, which is what a build should use: "current"
# may be switched meanwhile by a build of another checkout with another recipe.
#   JOBS              parallel jobs (default: number of cores)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/source-packages.sh"
CACHE=${OSTRILO_WEB_DEPS:-/var/cache/ostrilo-web}
JOBS=${JOBS:-$(nproc)}
packages=(irrlicht zlib libpng1.6 libjpeg-turbo freetype ode libogg libvorbis flac opus libsndfile)

# The recipe (everything below its heading, the engine's configuration and our patch) goes into a hash, so that
# changing it builds afresh beside the old prefix instead of mixing the two.
recipe=$(sed -n '/^# --- the recipe ---$/,$p' "$0" | cat - "$here/../lib/source-packages.sh" "$here/irrlicht-config.h" "$here/sdl-canvas.patch" \
  "$here/sdl-pointer.patch" |
  sha256sum | cut -c1-12)
finished() { # links the prefix prefix-$1 as this recipe's (and the current one), prints its path
  ln -sfn "prefix-$1" "$CACHE/recipe-$recipe"
  ln -sfn "prefix-$1" "$CACHE/current"
  echo "$CACHE/prefix-$1"
  exit 0
}
if [ -e "$CACHE/recipe-$recipe/.done" ]; then
  readlink -f "$CACHE/recipe-$recipe"
  exit 0
fi

step() { echo "web deps: $* ($(date +%H:%M:%S))" >&2; }
mkdir -p "$CACHE"
# One build at a time; a second setup waits and then finds the first one's prefix.
exec 9>"$CACHE/.lock"
flock 9
if [ -e "$CACHE/recipe-$recipe/.done" ]; then
  readlink -f "$CACHE/recipe-$recipe"
  exit 0
fi
rm -rf "$CACHE"/work-*

# --- the recipe ---

# Debian's emscripten runs its JavaScript optimiser with the machine's node, which may not search
# Debian's own module folder (where node-acorn lives).
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

step "source packages"
fetch_source_packages "web deps" "${packages[@]}"
key=$(echo "$recipe $versions $(emcc --version | head -1)" | sha256sum | cut -c1-16)
PREFIX=$CACHE/prefix-$key
if [ -e "$PREFIX/.done" ]; then
  finished "$key"
fi

started=$SECONDS
WORK=$CACHE/work-$key
rm -rf "$WORK" "$PREFIX"
mkdir -p "$WORK/src" "$PREFIX/include" "$PREFIX/lib"
cd "$WORK/src"
unpack_source_packages "$WORK/src" "${packages[@]}"

TOOLCHAIN=$(dirname "$(readlink -f "$(command -v emcc)")")/cmake/Modules/Platform/Emscripten.cmake
[ -e "$TOOLCHAIN" ] || TOOLCHAIN=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
# CMake's type-size checks cannot read their answer out of what emscripten links (every type comes
# back as 7 bytes): the sizes of wasm32, given ahead of the checks the libraries make.
sizes="SIZE_T=4 UNSIGNED_LONG=4 INT_SIZE=4 INT16_SIZE=2 INT32_SIZE=4 INT64_SIZE=8 LONG_LONG_SIZE=8 LONG_SIZE=4
SHORT_SIZE=2 UINT16_SIZE=2 UINT32_SIZE=4 U_INT16_SIZE=2 U_INT32_SIZE=4 OFF64_T=8 SIZEOF_DOUBLE=8 SIZEOF_FLOAT=4
SIZEOF_INT=4 SIZEOF_INT64_T=8 SIZEOF_LOFF_T=8 SIZEOF_LONG=4 SIZEOF_LONG_LONG=8 SIZEOF_OFF_T=8 SIZEOF_OFF64_T=8
SIZEOF_SHORT=2 SIZEOF_SIZE_T=4 SIZEOF_SSIZE_T=4 SIZEOF_VOIDP=4 SIZEOF_WCHAR_T=4"
for entry in $sizes; do
  echo "set(${entry%=*} ${entry#*=} CACHE INTERNAL \"\")"
  echo "set(HAVE_${entry%=*} TRUE CACHE INTERNAL \"\")"
done >"$WORK/wasm-sizes.cmake"
C=(-C "$WORK/wasm-sizes.cmake" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=MinSizeRel
   -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF -DCMAKE_PREFIX_PATH="$PREFIX"
   -DCMAKE_FIND_ROOT_PATH="$PREFIX")
build() { # name source-dir cmake-args...: configure, build and install one CMake project
  local name=$1 dir=$2 t0=$SECONDS
  shift 2
  step "$name"
  cmake -S "$dir" -B "$WORK/build/$name" "${C[@]}" "$@" >"$WORK/$name.log" 2>&1 &&
    ninja -C "$WORK/build/$name" -j"$JOBS" install >>"$WORK/$name.log" 2>&1 ||
    { echo "web deps: $name failed, see $WORK/$name.log" >&2; tail -20 "$WORK/$name.log" >&2; exit 1; }
  echo "web deps:   $name $((SECONDS - t0)) s" >&2
}

# zlib: its CMake project wants the Windows DLL resources that Debian's tarball lacks; the static
# library is its C files alone.
step zlib
mkdir -p "$WORK/build/zlib"
(cd "$WORK/build/zlib" && for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
  inflate inftrees trees uncompr zutil; do emcc -Os -DHAVE_UNISTD_H -DHAVE_STDARG_H -c "$WORK/src/zlib/$f.c" -o "$f.o" || exit 1; done &&
  emar rcs "$PREFIX/lib/libz.a" ./*.o) >"$WORK/zlib.log" 2>&1 || { echo "web deps: zlib failed, see $WORK/zlib.log" >&2; exit 1; }
cp "$WORK/src/zlib/zconf.h" "$WORK/src/zlib/zlib.h" "$PREFIX/include/"
build png "$WORK/src/libpng1.6" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF \
  -DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include"
build jpeg "$WORK/src/libjpeg-turbo" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
# ODE knows no wasm platform: Linux's branch of its configuration is the one that fits, and the
# toolchain's processor name ("x86") must not switch on its x86 timer assembly.
sed -i 's/^if(CMAKE_SYSTEM_PROCESSOR MATCHES/if(NOT EMSCRIPTEN AND CMAKE_SYSTEM_PROCESSOR MATCHES/' "$WORK/src/ode/CMakeLists.txt"
sed -i 's/^#elif defined(__linux__)$/#elif defined(__linux__) || defined(__EMSCRIPTEN__)/' "$WORK/src/ode/config.h.cmake.in"
build ode "$WORK/src/ode" -DODE_DOUBLE_PRECISION=ON -DODE_WITH_DEMOS=OFF -DODE_WITH_TESTS=OFF -DODE_WITH_LIBCCD=OFF -DODE_NO_THREADING_INTF=ON \
  -DODE_NO_BUILTIN_THREADING_IMPL=ON
build ogg "$WORK/src/libogg"
build vorbis "$WORK/src/libvorbis"
# opus's release tarball lacks the cmake/ helpers its CMakeLists includes: autotools instead, told
# that it cross-compiles (its configure knows no wasm triplet; the x86 extras are switched off).
step opus
mkdir -p "$WORK/build/opus"
(cd "$WORK/build/opus" && emconfigure "$WORK/src/opus/configure" --host=i686-pc-linux-gnu CFLAGS="-Os" \
  --prefix="$PREFIX" --disable-shared --disable-doc --disable-extra-programs --disable-rtcd --disable-intrinsics \
  --disable-stack-protector >"$WORK/opus.log" 2>&1 &&
  emmake make -j"$JOBS" install >>"$WORK/opus.log" 2>&1) || { echo "web deps: opus failed, see $WORK/opus.log" >&2; tail -20 "$WORK/opus.log" >&2; exit 1; }
build flac "$WORK/src/flac" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF \
  -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF -DWITH_ASM=OFF
build sndfile "$WORK/src/libsndfile" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
  -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DINSTALL_MANPAGES=OFF -DENABLE_CPACK=OFF
build freetype "$WORK/src/freetype" -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_BZIP2=ON \
  -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON

# The engine. Debian's patches (already applied) take out the bundled zlib, libpng, libjpeg, bzip2 and
# lzma. Ours: sdl-canvas.patch puts the SDL device's picture onto the page's canvas in the byte order a
# canvas takes, which emscripten's SDL blit does not; sdl-pointer.patch makes the cursor control's
# moves (a capture's replayed pointer, a camera that centres it) move the device's pointer, since a page
# cannot move the visitor's. 1.8.5 defines the X11 device for every target that is neither Windows nor macOS, with no
# switch to turn it off: our configuration (irrlicht-config.h, forced in before the engine's own)
# cannot undefine what is defined after it, so the X11 line gets the usual NO_ guard here.
step irrlicht
irr=$WORK/src/irrlicht
patch -d "$irr" -p1 -s <"$here/sdl-canvas.patch"
patch -d "$irr" -p1 -s <"$here/sdl-pointer.patch"
cfg=$irr/include/IrrCompileConfig.h
sed -i 's/^#define _IRR_COMPILE_WITH_X11_DEVICE_\(\r\?\)$/#ifndef NO_IRR_COMPILE_WITH_X11_DEVICE_\1\n#define _IRR_COMPILE_WITH_X11_DEVICE_\1\n#endif\1/' "$cfg"
grep -q NO_IRR_COMPILE_WITH_X11_DEVICE_ "$cfg"
mkdir -p "$irr/lib/Linux"
t0=$SECONDS
(cd "$irr/source/Irrlicht" &&
  CPPFLAGS="-I$PREFIX/include -include $here/irrlicht-config.h" \
    make staticlib NDEBUG=1 CXX=em++ CC=emcc AR=emar -j"$JOBS" \
      CXXFLAGS="-Wall -pipe -fno-exceptions -fstrict-aliasing -Os" CFLAGS="-Os" \
    >"$WORK/irrlicht.log" 2>&1) || { echo "web deps: irrlicht failed, see $WORK/irrlicht.log" >&2; tail -20 "$WORK/irrlicht.log" >&2; exit 1; }
echo "web deps:   irrlicht $((SECONDS - t0)) s" >&2
mkdir -p "$PREFIX/include/irrlicht"
cp "$irr"/include/*.h "$PREFIX/include/irrlicht/"
cp "$here/irrlicht-config.h" "$PREFIX/include/irrlicht/ostrilo-irrlicht-config.h"
cp "$irr/source/Irrlicht/libIrrlicht.a" "$PREFIX/lib/"

echo "$recipe" >"$PREFIX/.recipe"
echo "$versions" >"$PREFIX/.versions"
echo "$((SECONDS - started))" >"$PREFIX/.seconds"
touch "$PREFIX/.done"
rm -rf "$WORK"
step "done in $((SECONDS - started)) s"
finished "$key"
