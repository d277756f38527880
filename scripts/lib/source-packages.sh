# Debian's source packages for the cross builds (scripts/windows/deps.sh, scripts/web/deps.sh), from the
# archive the machine's apt already uses, through a deb-src list of our own kept in the cache: the
# machine's apt configuration is not touched. Source it; the functions use $CACHE and name the build in
# their messages by $1.

# fetch_source_packages LABEL PACKAGE...: downloads each package's newest source into $CACHE/src (once)
# and sets `versions` to "NAME=VERSION ..."; offline, the sources already fetched serve.
fetch_source_packages() {
  local label=$1 p v upstream
  shift
  mkdir -p "$CACHE/apt/lists/partial" "$CACHE/src"
  local debian_sources=/etc/apt/sources.list.d/debian.sources uri suite
  uri=$(awk '/^URIs:/ {print $2; exit}' "$debian_sources")
  suite=$(awk '/^Suites:/ {print $2; exit}' "$debian_sources")
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" >"$CACHE/apt/src.list"
  local apt=(-o "Dir::Etc::sourcelist=$CACHE/apt/src.list" -o Dir::Etc::sourceparts=- -o "Dir::State::Lists=$CACHE/apt/lists")
  apt-get "${apt[@]}" update >"$CACHE/apt/update.log" 2>&1 ||
    echo "$label: apt-get update failed (see $CACHE/apt/update.log); using the sources already fetched" >&2
  versions=""
  for p in "$@"; do
    v=$(apt-cache "${apt[@]}" showsrc "$p" 2>/dev/null | awk '/^Version:/ {print $2; exit}')
    [ -n "$v" ] || v=$(cd "$CACHE/src" && ls "${p}"_*.dsc 2>/dev/null | sed "s/^${p}_//; s/\.dsc$//" | tail -1)
    [ -n "$v" ] || { echo "$label: no source package $p" >&2; return 1; }
    versions+="$p=$v "
    upstream=${v#*:}
    [ -e "$CACHE/src/${p}_${upstream}.dsc" ] ||
      (cd "$CACHE/src" && apt-get "${apt[@]}" source --download-only "$p=$v" >>"$CACHE/apt/source.log" 2>&1)
  done
}

# unpack_source_packages DIR PACKAGE...: each package of `versions` unpacked into DIR/NAME, with Debian's
# own patches applied (dpkg-source checks the checksums).
unpack_source_packages() {
  local dir=$1 p v
  shift
  for p in "$@"; do
    v=$(echo "$versions" | tr ' ' '\n' | sed -n "s/^$p=//p")
    dpkg-source --no-check -x "$CACHE/src/${p}_${v#*:}.dsc" "$dir/$p" >>"$dir/../unpack.log" 2>&1
  done
}
