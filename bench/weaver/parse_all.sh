#!/usr/bin/env bash
# `weaver parse` over every real AAF file, one process per file, against a floor measured in
# the same run: `cat` reading the same file. Reports per file the wall time of both and the
# peak memory of weaver, then the mean time per file above the floor, and the start-up cost
# (weaver on a missing file) against `cat` on a missing file, and their ratio.
#   bench/weaver/parse_all.sh [FIXTURES_DIR] [ROUNDS]
# ROUNDS (default 5) runs of each command per file; the fastest counts, which keeps out the
# noise of a shared machine. WEAVER may name another build of the program to compare.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fixtures=${1:-${AAF_FIXTURES_DIR:-$root/../shared/fixtures/aaf}}
rounds=${2:-5}
weaver=${WEAVER:-$root/build/weaver/weaver}
[ -x "$weaver" ] || "$root/scripts/build" >/dev/null
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Fastest wall time in milliseconds of ROUNDS runs of a command (bash's clock, to the
# microsecond), and the peak memory in KiB of one more run.
fastest() {
  local best="" start end ms kib
  for _ in $(seq "$rounds"); do
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    end=$EPOCHREALTIME
    ms=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", (b - a) * 1000 }')
    if [ -z "$best" ] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$ms; fi
  done
  /usr/bin/time -f '%M' -o "$out/t" "$@" >/dev/null 2>&1 || true
  kib=$(tail -n 1 "$out/t")
  echo "$best $kib"
}

printf '%-72s %9s %9s %10s\n' file weaver_ms cat_ms peak_KiB
count=0
sum_weaver=0
sum_cat=0
failed=0
while IFS= read -r -d '' f; do
  if ! "$weaver" parse --json "$out/doc.json" "$f" >/dev/null 2>"$out/err"; then
    echo "FAILED: $f" >&2
    cat "$out/err" >&2
    failed=$((failed + 1))
    continue
  fi
  read -r w kib < <(fastest "$weaver" parse --json "$out/doc.json" "$f")
  read -r c _ < <(fastest cat "$f")
  printf '%-72s %9s %9s %10s\n' "${f#"$fixtures"/}" "$w" "$c" "$kib"
  sum_weaver=$(awk -v a="$sum_weaver" -v b="$w" 'BEGIN { print a + b }')
  sum_cat=$(awk -v a="$sum_cat" -v b="$c" 'BEGIN { print a + b }')
  count=$((count + 1))
done < <(find "$fixtures" -name '*.aaf' -print0 | sort -z)

# Start-up is a few milliseconds, so it takes more rounds than a file to find its floor.
rounds=$((rounds < 50 ? 50 : rounds))
read -r start _ < <(fastest "$weaver" parse --json "$out/doc.json" "$out/missing.aaf")
read -r start_cat _ < <(fastest cat "$out/missing.aaf")
echo
awk -v n="$count" -v w="$sum_weaver" -v c="$sum_cat" -v f="$failed" 'BEGIN {
  printf "files: %d  failed: %d\n", n, f
  printf "mean per file: weaver %.2f ms, cat %.2f ms, above cat %.2f ms (goal: at most 3 ms)\n", w / n, c / n, (w - c) / n
}'
awk -v w="$start" -v c="$start_cat" 'BEGIN {
  printf "start-up (a missing file): weaver %.2f ms, cat %.2f ms, %.2fx cat (goal: at most 1.5x)\n", w, c, w / c
}'
[ "$failed" -eq 0 ]
