#!/usr/bin/env bash
# Installs the dependencies, configures once and builds the whole tree, or
# only the targets KV_TARGETS names (for example "kvprograms").
# Usage: [KV_JOBS=n] [KV_TARGETS=...] scripts/build.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
bash "$here/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
elif [ -n "${KV_TARGETS:-}" ]; then
  # A target added since the last configure is unknown to the build files
  # until cmake runs again (a whole build runs it by itself).
  cmake "$build" >/dev/null
fi
# shellcheck disable=SC2086  # a list of target names
cmake --build "$build" -j"${KV_JOBS:-8}" ${KV_TARGETS:+--target $KV_TARGETS}
