#!/usr/bin/env bash
# Installs what is missing, builds Tevra with its tests and runs every test:
# the headless ones directly, the GUI ones each on an X server of its own
# (Xvfb; xvfb-run's display is the fallback) with Mesa's software OpenGL.
# Prints the build and test times at the end.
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
# Every test that fails fails the run; a failed test is run once more alone
# only to say whether it fails alone too, unless it was stopped at its time
# limit (scripts/run-suite.sh).
for list in failed-tests.txt failed-alone-tests.txt flaky-tests.txt timed-out-tests.txt; do
  : >"$build_dir/$list"
done
"$source_dir/scripts/run-suite.sh" "$build_dir" "$jobs" ctest -LE GUI || status=1
unit_done=$(date +%s)
"$source_dir/scripts/run-suite.sh" "$build_dir" "$jobs" \
  xvfb-run -a -s "-screen 0 1920x1080x24" ctest -L GUI --no-tests=ignore || status=1
tested=$(date +%s)

echo
echo "Build time:      $((built - start)) s"
echo "Headless tests:  $((unit_done - built)) s"
echo "GUI tests:       $((tested - unit_done)) s"
echo "Total:           $((tested - start)) s"
if [[ -s "$build_dir/failed-tests.txt" ]]; then
  echo "Failed tests (each fails the run):"
  cat "$build_dir/failed-tests.txt"
fi
if [[ -s "$build_dir/timed-out-tests.txt" ]]; then
  echo "Of these, stopped at their time limit (not run again):"
  cat "$build_dir/timed-out-tests.txt"
fi
if [[ -s "$build_dir/failed-alone-tests.txt" ]]; then
  echo "Of these, failed again when run alone:"
  cat "$build_dir/failed-alone-tests.txt"
fi
if [[ -s "$build_dir/flaky-tests.txt" ]]; then
  echo "Of these, passed when run again alone (the failure needs the full run; it still fails the run):"
  cat "$build_dir/flaky-tests.txt"
fi
exit $status
