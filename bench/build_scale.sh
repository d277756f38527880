#!/usr/bin/env bash
# How vlkd-build's time and memory grow with the description, against baselines built in the same run:
#  - meshes: 1,000 and 10,000 nodes naming one OBJ file (imported), and 10,000 nodes naming the
#    mesh record vlkd-dump extracts from it (read, never imported). The import of one file should
#    happen once a build: 10,000 nodes at most 12x the time of 1,000, and within 2x of the record's.
#  - large documents: a document of 100,000 nodes (about 40 MB), dumped with vlkd-dump and built again
#    from its description: peak memory per document byte (target: at most 4), and the dump's time
#    against two plain copies measured in the same run: cp of the document, and reading the document
#    and writing as many bytes as its description holds (dd, 1 MB blocks, through the program's own
#    memory as vlkd-dump does); the description is about 8 times the document (target: within 3x of
#    the copy of the same bytes).
#
#  - distinct imports: 1,000 nodes naming 1,000 distinct OBJ files (copies of one), each imported
#    once, against the same nodes naming one of them (one import): what an import of a file costs.
#
#   bench/build_scale.sh BIN_DIR [RUNS] [LARGE_NODES]   (RUNS: 3, median; LARGE_NODES: 100000, 0 for none)
#
# With BASELINE_BIN=DIR (another build's bin folder, say main's before a change), the builds are also
# timed with that build's vlkd-build in the same run, and the ratios of this build to it printed.
# Needs GNU time.
set -euo pipefail
bin=$(cd "$1" && pwd)
runs=${2:-3}
large=${3:-100000}
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../tests/tools/data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data/cube.obj" "$data/cube.mtl" "$data/red.png" "$data/blue.png" "$work/"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# A description of $1 mesh nodes, each naming the mesh file $2.
describe() {
  awk -v n="$1" -v mesh="$2" 'BEGIN {
    printf "{\"scenes\": [{\"header\": {\"name\": \"Many\"}, \"sceneGraph\": {\"root\": {\"children\": [\n"
    for (i = 0; i < n; ++i)
      printf "%s{\"type\": \"vmsh\", \"id\": %d, \"name\": \"n%d\", \"position\": [%d, 0, %d], \"payload\": {\"mesh\": {\"mesh\": {\"file\": \"%s\"}}}}\n", (i ? "," : ""), i, i, i % 100, int(i / 100), mesh
    printf "]}}}]}\n"
  }' >"$3"
}

# Median wall seconds and peak kilobytes of RUNS runs of a command: prints "seconds kilobytes".
measure() {
  : >"$work/times"
  : >"$work/peaks"
  for _ in $(seq 1 "$runs"); do
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null
    end=$(date +%s%N)
    awk -v ns="$((end - start))" 'BEGIN { printf "%.4f\n", ns / 1e9 }' >>"$work/times"
    cat "$work/time" >>"$work/peaks"
  done
  echo "$(median <"$work/times") $(median <"$work/peaks")"
}

# The record vlkd-dump extracts of the mesh file $1, copied to $2.
record_of() {
  describe 1 "$1" "$work/one.json"
  "$bin/vlkd-build" "$work/one.json" "$work/one.vlkd"
  rm -rf "$work/parts"
  "$bin/vlkd-dump" --extract "$work/parts" -o "$work/parts/one.json" "$work/one.vlkd"
  cp "$work/parts/$(cd "$work/parts" && find meshes -name '*.vlkmesh' | head -n 1)" "$work/$2"
}
record_of cube.obj cube.vlkmesh
# A square of two triangles, textured: with it 100,000 nodes make a document of about 60 MB.
printf 'mtllib cube.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl crate\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n' >"$work/square.obj"
record_of square.obj square.vlkmesh

# Like describe, each node naming a file of its own: copies/m<N>.obj.
describe_distinct() {
  awk -v n="$1" 'BEGIN {
    printf "{\"scenes\": [{\"header\": {\"name\": \"Many\"}, \"sceneGraph\": {\"root\": {\"children\": [\n"
    for (i = 0; i < n; ++i)
      printf "%s{\"type\": \"vmsh\", \"id\": %d, \"name\": \"n%d\", \"position\": [%d, 0, %d], \"payload\": {\"mesh\": {\"mesh\": {\"file\": \"copies/m%d.obj\"}}}}\n", (i ? "," : ""), i, i, i % 100, int(i / 100), i
    printf "]}}}]}\n"
  }' >"$2"
}
mkdir -p "$work/copies"
cp "$work/cube.mtl" "$work/red.png" "$work/blue.png" "$work/copies/"
for i in $(seq 0 999); do cp "$work/cube.obj" "$work/copies/m$i.obj"; done
describe_distinct 1000 "$work/distinct-1000.json"
describe 1000 copies/m0.obj "$work/same-1000.json"
read -r distinct _ < <(measure "$bin/vlkd-build" "$work/distinct-1000.json" "$work/out.vlkd")
read -r same _ < <(measure "$bin/vlkd-build" "$work/same-1000.json" "$work/out.vlkd")
echo "vlkd-build, 1,000 nodes (median of $runs): naming 1,000 distinct OBJ files ${distinct} s; naming one ${same} s"
awk -v d="$distinct" -v s="$same" \
  'BEGIN { printf "  1,000 distinct imports / one import: %.2fx; %.3f ms for each further import\n", d / s, (d - s) * 1000 / 999 }'
if [ -n "${BASELINE_BIN:-}" ]; then
  base=$(cd "$BASELINE_BIN" && pwd)
  read -r baseDistinct _ < <(measure "$base/vlkd-build" "$work/distinct-1000.json" "$work/out-base.vlkd")
  cmp -s "$work/out.vlkd" "$work/out-base.vlkd" || echo "  note: the baseline's document differs"
  awk -v d="$distinct" -v b="$baseDistinct" \
    'BEGIN { printf "  baseline %s: 1,000 distinct OBJ files %.4f s; this build / baseline %.2fx\n", "'"$base"'", b, d / b }'
fi

describe 1000 cube.obj "$work/obj-1000.json"
describe 10000 cube.obj "$work/obj-10000.json"
describe 10000 cube.vlkmesh "$work/record-10000.json"
read -r obj1k _ < <(measure "$bin/vlkd-build" "$work/obj-1000.json" "$work/out.vlkd")
read -r obj10k _ < <(measure "$bin/vlkd-build" "$work/obj-10000.json" "$work/out.vlkd")
read -r rec10k _ < <(measure "$bin/vlkd-build" "$work/record-10000.json" "$work/out.vlkd")
echo "vlkd-build, nodes naming one mesh (median of $runs):"
echo "  1,000 naming cube.obj ${obj1k} s; 10,000 naming cube.obj ${obj10k} s; 10,000 naming its record ${rec10k} s"
awk -v a="$obj1k" -v b="$obj10k" -v r="$rec10k" 'BEGIN {
  printf "  10,000 / 1,000 OBJ nodes: %.1fx (target: at most 12)\n", b / a
  printf "  10,000 OBJ nodes / 10,000 record nodes: %.2fx (target: at most 2)\n", b / r }'

[ "$large" -gt 0 ] || exit 0
# The large document: the square's record under every node.
describe "$large" square.vlkmesh "$work/large.json"
"$bin/vlkd-build" "$work/large.json" "$work/large.vlkd"
bytes=$(stat -c %s "$work/large.vlkd")
read -r copy _ < <(measure cp "$work/large.vlkd" "$work/copy.vlkd")
read -r dump dumpkb < <(measure "$bin/vlkd-dump" -o "$work/large-dump.json" "$work/large.vlkd")
# Reads the document and writes as many bytes as the description holds.
read -r samecopy _ < <(measure bash -c 'dd if="$1" of=/dev/null bs=1M 2>/dev/null && dd if="$2" of="$3" bs=1M 2>/dev/null' \
  _ "$work/large.vlkd" "$work/large-dump.json" "$work/copy.json")
"$bin/vlkd-dump" --extract "$work/large-parts" -o "$work/large-parts/large.json" "$work/large.vlkd"
read -r build buildkb < <(measure "$bin/vlkd-build" "$work/large-parts/large.json" "$work/rebuilt.vlkd")
cmp -s "$work/large.vlkd" "$work/rebuilt.vlkd" || echo "  note: the rebuilt document differs from the first build"
if [ -n "${BASELINE_BIN:-}" ]; then
  read -r baseBuild baseBuildkb < <(measure "$base/vlkd-build" "$work/large-parts/large.json" "$work/rebuilt-base.vlkd")
  cmp -s "$work/rebuilt.vlkd" "$work/rebuilt-base.vlkd" || echo "  note: the baseline's rebuilt document differs"
fi
echo "a document of $large nodes, $bytes bytes (description $(stat -c %s "$work/large-dump.json") bytes):"
awk -v n="$bytes" -v c="$copy" -v s="$samecopy" -v d="$dump" -v dk="$dumpkb" -v b="$build" -v bk="$buildkb" 'BEGIN {
  printf "  cp of the document %.3f s; reading it and writing as many bytes as its description %.3f s\n", c, s
  printf "  vlkd-dump %.2f s = %.1fx the copy of the same bytes (target: within 3x), %.1fx the cp\n", d, (s > 0 ? d / s : 0), (c > 0 ? d / c : 0)
  printf "  vlkd-dump peak %d KB = %.1f bytes per document byte (target: at most 4)\n", dk, dk * 1024 / n
  printf "  vlkd-build of its description %.2f s, peak %d KB = %.1f bytes per document byte (target: at most 4)\n", b, bk, bk * 1024 / n }'
if [ -n "${BASELINE_BIN:-}" ]; then
  awk -v n="$bytes" -v b="$build" -v bk="$buildkb" -v o="$baseBuild" -v ok="$baseBuildkb" 'BEGIN {
    printf "  baseline vlkd-build of the description %.2f s, peak %d KB = %.1f bytes per document byte\n", o, ok, ok * 1024 / n
    printf "  this build / baseline: time %.2fx, peak memory %.2fx\n", b / o, bk / ok }'
fi
