#!/usr/bin/env bash
# Whole mutation campaigns of the program with gcc -m32 (or ZARN_BENCH_CC) at -O0 and -O2 (or
# the levels given): the scores over covered and over all valid mutants,
# with and without the ignored counted as survived, the sections below 85%
# over covered mutants, and the wall time with the load of the machine.
# Usage: bench/mutate-campaigns.sh [-O0 -O2 ...]   (JSON reports stay in $out)
# ZARN_BENCH_CC is the compiler command before the level (default gcc -m32),
# e.g. ZARN_BENCH_CC='clang -m32' for clang's figures; ZARN_BENCH_JOBS the
# mutants run at a time (default: every core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
levels=("$@")
[ ${#levels[@]} -gt 0 ] || levels=(-O0 -O2)
build=${ZARN_BENCH_BUILD:-/tmp/zarn-mutate-bench-build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target zarncheck >/dev/null
tool=$build/tool/zarncheck
out=${ZARN_BENCH_OUT:-$(mktemp -d)}
cc=${ZARN_BENCH_CC:-gcc -m32}
jobs=()
[ -z "${ZARN_BENCH_JOBS:-}" ] || jobs=(--jobs "$ZARN_BENCH_JOBS")

echo "machine: $(nproc) cores, $(uname -sr); $(${cc%% *} --version | head -1)"
for level in "${levels[@]}"; do
  echo
  echo "== $cc $level (load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
  start=$(date +%s.%N)
  "$tool" mutate "${jobs[@]}" --cc "$cc $level -Wno-error=implicit-int" --format json > "$out/campaign$level.json"
  end=$(date +%s.%N)
  "$tool" mutate --merge "$out/campaign$level.json" > "$out/campaign$level.txt"
  grep -E '^(mutation score|with the|ignored by|counted apart)' "$out/campaign$level.txt"
  # The section table: name, mutants, killed, survived, ..., covered score, valid score.
  below=$(awk '/^section/ {t=1; next} /^$/ {t=0} t && $9 != "-" && $9+0 < 85 {printf " %s %s", $1, $9}' "$out/campaign$level.txt")
  echo "sections below 85% over covered mutants:${below:- none}"
  grep '^warning' "$out/campaign$level.txt" || true
  echo "wall: $(awk "BEGIN {printf \"%.1f\", $end - $start}") s (load average after: $(cut -d' ' -f1-3 /proc/loadavg))"
done
echo
echo "reports: $out"
