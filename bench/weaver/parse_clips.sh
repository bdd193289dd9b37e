#!/usr/bin/env bash
# `weaver parse` on generated AAF files of 12 500 to 100 000 clips (bench/weaver_make_clips):
# wall time and peak memory per clip for each size, so that growth shows as a constant per
# clip (linear) or not. Goals: linear, and at most 2 KiB of memory per clip.
#   bench/weaver/parse_clips.sh [SIZES...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
weaver=$root/build/weaver/weaver
make_clips=$root/build/bench/weaver_make_clips
[ -x "$weaver" ] && [ -x "$make_clips" ] || cmake --build "$root/build" --target weaver weaver_make_clips >/dev/null
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(12500 25000 50000 100000)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The baseline: the process and the file's bytes, without any clip.
"$make_clips" "$out/none.aaf" 0
/usr/bin/time -f '%e %M' -o "$out/t" "$weaver" parse --json "$out/doc.json" "$out/none.aaf" >/dev/null
read -r _ base_kib < "$out/t"

printf '%8s %10s %10s %12s %12s %14s\n' clips file_MiB seconds us_per_clip peak_MiB KiB_per_clip
for n in "${sizes[@]}"; do
  "$make_clips" "$out/clips.aaf" "$n"
  size=$(stat -c %s "$out/clips.aaf")
  /usr/bin/time -f '%e %M' -o "$out/t" "$weaver" parse --json "$out/doc.json" "$out/clips.aaf" >/dev/null
  read -r secs kib < "$out/t"
  awk -v n="$n" -v b="$size" -v s="$secs" -v k="$kib" -v base="$base_kib" 'BEGIN {
    printf "%8d %10.1f %10.2f %12.1f %12.1f %14.2f\n", n, b / 1048576, s, s * 1e6 / n, k / 1024, (k - base) / n
  }'
  rm -f "$out/clips.aaf" "$out/doc.json"
done
