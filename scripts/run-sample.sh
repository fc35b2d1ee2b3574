#!/usr/bin/env bash
# Sets up, builds the programs (not the tests and benchmarks) and runs the
# main job on the bundled sample: batch mode, an image and a preset in, the
# processed image out.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
KV_TARGETS=kvprograms bash "$here/scripts/build.sh" "$build"
editor="$build/bin/veltoambrel5"
out="$build/sample-out"
mkdir -p "$out"
# Batch mode writes over its input, so it works on a copy.
cp "$here/share/samples/sample.tif" "$out/sample.tif"
"$editor" -i "$out/sample.tif" "$here/share/Ambrel 5/Presets/Sample/Sample.vpp"
echo "Processed image: $out/sample.tif (original: share/samples/sample.tif)"
