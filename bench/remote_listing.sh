#!/usr/bin/env bash
# Measures `kestro listhbas` over a host file of many agents that each answer with an
# added delay, against the same listing of one agent and against the sum of the delays
# (what asking the hosts one by one would cost).
#
#   bench/remote_listing.sh [BUILD_DIR] [HOSTS] [LATENCY_MS]
#
# Defaults: build, 50 hosts, 20 ms. Agents listen on 127.0.7.1, ports 26001 and up.
# Needs hyperfine and python3.
set -euo pipefail

BUILD=${1:-build}
HOSTS=${2:-50}
LATENCY=${3:-20}
ADDRESS=127.0.7.1
FIRST_PORT=26001
KESTRO=$(realpath "$BUILD/kestro")
MXHOST=$(realpath "$BUILD/mxhost")
AGENT=$(realpath "$BUILD/mxagentd")

WORK=$(mktemp -d /tmp/kestro-bench-XXXXXX)
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

set_latency() {  # host dir, milliseconds
    python3 - "$1/opt/VEZuri/mxmgr/host.json" "$2" <<'EOF'
import json, sys
path, ms = sys.argv[1], int(sys.argv[2])
facts = json.load(open(path))
facts["agent"] = {"latencyMs": ms}
json.dump(facts, open(path, "w"), indent=2)
EOF
}

host_line() {  # port, name
    printf '%-48s# %s\n' "$ADDRESS:$1" "$2"
}

"$MXHOST" create "$WORK/one" --from demo >/dev/null
"$MXHOST" create "$WORK/many" --from demo >/dev/null
for ((i = 0; i < HOSTS; i++)); do
    port=$((FIRST_PORT + i))
    "$MXHOST" create "$WORK/agent$i" --from remote1 >/dev/null
    set_latency "$WORK/agent$i" "$LATENCY"
    "$AGENT" --host-dir "$WORK/agent$i" --listen "$ADDRESS:$port" 2>/dev/null &
    PIDS+=($!)
    host_line "$port" "bench$i" >>"$WORK/many/opt/VEZuri/mxmgr/hbahosts.lst"
done
host_line "$FIRST_PORT" bench0 >"$WORK/one/opt/VEZuri/mxmgr/hbahosts.lst"
for ((i = 0; i < HOSTS; i++)); do
    until (exec 3<>"/dev/tcp/$ADDRESS/$((FIRST_PORT + i))") 2>/dev/null; do sleep 0.02; done
done

# Every host must be listed: one block per remote port, three ports per host.
blocks=$(MX_HOST_DIR="$WORK/many" "$KESTRO" listhbas | grep -c "^IP Address")
if [ "$blocks" -ne $((3 * HOSTS)) ]; then
    echo "listing shows $blocks remote ports, expected $((3 * HOSTS))" >&2
    exit 1
fi

hyperfine --warmup 1 --runs 10 --export-json "$WORK/result.json" \
    -n "1 host" "MX_HOST_DIR=$WORK/one $KESTRO listhbas" \
    -n "$HOSTS hosts" "MX_HOST_DIR=$WORK/many $KESTRO listhbas"

# Requests per host: node list, discovery attributes and driver type of its 3 ports, and
# whether it is a CIM host.
python3 - "$WORK/result.json" "$HOSTS" "$LATENCY" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
hosts, latency = int(sys.argv[2]), int(sys.argv[3])
one, many = results[0]["mean"], results[1]["mean"]
requests = 1 + 3 * 2 + 1
serial = hosts * requests * latency / 1000.0
print()
print(f"one host:            {one * 1000:8.1f} ms")
print(f"{hosts} hosts:            {many * 1000:8.1f} ms")
print(f"sum of the delays:   {serial * 1000:8.1f} ms  ({hosts} hosts x {requests} requests x {latency} ms)")
print(f"{hosts} hosts / 1 host:   {many / one:8.2f}")
print(f"{hosts} hosts / delays:   {many / serial:8.3f}")
EOF
