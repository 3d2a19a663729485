#!/usr/bin/env bash
# Configures and builds Tevra into $TEVRA_BUILD_DIR (default: build/ in the
# source tree) with Ninja, ccache and every core.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TEVRA_BUILD_DIR:-$source_dir/build}

# The compiler cache lives outside the clone, and a fresh clone in another
# folder still hits it.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tevra-ccache}
export CCACHE_BASEDIR=$source_dir
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
mkdir -p "$CCACHE_DIR"

jobs=${TEVRA_JOBS:-$(nproc)}
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
elif [[ $# -gt 0 ]]; then
  cmake "$build_dir" "$@" >/dev/null
fi
cmake --build "$build_dir" -j "$jobs"
