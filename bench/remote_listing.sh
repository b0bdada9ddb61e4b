#!/usr/bin/env bash
# Measures `kestro listhbas` over host files of agents that each answer with an added
# delay: host files of several sizes in one hyperfine run, each as a ratio to the host
# file of one agent and to the sum of the delays (what asking the hosts one by one would
# cost).
#
#   bench/remote_listing.sh [BUILD_DIR] [HOST_COUNTS] [LATENCY_MS] [plain|tls]
#
# Defaults: build, "1,50,100,500" hosts, 20 ms, plain. With "tls" every agent requires
# TLS (--require-tls) and the listing host has pinned each agent's certificate, so every
# connection makes a TLS handshake and checks the pin. Agents listen on 127.0.7.1, ports
# 26001 and up. Needs hyperfine and python3.
set -euo pipefail

BUILD=${1:-build}
COUNTS=${2:-1,50,100,500}
LATENCY=${3:-20}
MODE=${4:-plain}
case "$MODE" in
plain) AGENT_ARGS=() ;;
tls) AGENT_ARGS=(--require-tls) ;;
*) echo "mode must be plain or tls" >&2; exit 2 ;;
esac
IFS=, read -r -a SIZES <<<"$COUNTS"
HOSTS=$(printf '%s\n' "${SIZES[@]}" | sort -n | tail -1)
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

# One agent per host; the agents of all sizes are the same processes.
"$MXHOST" create "$WORK/agent" --from remote1 >/dev/null
set_latency "$WORK/agent" "$LATENCY"
for ((i = 0; i < HOSTS; i++)); do
    cp -a "$WORK/agent" "$WORK/agent$i"
    "$AGENT" --host-dir "$WORK/agent$i" --listen "$ADDRESS:$((FIRST_PORT + i))" "${AGENT_ARGS[@]}" \
        2>"$WORK/agent$i.log" &
    PIDS+=($!)
done
# The copies share one key and certificate: one fingerprint pins them all.
PIN=""
if [ "$MODE" = tls ]; then
    for _ in $(seq 100); do
        PIN=$(grep -o 'sha256:[0-9a-f]\{64\}' "$WORK/agent0.log" | head -1 || true)
        [ -n "$PIN" ] && break
        sleep 0.05
    done
    [ -n "$PIN" ] || { echo "the agent announced no certificate fingerprint" >&2; exit 1; }
fi
runs=()
for n in "${SIZES[@]}"; do
    "$MXHOST" create "$WORK/file$n" --from demo >/dev/null
    list="$WORK/file$n/opt/VEZuri/mxmgr/hbahosts.lst"
    : >"$list"
    for ((i = 0; i < n; i++)); do
        host_line $((FIRST_PORT + i)) "bench$i" >>"$list"
        if [ -n "$PIN" ]; then
            echo "$ADDRESS $((FIRST_PORT + i)) $PIN" >>"$WORK/file$n/opt/VEZuri/mxmgr/known_agents"
        fi
    done
    runs+=(-n "$n hosts" "MX_HOST_DIR=$WORK/file$n $KESTRO listhbas")
done
for ((i = 0; i < HOSTS; i++)); do
    until (exec 3<>"/dev/tcp/$ADDRESS/$((FIRST_PORT + i))") 2>/dev/null; do sleep 0.02; done
done

# Every host must be listed: one block per remote port, three ports per host.
for n in "${SIZES[@]}"; do
    blocks=$(MX_HOST_DIR="$WORK/file$n" "$KESTRO" listhbas | grep -c "^IP Address" || true)
    if [ "$blocks" -ne $((3 * n)) ]; then
        echo "listing of $n hosts shows $blocks remote ports, expected $((3 * n))" >&2
        exit 1
    fi
done

hyperfine --warmup 1 --runs 10 --export-json "$WORK/result.json" "${runs[@]}"

# Requests per host: node list, discovery attributes and driver type of its 3 ports, and
# whether it is a CIM host.
python3 - "$WORK/result.json" "$LATENCY" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
latency = int(sys.argv[2])
requests = 1 + 3 * 2 + 1
one = results[0]["mean"]
print()
print(f"{'host file':>12} {'mean':>11} {'/ 1 host':>9} {'/ delays':>9}")
for r in results:
    hosts = int(r["command"].split()[0])
    serial = hosts * requests * latency / 1000.0
    per_delay = f"{r['mean'] / serial:9.3f}" if serial > 0 else f"{'-':>9}"
    print(f"{r['command']:>12} {r['mean'] * 1000:8.1f} ms {r['mean'] / one:9.2f} {per_delay}")
EOF
