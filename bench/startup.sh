#!/usr/bin/env bash
# Start-up cost of kestro as ratios to /bin/true, measured with hyperfine in one run:
# help (no library call), a built command that makes no adapter call (the
# shell with no input: start-up, dispatch, the handler's start and end), a small
# library call on the demo host, and a full report. Standard input is empty.
# Usage: bench/startup.sh [build-dir]
set -euo pipefail
build=${1:-build}
kestro="$build/kestro"
[ -x "$kestro" ] || { echo "build kestro first (cmake --build $build)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed (.ci/install-deps)" >&2; exit 1; }
true_bin=$(command -v true)
export MX_HOST_DIR="$build/demohost"
hyperfine -N -i --warmup 50 --runs 1000 --export-csv /tmp/kestro-startup.csv \
  "$true_bin" \
  "$kestro help listhbas" \
  "$kestro shell" \
  "$kestro listhbas local" \
  "$kestro hbaattributes 10:00:00:90:fa:c7:11:20" </dev/null >/dev/null
# Columns: command,mean,stddev,median,user,system,min,max (seconds).
awk -F, 'NR == 2 { base = $2 } NR > 1 { printf "%7.3f ms  %5.2fx  %s\n", $2 * 1000, $2 / base, $1 }' /tmp/kestro-startup.csv
