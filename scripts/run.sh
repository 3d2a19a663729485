#!/usr/bin/env bash
# Installs what is missing, builds Tevra and starts it with the arguments given.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TEVRA_BUILD_DIR:-$source_dir/build}
"$source_dir/scripts/install-deps.sh"
# The build's progress goes to the error stream (one status line on a
# terminal), so that a first build of many minutes does not look hung.
if [[ ! -f "$build_dir/build.ninja" ]]; then
  echo "Configuring and building Tevra in $build_dir. The first build compiles several hundred files and can take many minutes; the status line shows how far it is (finished/total)." >&2
elif ! ninja -C "$build_dir" -n 2>/dev/null | grep -q "no work to do"; then
  echo "Building what changed since the last build in $build_dir ..." >&2
fi
NINJA_STATUS="[%f/%t %p] " "$source_dir/scripts/build.sh" >&2
echo "Starting $build_dir/bin/Tevra" >&2
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "There is no display. To run the window on a virtual one:" >&2
  echo "  xvfb-run -a -s \"-screen 0 1920x1080x24\" $source_dir/scripts/run.sh $*" >&2
fi
exec "$build_dir/bin/Tevra" "$@"
