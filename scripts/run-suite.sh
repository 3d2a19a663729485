#!/usr/bin/env bash
# Runs one part of the test suite and records its failures:
#   run-suite.sh BUILD_DIR JOBS RUNNER...   (RUNNER: ctest and its filters,
#   possibly behind a wrapper such as xvfb-run)
# Every test that fails in the run fails it (exit 1) and is appended to
# BUILD_DIR/failed-tests.txt. Each failed test is then run once more on its
# own, only to say whether the failure reproduces alone
# (failed-alone-tests.txt) or needs the full run's company: load, timing,
# another test (flaky-tests.txt). The second run never changes the status.
set -uo pipefail
build_dir=$1
jobs=$2
shift 2

failed_names() {
  sed 's/^[0-9]*:/  /' "$build_dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true
}

if (cd "$build_dir" && "$@" --output-on-failure -j "$jobs" --timeout 900); then
  exit 0
fi
first=$(failed_names)
echo "$first" >>"$build_dir/failed-tests.txt"
again=""
if ! (cd "$build_dir" && "$@" --output-on-failure --rerun-failed -j 1 --timeout 900); then
  again=$(failed_names)
  echo "$again" >>"$build_dir/failed-alone-tests.txt"
fi
if [[ -z "$again" ]]; then
  echo "$first" >>"$build_dir/flaky-tests.txt"
else
  grep -vxF -f <(echo "$again") <<<"$first" >>"$build_dir/flaky-tests.txt" || true
fi
exit 1
