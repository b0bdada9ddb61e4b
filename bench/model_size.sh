#!/usr/bin/env bash
# What a command costs as the host grows: hosts of 6 (the demo host), 64, 512 and 4096
# ports (bench/genhost.py), and on each `listhbas`, `hbaattributes`, `portstatistics`,
# `getdriverparams` and a changing command (`setdriverparam`) addressed to a port of the
# last adapter. Instructions are counted with callgrind (stable where times are not;
# the dynamic loader included), resident memory with /usr/bin/time, and each is shown
# as a ratio to the 6-port host.
#
#   bench/model_size.sh [BUILD_DIR] [PORTS...]
#
# Needs valgrind, python3 and /usr/bin/time.
set -euo pipefail

BUILD=${1:-build}
shift || true
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(6 64 512 4096)
HERE=$(dirname "$(realpath "$0")")
KESTRO=$(realpath "$BUILD/kestro")
MXHOST=$(realpath "$BUILD/mxhost")
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

WORK=$(mktemp -d /tmp/kestro-size-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

instructions() {  # host dir, arguments...
    local host=$1
    shift
    MX_HOST_DIR=$host valgrind --tool=callgrind --callgrind-out-file=/dev/null "$KESTRO" "$@" \
        2>&1 >/dev/null </dev/null | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}

resident_kb() {  # host dir, arguments...
    local host=$1
    shift
    MX_HOST_DIR=$host /usr/bin/time -f %M "$KESTRO" "$@" 2>&1 >/dev/null </dev/null | tail -1
}

printf '%-6s %-16s %14s %7s %10s %10s %6s\n' ports command instructions ratio "RSS KB" "files KB" "RSS/f"
declare -A base
for ports in "${SIZES[@]}"; do
    host="$WORK/host$ports"
    python3 "$HERE/genhost.py" "$ports" "$WORK/template$ports" >/dev/null
    "$MXHOST" create "$host" --from "$WORK/template$ports" >/dev/null
    model="$host/opt/VEZuri/mxmgr/model"
    # The first WWPN of the last adapter that has one.
    read -r wwpn adapter_file < <(python3 - "$model/index.json" <<'EOF'
import json, sys
index = json.load(open(sys.argv[1]))
for entry in reversed(index["adapters"]):
    wwpns = [p for p in entry["ports"] if ":" in p and "/" not in p]
    if wwpns:
        print(wwpns[0].split()[0], entry["file"])
        break
EOF
)
    all_kb=$(du -sk --apparent-size "$model" | cut -f1)
    one_kb=$(( ($(stat -c %s "$model/index.json" "$model/$adapter_file" "$model"/host.*.json | paste -sd+ | bc) + 1023) / 1024 ))
    commands=(
        "listhbas|listhbas"
        "hbaattributes|hbaattributes $wwpn"
        "portstatistics|portstatistics $wwpn"
        "getdriverparams|getdriverparams $wwpn"
        "setdriverparam|setdriverparam $wwpn l p log-verbose 1"
    )
    for entry in "${commands[@]}"; do
        name=${entry%%|*}
        # shellcheck disable=SC2206
        args=(${entry#*|})
        n=$(instructions "$host" "${args[@]}")
        rss=$(resident_kb "$host" "${args[@]}")
        [ -n "${base[$name]:-}" ] || base[$name]=$n
        files=$one_kb
        [ "$name" = listhbas ] && files=$all_kb
        ratio=$(echo "scale=2; $n / ${base[$name]}" | bc)
        rss_ratio=$(echo "scale=1; $rss / $files" | bc)
        printf '%-6s %-16s %14s %7s %10s %10s %6s\n' "$ports" "$name" "$n" "$ratio" "$rss" "$files" "$rss_ratio"
        eval "count_${name}_$ports=$n"
    done
    read_n=$(eval echo "\$count_getdriverparams_$ports")
    change_n=$(eval echo "\$count_setdriverparam_$ports")
    printf '%-6s %-16s %14s %7s\n' "$ports" "change/read" "" "$(echo "scale=2; $change_n / $read_n" | bc)"
done
