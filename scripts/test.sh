#!/usr/bin/env bash
# Installs what is missing, builds Tevra with its tests and runs every test:
# the headless ones directly, the GUI ones under Xvfb with Mesa's software
# OpenGL. Prints the build and test times at the end.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TEVRA_BUILD_DIR:-$source_dir/build}
jobs=${TEVRA_JOBS:-$(nproc)}

"$source_dir/scripts/install-deps.sh"

start=$(date +%s)
"$source_dir/scripts/build.sh"
built=$(date +%s)

export LIBGL_ALWAYS_SOFTWARE=1
export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_QPA_PLATFORM=xcb
status=0
# The names of failed tests, gathered from both runs and printed last.
failed_list="$build_dir/failed-tests.txt"
: >"$failed_list"
note_failures() {
  sed 's/^[0-9]*:/  /' "$build_dir/Testing/Temporary/LastTestsFailed.log" >>"$failed_list" 2>/dev/null || true
}
(cd "$build_dir" && ctest -LE GUI --output-on-failure -j "$jobs" --timeout 900) || { status=1; note_failures; }
unit_done=$(date +%s)
(cd "$build_dir" && xvfb-run -a -s "-screen 0 1920x1080x24" \
   ctest -L GUI --output-on-failure -j "$jobs" --timeout 900 --no-tests=ignore) || { status=1; note_failures; }
tested=$(date +%s)

echo
echo "Build time:      $((built - start)) s"
echo "Headless tests:  $((unit_done - built)) s"
echo "GUI tests:       $((tested - unit_done)) s"
echo "Total:           $((tested - start)) s"
if [[ -s "$failed_list" ]]; then
  echo "Failed tests:"
  cat "$failed_list"
fi
exit $status
