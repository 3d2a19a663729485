#!/usr/bin/env bash
# Installs what is missing, builds Tevra and starts it with the arguments given.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TEVRA_BUILD_DIR:-$source_dir/build}
"$source_dir/scripts/install-deps.sh"
"$source_dir/scripts/build.sh" >/dev/null
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "There is no display. To run the window on a virtual one:" >&2
  echo "  xvfb-run -a -s \"-screen 0 1920x1080x24\" $source_dir/scripts/run.sh $*" >&2
fi
exec "$build_dir/bin/Tevra" "$@"
