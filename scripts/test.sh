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
# A failed test is run once more on its own, one at a time: a test that
# failed only while hundreds of others shared the machine is named as such
# at the end, and only a test that fails again fails the run.
failed_list="$build_dir/failed-tests.txt"
flaky_list="$build_dir/flaky-tests.txt"
: >"$failed_list"
: >"$flaky_list"
failed_names() {
  sed 's/^[0-9]*:/  /' "$build_dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true
}
run_suite() { # run_suite <ctest runner...>
  if (cd "$build_dir" && "$@" --output-on-failure -j "$jobs" --timeout 900); then
    return 0
  fi
  local first again=""
  first=$(failed_names)
  if ! (cd "$build_dir" && "$@" --output-on-failure --rerun-failed -j 1 --timeout 900); then
    again=$(failed_names)
    echo "$again" >>"$failed_list"
    status=1
  fi
  if [[ -z "$again" ]]; then
    echo "$first" >>"$flaky_list"
  else
    grep -vxF -f <(echo "$again") <<<"$first" >>"$flaky_list" || true
  fi
}
run_suite ctest -LE GUI
unit_done=$(date +%s)
run_suite xvfb-run -a -s "-screen 0 1920x1080x24" ctest -L GUI --no-tests=ignore
tested=$(date +%s)

echo
echo "Build time:      $((built - start)) s"
echo "Headless tests:  $((unit_done - built)) s"
echo "GUI tests:       $((tested - unit_done)) s"
echo "Total:           $((tested - start)) s"
if [[ -s "$flaky_list" ]]; then
  echo "Failed in the full run, passed when run again alone:"
  cat "$flaky_list"
fi
if [[ -s "$failed_list" ]]; then
  echo "Failed tests:"
  cat "$failed_list"
fi
exit $status
