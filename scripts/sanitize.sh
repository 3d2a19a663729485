#!/usr/bin/env bash
# Builds the headless tests of the libraries with AddressSanitizer and UndefinedBehaviorSanitizer
# (leak checking on) into their own build folder and runs them. Any sanitizer
# report fails the run. The folder is $TEVRA_SANITIZE_BUILD_DIR, by default
# build-sanitize/ in the source tree; the compiler cache is shared with the
# ordinary build.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TEVRA_SANITIZE_BUILD_DIR:-$source_dir/build-sanitize}
jobs=${TEVRA_JOBS:-$(nproc)}

"$source_dir/scripts/install-deps.sh"

source "$source_dir/scripts/ccache-env.sh"

start=$(date +%s)
# -Og compiles in about half the time of -O1 on the toolkit-heavy files and
# keeps the tests quick; -g1 gives reports their functions and lines without
# full debug information; frame pointers give whole stacks in reports.
flags="-Og -g1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize=vptr"
# A folder configured with other flags is configured again.
if [[ ! -f "$build_dir/build.ninja" ]] || ! grep -qxF "CMAKE_CXX_FLAGS_RELEASE:STRING=$flags" "$build_dir/CMakeCache.txt"; then
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="$flags" -DCMAKE_C_FLAGS_RELEASE="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
fi
# The libraries' headless tests: the two test programs that start the whole
# built program are left out, and with them the window and its dialogs.
cmake --build "$build_dir" -j "$jobs" --target tevra_library_tests
built=$(date +%s)

# Every report ends the test process with a failure; ITK's own reports that
# are not faults of ours are listed, each with its reason, in the files named.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:strict_string_checks=0:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$source_dir/scripts/sanitize/ubsan.supp"
export LSAN_OPTIONS="suppressions=$source_dir/scripts/sanitize/lsan.supp:print_suppressions=0"
status=0
failed_list="$build_dir/failed-tests.txt"
: >"$failed_list"
# A failed list of an earlier run must not be read as this run's; a run
# that fails without naming a test says so in words (a test program that
# cannot list its tests is named by the test that stands for it,
# cmake/TevraHelpers.cmake).
failed_log="$build_dir/Testing/Temporary/LastTestsFailed.log"
rm -f "$failed_log"
(cd "$build_dir" && ctest -LE GUI -E "_NOT_BUILT$" --output-on-failure -j "$jobs" --timeout 1800) || {
  status=1
  sed -n 's/^[0-9]*:\(..*\)$/  \1/p' "$failed_log" >>"$failed_list" 2>/dev/null || true
  if [[ ! -s "$failed_list" ]]; then
    echo "  (no test named: ctest ended with a failure; see its output above)" >>"$failed_list"
  fi
}
tested=$(date +%s)
echo
echo "Sanitizer build: $((built - start)) s"
echo "Sanitizer tests: $((tested - built)) s"
if [[ -s "$failed_list" ]]; then
  echo "Failed under the sanitizers:"
  cat "$failed_list"
fi
exit $status
