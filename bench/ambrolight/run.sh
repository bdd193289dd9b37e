#!/usr/bin/env bash
# Classifies a generated one-hour 48 kHz stereo file in process and reports the real-time
# factor and the peak memory, next to a six-minute file of the same kind: the memory must not
# grow with the file's length.
# Usage: bench/ambrolight/run.sh [path/to/AmbroLight]   (default: build/ambrolight/AmbroLight)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:-"$root/build/ambrolight/AmbroLight"}
[ -x "$program" ] || { echo "bench: no program at $program (build first)" >&2; exit 1; }
command -v sox >/dev/null || { echo "bench: sox is missing (scripts/setup installs it)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (scripts/setup installs it)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ambrolight-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

measure() { # seconds name
    local seconds=$1 name=$2 file="$work/$2.wav"
    # Pink noise under a slow tremolo and a tone: signal in every window, so every window
    # reaches the model.
    sox -n -r 48000 -c 2 -b 16 "$file" synth "$seconds" pinknoise sine 440 tremolo 0.5 60 gain -12
    local out
    out=$( { AMBRO_NO_DAEMON=1 /usr/bin/time -f '%e %M' "$program" "$file" >/dev/null; } 2>&1 )
    local wall rss
    read -r wall rss <<<"$out"
    awk -v n="$name" -v s="$seconds" -v w="$wall" -v r="$rss" 'BEGIN {
        printf "%-10s audio %6.0f s  wall %7.2f s  real-time factor %.4f (%.0fx real time)  peak memory %.1f MiB\n",
               n, s, w, w / s, (w > 0 ? s / w : 0), r / 1024 }'
    rm -f "$file"
}

echo "AmbroLight in-process classification, 48 kHz stereo 16-bit WAV ($(nproc) processors)"
measure 360 6-minute
measure 3600 one-hour
