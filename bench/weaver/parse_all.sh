#!/usr/bin/env bash
# Runs `weaver parse` over every real AAF file and reports, per file, the wall time and the
# peak memory of the whole process, then the totals.
#   bench/weaver/parse_all.sh [FIXTURES_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fixtures=${1:-${AAF_FIXTURES_DIR:-$root/../shared/fixtures/aaf}}
weaver=$root/build/weaver/weaver
[ -x "$weaver" ] || "$root/scripts/build" >/dev/null
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-70s %10s %12s\n' file seconds peak_KiB
total=0
count=0
max_kib=0
failed=0
while IFS= read -r -d '' f; do
  if /usr/bin/time -f '%e %M' -o "$out/t" "$weaver" parse --json "$out/doc.json" "$f" >/dev/null 2>"$out/err"; then
    read -r secs kib < "$out/t"
  else
    echo "FAILED: $f" >&2
    cat "$out/err" >&2
    failed=$((failed + 1))
    continue
  fi
  printf '%-70s %10s %12s\n' "${f#"$fixtures"/}" "$secs" "$kib"
  total=$(awk -v a="$total" -v b="$secs" 'BEGIN { print a + b }')
  count=$((count + 1))
  [ "$kib" -gt "$max_kib" ] && max_kib=$kib
done < <(find "$fixtures" -name '*.aaf' -print0 | sort -z)
echo
echo "files: $count  total: ${total}s  mean: $(awk -v t="$total" -v n="$count" 'BEGIN { printf "%.3f", n ? t / n : 0 }')s  peak: ${max_kib} KiB  failed: $failed"
[ "$failed" -eq 0 ]
