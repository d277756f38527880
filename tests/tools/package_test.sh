#!/usr/bin/env bash
# scripts/package builds the Debian package from a clean copy of the committed tree; the package
# holds the installed tree, and vlkd-build runs from a scratch root it is unpacked into.
set -uo pipefail
source "$OSTRILO_SOURCE_DIR/tests/test_lib.sh"
if [ "${OSTRILO_SANITIZED:-OFF}" = ON ]; then
  echo "the package is built and tested once, by the build without sanitizers: skipped"
  exit 77
fi
git -C "$OSTRILO_SOURCE_DIR" rev-parse --verify -q HEAD >/dev/null || { echo "not a git checkout: skipped"; exit 77; }
begin_test --keep-going

# A few jobs: the other tests run beside it.
if ! OSTRILO_PACKAGE_JOBS=${OSTRILO_PACKAGE_JOBS:-4} bash "$OSTRILO_SOURCE_DIR/scripts/package" "$work/out" >"$work/package.log" 2>&1; then
  fail "scripts/package: $(tail -30 "$work/package.log")"
  finish_test
  exit 1
fi
deb=$(ls "$work"/out/ostrilo-player_*.deb)
version=$(sed -n 's/^project(ostrilo VERSION \([0-9.]*\).*/\1/p' "$OSTRILO_SOURCE_DIR/CMakeLists.txt")
[ "$(dpkg-deb -f "$deb" Package)" = ostrilo-player ] && [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] && ok ||
  fail "package $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version), not ostrilo-player $version"
dpkg-deb -f "$deb" Depends | grep -q libirrlicht && ok || fail "no dependencies found: $(dpkg-deb -f "$deb" Depends)"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/ostrilo-player ./usr/bin/vlkd-build ./usr/bin/sq ./usr/libexec/ostrilo-player/ostrilo-launcher \
  ./usr/libexec/ostrilo-player/ostrilo-build.so \
  ./usr/share/man/man1/vlkd-build.1.gz ./usr/share/doc/ostrilo-player/copyright; do
  grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done
ok

dpkg -x "$deb" "$work/root" || fail "unpacking the package"
"$work/root/usr/bin/vlkd-build" --version >"$work/version" 2>&1
[ "$(cut -d' ' -f1-2 "$work/version")" = "vlkd-build $version" ] && ok || fail "vlkd-build --version: $(cat "$work/version")"
finish_test
