#!/usr/bin/env bash
# Builds the test program with one compiler and holds its output against the
# expected transcript.
#
#   single mode: every section built alone (-DZT_ONLY_<name>) must print
#                exactly its slice of expected/zarntest.out and exit 0;
#   full mode:   the program built at each level of -l (default -O0 -O2)
#                must print the expected transcript and exit 0.
#
# Usage: sections.sh [-r ROOT] [-c "COMPILER COMMAND"] [-m single|full|all]
#                    [-l "LEVELS"] [SECTION...]
# The compiler command defaults to "gcc -m32 -Wno-error=implicit-int" (gcc
# from 14 on rejects the old-style definitions' implicit int without the
# option).  Naming sections restricts the check to them; a full build then holds only those sections, in run
# order, and is compared with their slices joined together.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
compiler="gcc -m32 -Wno-error=implicit-int"
mode=all
levels="-O0 -O2"
while getopts "r:c:m:l:" opt; do
  case $opt in
    r) root=$OPTARG ;;
    c) compiler=$OPTARG ;;
    m) mode=$OPTARG ;;
    l) levels=$OPTARG ;;
    *) echo "usage: sections.sh [-r ROOT] [-c CC] [-m single|full|all] [-l LEVELS] [SECTION...]" >&2
       exit 2 ;;
  esac
done
shift $((OPTIND - 1))
case $mode in single | full | all) ;; *) echo "sections.sh: unknown mode '$mode'" >&2; exit 2 ;; esac

transcript=$root/expected/zarntest.out
index=$root/expected/sections.tsv
run_timeout=20

# Sections in run order with their slices, from the index (comment line first).
source "$(dirname "$0")/section_index.sh"
read_section_index "$index"
if ((${#section_names[@]} == 0)) || [[ ! -s $transcript ]]; then
  echo "sections.sh: no sections in $index or no transcript $transcript" >&2
  exit 1
fi

# Keep the requested sections, in run order; an unknown name is an error.
selected=("${section_names[@]}")
if (($# > 0)); then
  for want in "$@"; do
    if [[ -z ${section_first[$want]:-} ]]; then
      echo "sections.sh: no section '$want' in $index" >&2
      exit 2
    fi
  done
  selected=()
  for name in "${section_names[@]}"; do
    for want in "$@"; do
      [[ $name == "$want" ]] && selected+=("$name")
    done
  done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/lib/." "$work/"
cd "$work" || exit 1

slice() { tail -n +"${section_first[$1]}" "$transcript" | head -n "${section_count[$1]}"; }

failures=0

# Compares one build's output and status with what was expected.
# check LABEL EXECUTABLE EXPECTED_FILE
check() {
  local label=$1 exe=$2 expected=$3 status
  if [[ ! -x $exe ]]; then
    echo "FAIL $label: does not build"
    head -n 15 "$exe.log"
    failures=$((failures + 1))
    return
  fi
  timeout "$run_timeout" "./$exe" >"$exe.out" </dev/null
  status=$?
  if [[ $status -ne 0 ]] || ! cmp -s "$expected" "$exe.out"; then
    echo "FAIL $label: exit status $status"
    diff "$expected" "$exe.out" | head -n 20
    failures=$((failures + 1))
  fi
}

# Builds with the compiler command plus the given flags; errors go to NAME.log.
# build NAME FLAGS...
build() {
  local exe=$1
  shift
  # shellcheck disable=SC2086  # the compiler command is split into words
  $compiler "$@" -o "$exe" zarntest.c >"$exe.log" 2>&1 || rm -f "$exe"
}

if [[ $mode != full ]]; then
  for name in "${selected[@]}"; do
    build "only_$name" "-DZT_ONLY_$name" &
    # At most 2 x cores compilers at a time.
    while (($(jobs -rp | wc -l) >= 2 * $(nproc))); do wait -n; done
  done
  wait
  for name in "${selected[@]}"; do
    slice "$name" >"only_$name.expected"
    check "$name alone ($compiler)" "only_$name" "only_$name.expected"
  done
fi

if [[ $mode != single ]]; then
  only=()
  if (($# > 0)); then
    for name in "${selected[@]}"; do only+=("-DZT_ONLY_$name"); done
    for name in "${selected[@]}"; do slice "$name"; done >full.expected
  else
    cp "$transcript" full.expected
  fi
  for level in $levels; do
    build "full$level" "$level" "${only[@]}" &
  done
  wait
  for level in $levels; do
    check "full program at $level ($compiler)" "full$level" full.expected
  done
fi

if ((failures > 0)); then
  echo "sections.sh: $failures build(s) wrong"
  exit 1
fi
echo "sections.sh: all builds match ($compiler, mode $mode, ${#selected[@]} sections)"
exit 0
