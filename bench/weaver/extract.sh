#!/usr/bin/env bash
# Essence extraction beside `cp` of the same bytes, both measured in this run: the fixtures
# with embedded essence, and an hour of 48 kHz 24-bit audio linked from a real AAF, each with
# trimming off and on.
# Goal: extraction within 2x of the copy (ratio <= 2).
#   bench/weaver/extract.sh [SECONDS_OF_AUDIO]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bench=$root/build/bench/weaver_extract_bench
[ -x "$bench" ] || cmake --build "$root/build" --target weaver_extract_bench >/dev/null
fixtures=${AAF_FIXTURES_DIR:-$root/../shared/fixtures/aaf}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$bench" "$fixtures" "$scratch" "${1:-3600}" 2>/dev/null | grep -v '^AAF file parsed'
