#!/usr/bin/env bash
# Checks that the pack step of a build runs again exactly when the web build changes:
#   1. a second ninja run right after a first does no work for the pack target (ninja's own
#      explanation is empty of it, and the packed blob keeps its modification time);
#   2. touching one file of the web build packs again;
#   3. adding a new file packs again, and so does removing it (which also puts things back).
#
#   bench/pack_incremental.sh <build folder> <web build folder> [pack target]
#
# The build folder must be configured with the web build folder as the benchmarks' table
# (-DVANTLE_BENCH_DIST=...). Prints "RESULT pack_incremental: ok" or names what failed and
# exits 1. Each re-pack compresses the whole folder anew, so this takes a few pack times.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <build folder> <web build folder> [pack target]" >&2
  exit 2
fi
build=$1
dist=$(cd "$2" && pwd)
target=${3:-vantle_bench_assets}
blob=$(find "$build" -path "*/$target/assets_blob.bin" -print -quit)
[ -n "$blob" ] || { ninja -C "$build" "$target" >/dev/null; blob=$(find "$build" -path "*/$target/assets_blob.bin" -print -quit); }
[ -n "$blob" ] || { echo "pack_incremental: no packed blob of $target under $build" >&2; exit 2; }

failed=0
mtime() { stat -c %Y.%y "$blob"; }
fail() { echo "  FAILED: $*"; failed=1; }

# Whether ninja would run the pack command, from its dry run and its explanation.
would_pack() {
  local out
  out=$(ninja -C "$build" -n -d explain "$target" 2>&1)
  if grep -q 'Packing web assets' <<<"$out"; then
    grep 'explain' <<<"$out" | grep -m 3 -E 'assets_(index|blob)|dirty|mtime' | sed 's/^/    /' || true
    return 0
  fi
  return 1
}

build_target() {
  if ! ninja -C "$build" "$target" >"$build/pack_incremental.log" 2>&1; then
    cat "$build/pack_incremental.log" >&2
    echo "pack_incremental: the build failed" >&2
    exit 1
  fi
}

# Builds the target; succeeds when the blob was written anew.
packs() {
  local before after
  before=$(mtime)
  sleep 1.1 # a new modification time must differ even on coarse clocks
  build_target
  after=$(mtime)
  [ "$before" != "$after" ]
}

echo "== pack step: up to date after one build"
build_target
if would_pack; then fail "right after a build, ninja would pack again"; fi
if packs; then fail "a second build packed again"; else echo "  second build: nothing to do for the pack step"; fi

victim=$(cd "$dist" && find . -type f -name '*.css' -print -quit)
[ -n "$victim" ] || victim=$(cd "$dist" && find . -type f -print -quit)
echo "== touching ${victim#./}"
touch "$dist/$victim"
if would_pack; then echo "  ninja would pack again"; else fail "ninja sees no reason to pack after a touch"; fi
if packs; then echo "  packed again"; else fail "touching a file did not pack again"; fi
if packs; then fail "the build after that packed once more"; fi

extra="$dist/pack-incremental-probe.txt"
echo "== adding ${extra#"$dist"/}"
echo "probe" >"$extra"
trap 'rm -f "$extra"' EXIT
if would_pack; then echo "  ninja would pack again"; else fail "ninja sees no reason to pack after a new file"; fi
if packs; then echo "  packed again"; else fail "adding a file did not pack again"; fi

echo "== removing it again"
rm -f "$extra"
if packs; then echo "  packed again"; else fail "removing a file did not pack again"; fi
if packs; then fail "the build after that packed once more"; fi

if [ "$failed" -eq 0 ]; then
  echo "RESULT pack_incremental: ok (no work when nothing changed; packs again after a touch, an added and a removed file)"
else
  echo "RESULT pack_incremental: FAILED"
  exit 1
fi
