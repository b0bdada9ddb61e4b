#!/usr/bin/env bash
# Runs the fuzz targets of a -DKESTRO_FUZZ=ON build, one after the other, each for a time
# or a number of executions, with its seed corpus and dictionary. The corpus a run grows
# is kept in tests/fuzz/corpus/<target> (or, with --scratch, in a temporary copy that is
# thrown away: what CI does). Crashes, leaks and sanitizer reports are written to
# tests/fuzz/artifacts/ and fail the run.
#
#   tests/fuzz/run.sh [--build DIR] [--seconds N | --runs N] [--scratch | --corpus-dir DIR]
#                     [--jobs-log FILE] [TARGET...]
#
# --corpus-dir keeps the grown corpora in DIR/<target> (seeded from tests/fuzz/corpus),
# for long campaigns whose corpus is merged back later (libFuzzer's -merge=1).
#
# TARGET is a name of tests/fuzz/CMakeLists.txt (addressing, shell, ...); all when none.
# After each target one line tells its executions, coverage (cov: edges, ft: features) and
# corpus size, as libFuzzer counted them.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build-fuzz"
seconds=60
runs=""
scratch=0
corpusDir=""
log=""
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --seconds) seconds="$2"; runs=""; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --scratch) scratch=1; shift ;;
    --corpus-dir) corpusDir="$2"; shift 2 ;;
    --jobs-log) log="$2"; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  targets=(addressing tokenize dpv hostfile shell model agent_request client_answer images options xml)
fi

artifacts="$here/artifacts"
mkdir -p "$artifacts"
work=""
if [ $scratch -eq 1 ]; then
  work="$(mktemp -d /tmp/kestro-fuzz-corpus.XXXXXX)"
  trap 'rm -rf "$work"' EXIT
fi

failed=0
for t in "${targets[@]}"; do
  bin="$build/tests/fuzz/fuzz_$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz: $bin not built (configure with -DKESTRO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++)" >&2
    failed=1
    continue
  fi
  corpus="$here/corpus/$t"
  mkdir -p "$corpus"
  if [ $scratch -eq 1 ]; then
    cp -r "$corpus" "$work/$t"
    corpus="$work/$t"
  elif [ -n "$corpusDir" ]; then
    mkdir -p "$corpusDir/$t"
    cp -rn "$corpus/." "$corpusDir/$t/"
    corpus="$corpusDir/$t"
  fi
  args=(-artifact_prefix="$artifacts/$t-" -print_final_stats=1 -timeout=30 -rss_limit_mb=2048)
  [ -f "$here/dict/$t.dict" ] && args+=(-dict="$here/dict/$t.dict")
  if [ -n "$runs" ]; then args+=(-runs="$runs"); else args+=(-max_total_time="$seconds"); fi
  out="$(mktemp /tmp/kestro-fuzz-log.XXXXXX)"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    "$bin" "${args[@]}" "$corpus" >"$out" 2>&1
  status=$?
  execs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$out" | tail -1 | awk '{print $2}')"
  last="$(grep -E '^#[0-9]+' "$out" | tail -1)"
  cov="$(echo "$last" | grep -o 'cov: [0-9]*' | awk '{print $2}')"
  ft="$(echo "$last" | grep -o 'ft: [0-9]*' | awk '{print $2}')"
  corp="$(echo "$last" | grep -o 'corp: [0-9]*' | awk '{print $2}')"
  line="fuzz $t: status $status, executions ${execs:-?}, cov ${cov:-?}, ft ${ft:-?}, corpus ${corp:-?}"
  echo "$line"
  [ -n "$log" ] && echo "$(date -u +%FT%TZ) $line" >>"$log"
  if [ $status -ne 0 ]; then
    failed=1
    echo "---- fuzz $t failed; the end of its log:" >&2
    tail -60 "$out" >&2
  fi
  rm -f "$out"
done
exit $failed
