#!/bin/sh
# A load to measure the benchmarks under, the same each time, until it is
# stopped (kill its process group, or Ctrl-C):
#
#   bench/machine_load.sh BUSY_LOOPS DISK_WRITERS [CORES]
#
# BUSY_LOOPS shell loops that never sleep, on the CORES given (a taskset
# list such as 0-3) or wherever the scheduler puts them; DISK_WRITERS loops
# that each write 32 MB to a file in a private folder under /tmp and flush
# it to the disk (dd with conv=fsync), as test suites and builds that write
# a lot do. Start it from the shell the benchmark runs in, without setsid: a
# load in a session of its own is a group of its own for the scheduler
# (autogroup) and takes far less from the benchmark than its count says.
set -eu
loops=${1:?how many busy loops}
writers=${2:?how many disk writers}
cores=${3:-}
folder=$(mktemp -d /tmp/tevra-load-XXXXXX)
trap 'trap - TERM INT; rm -rf "$folder"; kill 0' TERM INT
i=0
while [ "$i" -lt "$loops" ]; do
  if [ -n "$cores" ]; then
    taskset -c "$cores" sh -c 'while :; do :; done' &
  else
    sh -c 'while :; do :; done' &
  fi
  i=$((i + 1))
done
i=0
while [ "$i" -lt "$writers" ]; do
  sh -c 'while :; do dd if=/dev/zero of="$1" bs=1M count=32 conv=fsync status=none; done' writer "$folder/$i" &
  i=$((i + 1))
done
wait
