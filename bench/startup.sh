#!/usr/bin/env bash
# Start-up cost of kestro as ratios to /bin/true, measured with hyperfine in one run:
# a command that makes no adapter call, a small library call on the demo host, and a
# full report. Usage: bench/startup.sh [build-dir]
set -euo pipefail
build=${1:-build}
kestro="$build/kestro"
[ -x "$kestro" ] || { echo "build kestro first (cmake --build $build)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed (.ci/install-deps)" >&2; exit 1; }
true_bin=$(command -v true)
export MX_HOST_DIR="$build/demohost"
hyperfine -N -i --warmup 50 --runs 1000 --export-json /tmp/kestro-startup.json \
  "$true_bin" \
  "$kestro help listhbas" \
  "$kestro version" \
  "$kestro listhbas local" \
  "$kestro hbaattributes 10:00:00:90:fa:c7:11:20" >/dev/null
python3 - <<'PY' 2>/dev/null || jq -r '.results[] | "\(.command)\t\(.mean*1000) ms"' /tmp/kestro-startup.json
import json
r = json.load(open('/tmp/kestro-startup.json'))['results']
base = r[0]['mean']
for x in r:
    print(f"{x['mean']*1000:7.3f} ms  {x['mean']/base:5.2f}x  {x['command']}")
PY
