#!/usr/bin/env bash
# Sets up, builds and runs every test of the tree through CTest.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
bash "$here/scripts/build.sh" "$build" "$@"
cd "$build"
ctest --output-on-failure -j"${KV_JOBS:-8}" --timeout 600
