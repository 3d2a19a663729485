#!/usr/bin/env bash
# Configures and builds Tevra into $TEVRA_BUILD_DIR (default: build/ in the
# source tree) with Ninja, ccache and every core.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TEVRA_BUILD_DIR:-$source_dir/build}

source "$source_dir/scripts/ccache-env.sh"

jobs=${TEVRA_JOBS:-$(nproc)}
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
elif [[ $# -gt 0 ]]; then
  cmake "$build_dir" "$@" >/dev/null
fi
cmake --build "$build_dir" -j "$jobs"
