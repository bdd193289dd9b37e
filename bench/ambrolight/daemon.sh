#!/usr/bin/env bash
# Classifies the same short clips one after another twice in one run: through the resident
# daemon (started by the first clip, as the application meets it) and in process (one model
# load per clip). Reports both totals and checks that both ways print the same.
# Usage: bench/ambrolight/daemon.sh [path/to/AmbroLight] [clips]   (defaults: build tree, 200)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:-"$root/build/ambrolight/AmbroLight"}
count=${2:-200}
[ -x "$program" ] || { echo "bench: no program at $program (build first)" >&2; exit 1; }
command -v sox >/dev/null || { echo "bench: sox is missing (scripts/setup installs it)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ambrolight-daemon-bench-XXXXXX")
run="$work/run" # the daemon's private socket folder
mkdir -m 700 "$run"

end_daemon() { # the daemon started with this bench's socket folder, and no other
    local env
    for env in /proc/[0-9]*/environ; do
        if { tr '\0' '\n' <"$env"; } 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$run"; then
            kill "$(basename "$(dirname "$env")")" 2>/dev/null || true
        fi
    done
}
trap 'end_daemon; rm -rf "$work"' EXIT

# Short clips of the kinds a session holds: tones, noise, sweeps, pulses; 0.5 to 4 s.
kinds=("sine 440" "pinknoise" "sine 200-2000" "square 110 gain -10" "brownnoise" "pluck 330"
       "whitenoise tremolo 8 90" "sine 60 sine 3000")
for ((i = 0; i < count; i++)); do
    seconds=$(awk -v i="$i" 'BEGIN { printf "%.2f", 0.5 + (i * 37 % 36) / 10 }')
    sox -n -r 48000 -c 1 -b 16 "$work/clip$i.wav" synth "$seconds" ${kinds[i % ${#kinds[@]}]} \
        gain -6 2>/dev/null
done

now() { date +%s.%N; }

classify_all() { # outfile, then environment assignments
    local out=$1
    shift
    : >"$out"
    for ((i = 0; i < count; i++)); do
        env -i PATH="$PATH" "$@" "$program" "$work/clip$i.wav" >>"$out" || true
    done
}

echo "AmbroLight: $count short clips one after another ($(nproc) processors)"
t0=$(now)
classify_all "$work/daemon.txt" XDG_RUNTIME_DIR="$run"
t1=$(now)
classify_all "$work/in-process.txt" AMBRO_NO_DAEMON=1
t2=$(now)

awk -v n="$count" -v t0="$t0" -v t1="$t1" -v t2="$t2" 'BEGIN {
    d = t1 - t0
    p = t2 - t1
    printf "through the daemon  %8.2f s total  %7.1f ms per clip (first clip starts it)\n", d, 1000 * d / n
    printf "in process          %8.2f s total  %7.1f ms per clip\n", p, 1000 * p / n
    printf "daemon gain         %8.1fx\n", (d > 0 ? p / d : 0) }'
if cmp -s "$work/daemon.txt" "$work/in-process.txt"; then
    echo "outputs: identical"
else
    echo "outputs: DIFFER" >&2
    exit 1
fi
