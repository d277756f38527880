#!/usr/bin/env bash
# Builds, for the web player, the float sine and cosine of the machine's own C library (glibc's sinf,
# cosf and sincosf, from Debian's glibc source package of the installed version) into the web
# libraries' prefix, as libglibc-sincosf.a.
#
# Why: the engine turns a node's rotation into its matrix with the float sine and cosine, and the
# Linux player gets them from glibc. Emscripten's C library (musl) computes them another way and
# rounds some arguments to the neighbouring float (sinf(0x1.24d0d2p-2) is 0x1.20d76ap-2 in glibc,
# 0x1.20d768p-2 in musl): a node turned by such an angle sits a hair elsewhere, and its lit pixels
# change by one level. The rest of the libraries' float functions that the player calls come out
# the same (their exp, log and pow are one shared implementation). With glibc's code the web frames
# are the Linux player's, byte for byte. (On processors with FMA, glibc runs an FMA build of the same
# code, which rounds 34 of the 4 billion floats the other way, all of them angles beyond 17 radians.)
#
#   usage: glibc-math.sh PREFIX   (the prefix that scripts/web/deps.sh made and printed)
#   OSTRILO_WEB_DEPS  the web libraries' cache (default /var/cache/ostrilo-web), where the sources are kept
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/source-packages.sh"
CACHE=${OSTRILO_WEB_DEPS:-/var/cache/ostrilo-web}
PREFIX=$(readlink -f "$1")
[ -e "$PREFIX/.done" ] || { echo "glibc math: no web libraries in $CACHE (scripts/web/deps.sh)" >&2; exit 1; }
# The version of the C library the Linux player runs on, not merely the newest source there is.
version=$(dpkg-query -W -f='${source:Version}' libc6)
recipe=$( (cat "$0" && echo "$version" && emcc --version | head -1) | sha256sum | cut -c1-12)
stamp=$PREFIX/lib/libglibc-sincosf.recipe
[ -e "$PREFIX/lib/libglibc-sincosf.a" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$recipe" ] && exit 0

exec 9>"$CACHE/.lock"
flock 9
[ -e "$PREFIX/lib/libglibc-sincosf.a" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$recipe" ] && exit 0
echo "glibc math: glibc $version's sinf, cosf and sincosf for the web ($(date +%H:%M:%S))" >&2

upstream=${version#*:}
upstream=${upstream%-*}
if [ ! -e "$CACHE/src/glibc_${version#*:}.dsc" ]; then
  fetch_source_packages "glibc math" glibc >/dev/null
  mkdir -p "$CACHE/src"
  local_apt=(-o "Dir::Etc::sourcelist=$CACHE/apt/src.list" -o Dir::Etc::sourceparts=- -o "Dir::State::Lists=$CACHE/apt/lists")
  (cd "$CACHE/src" && apt-get "${local_apt[@]}" source --download-only "glibc=$version" >>"$CACHE/apt/source.log" 2>&1) ||
    { echo "glibc math: could not fetch the source of glibc $version" >&2; exit 1; }
fi

WORK=$(mktemp -d "$CACHE/work-glibc-math.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
flt=glibc-$upstream/sysdeps/ieee754/flt-32
files=(s_sinf.c s_cosf.c s_sincosf.c s_sincosf.h s_sincosf_data.c sincosf_poly.h math_config.h math_errf.c)
tar -xJf "$CACHE/src/glibc_$upstream.orig.tar.xz" -C "$WORK" "${files[@]/#/$flt/}"
# Debian's patches to these files apply as in Debian's build: the parts of its series that touch them.
tar -xJf "$CACHE/src/glibc_${version#*:}.debian.tar.xz" -C "$WORK" debian/patches
sed 's/#.*//; /^ *$/d' "$WORK/debian/patches/series" | while read -r p _; do
  awk -v dir="sysdeps/ieee754/flt-32/" -v names=" ${files[*]} " '
    /^diff --git / { path = $3; sub(/^a\//, "", path); name = path; sub(/.*\//, "", name)
                     keep = substr(path, 1, length(dir)) == dir && index(names, " " name " ") > 0 }
    keep' "$WORK/debian/patches/$p"
done >"$WORK/debian.diff"
if [ -s "$WORK/debian.diff" ]; then
  patch -d "$WORK/glibc-$upstream" -p1 -s -f <"$WORK/debian.diff" ||
    { echo "glibc math: Debian's patches to the sine and cosine do not apply" >&2; exit 1; }
fi

# The few glibc-internal headers those files include, as they are for a C library of their own.
shim=$WORK/shim
mkdir -p "$shim"
: >"$shim/math_private.h"
echo '#define HIGH_ORDER_BIT_IS_SET_FOR_SNAN 0' >"$shim/nan-high-order-bit.h"
cat >"$shim/math-barriers.h" <<'EOF'
#define math_opt_barrier(x) ({ volatile __typeof(x) barrier_ = (x); barrier_; })
#define math_force_eval(x) ({ volatile __typeof(x) barrier_ = (x); (void)barrier_; })
EOF
echo '#define libm_alias_float(from, to)' >"$shim/libm-alias-float.h"
# glibc's names become the C library's public ones; its helpers get names of their own, so that they
# cannot stand in for musl's namesakes.
defs=(-D__sinf=sinf -D__cosf=cosf -D__sincosf=sincosf -Dattribute_hidden=
  "-D__glibc_likely(x)=__builtin_expect((x), 1)" "-D__glibc_unlikely(x)=__builtin_expect((x), 0)")
for helper in __math_invalidf __math_oflowf __math_uflowf __math_may_uflowf __math_divzerof __sincosf_table __inv_pio4; do
  defs+=("-D$helper=ostrilo_glibc$helper")
done
objects=()
for f in s_sinf s_cosf s_sincosf s_sincosf_data math_errf; do
  # No contraction into fused multiply-adds: the same roundings as glibc's own build.
  emcc -O2 -ffp-contract=off -I"$shim" -I"$WORK/$flt" "${defs[@]}" -c "$WORK/$flt/$f.c" -o "$WORK/$f.o"
  objects+=("$WORK/$f.o")
done
rm -f "$PREFIX/lib/libglibc-sincosf.a"
emar rcs "$PREFIX/lib/libglibc-sincosf.a" "${objects[@]}"
echo "$recipe" >"$stamp"
