#!/usr/bin/env bash
# Runs one part of the test suite and records its failures:
#   run-suite.sh BUILD_DIR JOBS RUNNER...   (RUNNER: ctest and its filters,
#   possibly behind a wrapper such as xvfb-run)
# Every test that fails in the run fails it (exit 1) and is appended to
# BUILD_DIR/failed-tests.txt. Each failed test is then run once more on its
# own, only to say whether the failure reproduces alone
# (failed-alone-tests.txt) or needs the full run's company: load, timing,
# another test (flaky-tests.txt). The second run never changes the status.
# A test stopped at its time limit is not run again (it would only hang as
# long once more); it is listed in timed-out-tests.txt. A test program that
# could not list its tests fails as the one test
# <program>_COULD_NOT_LIST_ITS_TESTS (cmake/TevraHelpers.cmake). A run that
# fails without naming a test says so in words, never with an empty line.
set -uo pipefail
build_dir=$1
jobs=$2
shift 2

failed_log="$build_dir/Testing/Temporary/LastTestsFailed.log"
output=$(mktemp "${TMPDIR:-/tmp}/tevra-suite.XXXXXX")
trap 'rm -f "$output"' EXIT

# The names of the tests that failed in the last run, one per line, indented.
failed_names() {
  sed -n 's/^[0-9]*:\(..*\)$/  \1/p' "$failed_log" 2>/dev/null || true
}

# The names of the tests that CTest stopped at their time limit, as
# failed_names prints them.
timed_out_names() {
  sed -n 's/^ *[0-9]*\/[0-9]* *Test *#[0-9]*: \([^ ]*\) \.*\*\*\*Timeout.*$/  \1/p' "$output" | sort -u
}

# The names of the first list that are not in the second.
without() {
  if [[ -z "$2" ]]; then
    printf '%s\n' "$1"
  else
    grep -vxF -f <(printf '%s\n' "$2") <<<"$1" || true
  fi
}

# A failed list of an earlier run must not be read as this run's.
rm -f "$failed_log"
if (cd "$build_dir" && "$@" --output-on-failure -j "$jobs" --timeout 900) 2>&1 | tee "$output"; then
  exit 0
fi
first=$(failed_names)
if [[ -z "$first" ]]; then
  # CTest failed before or besides any test: say how, in its own words.
  reason=$(grep -m1 -iE 'error|no tests were found' "$output" | sed 's/^[[:space:]]*//')
  echo "  (no test named: ctest ended with a failure: ${reason:-see the output above})" >>"$build_dir/failed-tests.txt"
  exit 1
fi
echo "$first" >>"$build_dir/failed-tests.txt"
timed_out=$(timed_out_names)
if [[ -n "$timed_out" ]]; then
  echo "$timed_out" >>"$build_dir/timed-out-tests.txt"
fi
rerun=$(without "$first" "$timed_out")
if [[ -z "$rerun" ]]; then
  exit 1
fi
# Again alone: every failed test but those that timed out, each by its
# exact name (ctest reads -R as a regular expression: the characters that
# have a meaning there stand in brackets).
pattern=$(printf '%s\n' "$rerun" | sed 's/^  //; s/[().*+?$|]/[&]/g' | paste -sd'|')
again=""
rm -f "$failed_log"
if ! (cd "$build_dir" && "$@" --output-on-failure -R "^($pattern)\$" -j 1 --timeout 900); then
  again=$(failed_names)
  if [[ -n "$again" ]]; then
    echo "$again" >>"$build_dir/failed-alone-tests.txt"
  fi
fi
without "$rerun" "$again" | sed '/^$/d' >>"$build_dir/flaky-tests.txt"
exit 1
