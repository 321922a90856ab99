#!/usr/bin/env bash
# Every row of the project's equivalent-mutant list still applies to the
# program as it is: each listed mutant, run alone with its row's compiler,
# is Ignored by the list. A row goes stale when the program changes under
# it (an instruction or a string label moves), and a whole campaign would
# then count that mutant as a survivor; this finds it in seconds. A row
# that a rule of zarncheck proves as well fails too: it is to go.
# Usage: equivalents_apply.sh ZARNCHECK ROOT
set -euo pipefail
zarncheck=$1
list=$2/tests/mutate/equivalent-mutants.tsv
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
while IFS= read -r compiler; do
  ids=()
  while IFS= read -r id; do ids+=(--mutant "$id"); done < <(awk -F'\t' -v c="$compiler" '!/^#/ && $1 == c {print $2}' "$list")
  rows=$(( ${#ids[@]} / 2 ))
  # The rows name the compiler as the campaign's default names it, without the flag for old-style definitions.
  if ! "$zarncheck" mutate --jobs 2 --cc "$compiler -Wno-error=implicit-int" "${ids[@]}" --format json \
      >"$scratch/report.json" 2>"$scratch/err"; then
    echo "FAIL: the campaign of the rows of $compiler did not run: $(cat "$scratch/err")"
    failed=1
    continue
  fi
  # The report's warnings name the stale rows, and those that a rule proves
  # on their own, which are to go.
  jq -r '.warnings[]' "$scratch/report.json" >"$scratch/warnings"
  if grep -q 'is stale' "$scratch/warnings"; then
    echo "FAIL: $compiler: stale rows:"; grep 'is stale' "$scratch/warnings"
    failed=1
  fi
  if grep -q 'is not needed' "$scratch/warnings"; then
    echo "FAIL: $compiler: rows that a rule proves:"; grep 'is not needed' "$scratch/warnings"
    failed=1
  fi
  not_ignored=$(jq -r '.mutants[] | select(.status != "ignored") | "\(.id) is \(.status)"' "$scratch/report.json")
  ignored=$(jq '[.mutants[] | select(.status == "ignored")] | length' "$scratch/report.json")
  if [ -n "$not_ignored" ] || [ "$ignored" -ne "$rows" ]; then
    echo "FAIL: $compiler: $ignored of $rows listed mutants are ignored"; echo "$not_ignored"
    failed=1
  else
    echo "ok: $compiler: all $rows listed mutants are ignored"
  fi
done < <(awk -F'\t' '!/^#/ && NF > 1 {print $1}' "$list" | sort -u)
exit "$failed"
