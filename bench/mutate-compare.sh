#!/usr/bin/env bash
# Two mutate JSON reports of the same program, mutant by mutant: how many
# mutants each has and those whose status differs (a verdict that depends on
# luck shows here). Exit status 1 when any differs or one lacks a mutant.
# Usage: bench/mutate-compare.sh FIRST.json SECOND.json
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 FIRST.json SECOND.json" >&2; exit 2; }
statuses() { jq -r '.mutants[] | "\(.id)\t\(.status)"' "$1" | sort; }
first=$(statuses "$1")
second=$(statuses "$2")
echo "$(wc -l <<<"$first") and $(wc -l <<<"$second") mutants"
differ=$(join -t $'\t' -a 1 -a 2 -e '(none)' -o 0,1.2,2.2 <(echo "$first") <(echo "$second") | awk -F'\t' '$2 != $3')
if [ -n "$differ" ]; then
  echo "$(wc -l <<<"$differ") differ (identity, first, second):"
  echo "$differ"
  exit 1
fi
echo "none differ"
