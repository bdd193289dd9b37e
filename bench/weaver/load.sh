#!/usr/bin/env bash
# Load on the running service with wrk: GET /health and POST /api/aaf/info on a real AAF file,
# 64 connections for 10 s each. Reports requests per second and latency percentiles, and fails
# when any request failed (socket errors or answers other than 2xx).
# Usage: bench/weaver/load.sh [AAF file] [path/to/weaver]
#   defaults: a file of $AAF_FIXTURES_DIR (or ../shared/fixtures/aaf), build/weaver/weaver
#   DURATION (10s), CONNECTIONS (64) and THREADS (processor count) may be set in the environment.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fixtures=${AAF_FIXTURES_DIR:-"$root/../shared/fixtures/aaf"}
aaf=${1:-}
if [ -z "$aaf" ]; then
    aaf=$(find "$fixtures" -name 'MC_Markers.aaf' -print -quit 2>/dev/null || true)
    [ -n "$aaf" ] || aaf=$(find "$fixtures" -name '*.aaf' -print -quit 2>/dev/null || true)
fi
program=${2:-"$root/build/weaver/weaver"}
duration=${DURATION:-10s}
connections=${CONNECTIONS:-64}
threads=${THREADS:-$(nproc)}
[ -x "$program" ] || { echo "bench: no program at $program (build first)" >&2; exit 1; }
[ -f "$aaf" ] || { echo "bench: no AAF file (give one, or set AAF_FIXTURES_DIR)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "bench: wrk is missing (scripts/setup installs it)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "bench: python3 is missing" >&2; exit 1; }
aaf=$(cd "$(dirname "$aaf")" && pwd)/$(basename "$aaf")

work=$(mktemp -d "${TMPDIR:-/tmp}/weaver-load-XXXXXX")
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The service logs into the scratch folder, not the user's log.
XDG_STATE_HOME="$work" "$program" --port "$port" >"$work/stdout" 2>"$work/stderr" &
service=$!
cleanup() {
    kill -TERM "$service" 2>/dev/null || true
    wait "$service" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 100); do
    curl -fs "http://127.0.0.1:$port/health" >/dev/null 2>&1 && break
    sleep 0.05
done

body=$(python3 -c 'import json, sys; print(json.dumps({"aaf_path": sys.argv[1]}))' "$aaf")
cat >"$work/info.lua" <<LUA
wrk.method = "POST"
wrk.body = [[$body]]
wrk.headers["Content-Type"] = "application/json"
LUA

failed=0
run() { # name url [wrk options...]
    local name=$1 url=$2
    shift 2
    local out
    out=$(wrk -t"$threads" -c"$connections" -d"$duration" --latency "$@" "$url")
    local rps p50 p75 p90 p99 errors non2xx
    rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
    p50=$(awk '/^ +50%/ {print $2}' <<<"$out")
    p75=$(awk '/^ +75%/ {print $2}' <<<"$out")
    p90=$(awk '/^ +90%/ {print $2}' <<<"$out")
    p99=$(awk '/^ +99%/ {print $2}' <<<"$out")
    errors=$(awk '/Socket errors:/ {gsub(",", ""); print $4 + $6 + $8 + $10}' <<<"$out")
    non2xx=$(awk '/Non-2xx or 3xx responses:/ {print $4}' <<<"$out")
    errors=${errors:-0}
    non2xx=${non2xx:-0}
    printf '%-22s %10s req/s   latency p50 %-9s p75 %-9s p90 %-9s p99 %-9s  failed %s\n' \
        "$name" "$rps" "$p50" "$p75" "$p90" "$p99" "$((errors + non2xx))"
    if [ "$((errors + non2xx))" -ne 0 ]; then
        failed=1
        echo "$out" >&2
    fi
}

echo "weaver load: $connections connections, $threads wrk threads, $duration each, $(nproc) processors"
run "GET /health" "http://127.0.0.1:$port/health"
run "POST /api/aaf/info" "http://127.0.0.1:$port/api/aaf/info" -s "$work/info.lua"
echo "  (info on $aaf, $(stat -c %s "$aaf") bytes)"
exit "$failed"
