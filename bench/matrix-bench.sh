#!/usr/bin/env bash
# The throughput of a whole-matrix plan run by GNU parallel on this host
# against the same campaigns run one after the other by one zarncheck with
# every core: mutants per second of wall time for each, and their ratio.
# The merged results must be the unsharded campaigns' (a mutant that timed
# out in one run only aside), else the bench fails.
# Usage: bench/matrix-bench.sh [MATRIX]   (default: gcc -m32 at -O0, -O2 and -Os)
# ZARN_BENCH_SHARDS shards per configuration (default 2), ZARN_BENCH_PARALLEL
# jobs that parallel runs at once (default 2; each job uses every core);
# ZARN_BENCH_OUT keeps the reports.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARN_BENCH_BUILD:-/tmp/zarn-matrix-bench-build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target zarncheck >/dev/null
export PATH="$build/tool:$PATH" # the plan's lines start zarncheck from PATH
out=${ZARN_BENCH_OUT:-$(mktemp -d)}
mkdir -p "$out"
shards=${ZARN_BENCH_SHARDS:-2}
at_once=${ZARN_BENCH_PARALLEL:-2}
matrix=${1:-$out/matrix.tsv}
if [ -z "${1:-}" ]; then
  printf 'gcc-O0\tgcc -m32 -Wno-error=implicit-int -O0\ngcc-O2\tgcc -m32 -Wno-error=implicit-int -O2\ngcc-Os\tgcc -m32 -Wno-error=implicit-int -Os\n' >"$matrix"
fi
now() { date +%s.%N; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "machine: $(nproc) cores, $(uname -sr); $(gcc --version | head -1); $(parallel --version | head -1)"
echo "matrix: $(grep -cv '^#' "$matrix") configurations of $matrix; plan: $shards shards each, $at_once jobs at a time"

# One zarncheck with every core, one campaign after the other.
mkdir -p "$out/sequential" "$out/engine"
echo "sequential: load average before $(load)"
start=$(now)
grep -v '^#' "$matrix" | while IFS=$'\t' read -r name cc; do
  zarncheck mutate --name "$name" --cc "$cc" --format json -o "$out/sequential/$name.json"
done
sequential=$(awk "BEGIN {print $(now) - $start}")
echo "sequential: $sequential s"

# The plan through GNU parallel on this host.
zarncheck mutate --matrix "$matrix" --shards "$shards" -o "$out/plan.txt"
echo "engine: load average before $(load)"
start=$(now)
(cd "$out/engine" && parallel -j "$at_once" <"$out/plan.txt")
engine=$(awk "BEGIN {print $(now) - $start}")
echo "engine: $engine s"
echo "after: load average $(load)"

zarncheck mutate --merge "$out"/sequential/*.json -o "$out/sequential-merged/" --format json 2>/dev/null
zarncheck mutate --merge "$out"/engine/*.json --plan "$out/plan.txt" -o "$out/engine-merged/" --format json 2>/dev/null
zarncheck mutate --merge "$out"/engine/*.json --plan "$out/plan.txt" >"$out/summary.txt"
# The same mutants with the same statuses, but where the machine's load
# shows: a slow mutant may hit its timeout in one run and not in the other
# (a slow survivor then counts as killed), and a killed one may be told
# killed by its output in one run and by its crash in the other.
mutants=0 differing=0
for report in "$out"/sequential-merged/*.json; do
  name=$(basename "$report")
  [ "$name" = matrix.json ] && continue
  statuses() { jq -r '.mutants[] | [.id, .status] | @tsv' "$1" | sort; }
  join -t $'\t' <(statuses "$report") <(statuses "$out/engine-merged/$name") >"$out/joined.tsv"
  [ "$(wc -l <"$out/joined.tsv")" = "$(jq '.mutants | length' "$report")" ] &&
    [ "$(jq '.mutants | length' "$report")" = "$(jq '.mutants | length' "$out/engine-merged/$name")" ] ||
    { echo "FAIL: $name: the plan's mutants are not the sequential campaign's" >&2; exit 1; }
  if awk -F'\t' 'function killed(s) { return s ~ /^killed|^timeout$/ }
                 $2 != $3 && $2 != "timeout" && $3 != "timeout" && !(killed($2) && killed($3))' \
    "$out/joined.tsv" | grep -q .; then
    echo "FAIL: $name: the plan's results differ from the sequential campaign's:" >&2
    awk -F'\t' '$2 != $3' "$out/joined.tsv" | head >&2
    exit 1
  fi
  differing=$((differing + $(awk -F'\t' '$2 != $3' "$out/joined.tsv" | wc -l)))
  mutants=$((mutants + $(jq '.mutants | length' "$report")))
done
awk -v m="$mutants" -v s="$sequential" -v e="$engine" -v d="$differing" 'BEGIN {
  printf "mutants: %d in all, the same statuses both ways but %d that timed out or were killed otherwise in one run\n", m, d
  printf "sequential: %.1f s, %.1f mutants/s\n", s, m / s
  printf "engine:     %.1f s, %.1f mutants/s\n", e, m / e
  printf "throughput of the engine over the sequential run: %.2f\n", s / e
}'
echo "reports: $out"
