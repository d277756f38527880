#!/usr/bin/env bash
# cmake --install with --prefix /usr under DESTDIR gives the tree a Debian package takes: the programs
# and sq in usr/bin, the launcher in its folder under usr/libexec, documentation and man pages under
# usr/share, nothing else; with --strip no installed program keeps its symbols. The installed tools
# run from there: the installed vlkd-publish finds the installed launcher and player, the installed
# player its build module.
set -uo pipefail
bin=$1
build=$(cd "$bin/.." && pwd)
source "$OSTRILO_SOURCE_DIR/tests/integration/xvfb_lib.sh"
begin_test --keep-going

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr --strip >"$work/install.log" 2>&1 ||
  { fail "cmake --install: $(tail -5 "$work/install.log")"; finish_test; exit 1; }

programs="ostrilo-player vlkd-build vlkd-dump vlkd-publish vlkd-skybox physics-drop sq"
[ "$(cd "$root" && ls -A)" = usr ] && ok || fail "the tree holds more than usr: $(cd "$root" && ls -A)"
[ "$(cd "$root/usr" && ls -A | tr '\n' ' ')" = "bin libexec share " ] && ok ||
  fail "usr holds $(cd "$root/usr" && ls -A | tr '\n' ' ')"
[ "$(cd "$root/usr/bin" && ls -A | sort | tr '\n' ' ')" = "$(printf '%s\n' $programs | sort | tr '\n' ' ')" ] && ok ||
  fail "usr/bin holds $(ls -A "$root/usr/bin" | tr '\n' ' ')"
[ -x "$root/usr/libexec/ostrilo-player/ostrilo-launcher" ] && ok || fail "no launcher in usr/libexec/ostrilo-player"
if grep -q '^OSTRILO_WATCH:BOOL=ON' "$build/CMakeCache.txt"; then
  [ -f "$root/usr/libexec/ostrilo-player/ostrilo-build.so" ] && ok || fail "no build module in usr/libexec/ostrilo-player"
fi
for doc in README.md scene-description.md scripting.md tutorial.md tutorial/step1.json; do
  [ -f "$root/usr/share/doc/ostrilo-player/$doc" ] || fail "no $doc in usr/share/doc/ostrilo-player"
done
ok
for program in $programs ../libexec/ostrilo-player/ostrilo-launcher; do
  readelf -S "$root/usr/bin/$program" | grep -q '\.symtab' && fail "the installed $program keeps its symbols"
done
ok
# Man pages come from the programs' --help where the build can run them (not under the sanitizers).
if grep -q '^OSTRILO_MAN_PAGES:BOOL=ON' "$build/CMakeCache.txt"; then
  for program in $programs; do
    page=$root/usr/share/man/man1/$program.1
    grep -q "^\.TH ${program^^} \"1\"" "$page" 2>/dev/null || fail "no man page of $program"
  done
  grep -q 'import\\-timeout' "$root/usr/share/man/man1/vlkd-build.1" || fail "the man page lacks the options"
  ok
fi

# The installed programs, run from the tree.
version=$(sed -n 's/^project(ostrilo VERSION \([0-9.]*\).*/\1/p' "$OSTRILO_SOURCE_DIR/CMakeLists.txt")
for tool in vlkd-build vlkd-dump vlkd-publish; do
  [ "$("$root/usr/bin/$tool" --version | cut -d' ' -f1-2)" = "$tool $version" ] || fail "$tool --version"
done
"$root/usr/bin/sq" --version | grep -q "Squirrel" || fail "sq --version"
ok
cat >"$work/doc.json" <<'JSON'
{"settings": {"title": "Installed"}, "scenes": [{"header": {"name": "One"}}]}
JSON
"$root/usr/bin/vlkd-build" "$work/doc.json" "$work/doc.vlkd" || fail "the installed vlkd-build"
# Packed, the program starts with the installed launcher; unpacked, it is the installed player.
if "$root/usr/bin/vlkd-publish" --pack "$work/doc.vlkd" "$work/packed" 2>"$work/stderr"; then
  launcher=$root/usr/libexec/ostrilo-player/ostrilo-launcher
  cmp -s -n "$(stat -c %s "$launcher")" "$launcher" "$work/packed" && ok ||
    fail "the packed program does not start with the installed launcher"
else
  fail "the installed vlkd-publish cannot pack: $(cat "$work/stderr")"
fi
"$root/usr/bin/vlkd-publish" --no-pack "$work/doc.vlkd" "$work/plain" && ok || fail "the installed vlkd-publish"
player=$root/usr/bin/ostrilo-player
cmp -s -n "$(stat -c %s "$player")" "$player" "$work/plain" && ok || fail "the program is not the installed player"
# The installed player finds its build module: it plays a scene description it watches.
if grep -q '^OSTRILO_WATCH:BOOL=ON' "$build/CMakeCache.txt"; then
  start_xvfb
  # Stripped, its leak reports name no function for the suppressions of the display libraries' leaks;
  # the build tree's tests check for leaks.
  [ "${OSTRILO_SANITIZED:-OFF}" = ON ] && export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  capture "$player" --watch "$work/doc.json" -frames:1 -capture-last:"$work/watched.png" 2>"$work/stderr" &&
    [ -s "$work/watched.png" ] && ok || fail "the installed player cannot watch a description: $(cat "$work/stderr")"
fi
finish_test
