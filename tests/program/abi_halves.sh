#!/usr/bin/env bash
# The test program in two halves: -DZT_ABI_CALLEES (the functions whose calls
# cross the calling convention) and -DZT_ABI_CALLERS (everything else), each
# built with -c and linked by gcc -m32.
#
#   - Halves from gcc and clang at -O0 and -O2, in both directions, print the
#     expected transcript.  A line may differ only where the whole build of
#     one of the two compilers prints that very line (program_matrix holds
#     the whole builds against the listed deviations).
#   - The partial-build switches keep working in both halves.
#   - The callees' half defines no data: every global lives in the callers'.
#   - Both switches at once stop the build with a message.
# Stands on its own (bash, coreutils, binutils), like program_matrix.
#
# Usage: abi_halves.sh PROJECT_ROOT
set -uo pipefail

root=${1:?usage: abi_halves.sh PROJECT_ROOT}
here=$(cd "$(dirname "$0")" && pwd)
transcript=$root/expected/zarntest.out
run_timeout=20

declare -A command=(
  [gcc-O0]="gcc -m32 -O0 -Wno-error=implicit-int" [gcc-O2]="gcc -m32 -O2 -Wno-error=implicit-int"
  [clang-O0]="clang -m32 -O0 -Wno-error=implicit-int" [clang-O2]="clang -m32 -O2 -Wno-error=implicit-int"
)
# callees:callers
pairs=(gcc-O0:clang-O2 clang-O2:gcc-O0 gcc-O2:clang-O0 clang-O0:gcc-O2
       gcc-O0:gcc-O2 gcc-O2:gcc-O0 clang-O0:clang-O2 clang-O2:clang-O0)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$root/lib/." "$work/"
cd "$work" || exit 1

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# compile OUTPUT COMMAND FLAGS...: errors go to OUTPUT.log.
compile() {
  local out=$1 words
  read -ra words <<<"$2"
  shift 2
  "${words[@]}" "$@" zarntest.c -o "$out" >"$out.log" 2>&1 || { rm -f "$out"; return 1; }
}

# run EXECUTABLE: its transcript in EXECUTABLE.out, its exit status returned.
run() {
  timeout "$run_timeout" "./$1" >"$1.out" 2>"$1.err" </dev/null
}

# Every configuration whole and in halves, all at once.
for name in "${!command[@]}"; do
  compile "whole-$name" "${command[$name]}" &
  compile "callees-$name.o" "${command[$name]}" -c -DZT_ABI_CALLEES &
  compile "callers-$name.o" "${command[$name]}" -c -DZT_ABI_CALLERS &
done
wait

for name in "${!command[@]}"; do
  for f in "whole-$name" "callees-$name.o" "callers-$name.o"; do
    [[ -e $f ]] || { fail "${command[$name]}: $f does not build:"; head -n 10 "$f.log"; }
  done
  [[ -e whole-$name ]] && run "whole-$name"
done

# The lines of the mixed program's transcript that equal neither the expected
# line nor the whole build's line of either compiler, as "N: text".
unexplained() {
  awk 'FNR == 1 { file++ }
       file == 1 { want[FNR] = $0; n = FNR; next }
       file == 2 { a[FNR] = $0; next }
       file == 3 { b[FNR] = $0; next }
       { got[FNR] = $0; m = FNR }
       END {
         for (i = 1; i <= (n > m ? n : m); i++)
           if (!(i in got) || (got[i] != want[i] && got[i] != a[i] && got[i] != b[i]))
             printf "%d: %s\n", i, (i in got) ? got[i] : "(missing)"
       }' "$transcript" "$1" "$2" "$3"
}

for pair in "${pairs[@]}"; do
  callees=${pair%%:*} callers=${pair##*:}
  exe=mixed-$callees-$callers
  label="callees by ${command[$callees]}, callers by ${command[$callers]}"
  [[ -e callees-$callees.o && -e callers-$callers.o && -e whole-$callees.out && -e whole-$callers.out ]] || continue
  if ! gcc -m32 "callees-$callees.o" "callers-$callers.o" -o "$exe" >"$exe.log" 2>&1; then
    fail "$label: does not link:"
    head -n 10 "$exe.log"
    continue
  fi
  run "$exe"
  status=$?
  ((status == 0)) || fail "$label: exit status $status"
  [[ -s $exe.err ]] && fail "$label: wrote to standard error: $(head -n 3 "$exe.err")"
  wrong=$(unexplained "whole-$callees.out" "whole-$callers.out" "$exe.out")
  if [[ -n $wrong ]]; then
    fail "$label: lines that neither whole build prints:"
    head -n 10 <<<"$wrong"
  elif ! cmp -s "$exe.out" "$transcript" && cmp -s "whole-$callees.out" "$transcript" \
       && cmp -s "whole-$callers.out" "$transcript"; then
    fail "$label: the transcript differs in its bytes (a last newline?)"
  fi
done

# Partial builds in halves: each must print its slice of the transcript.
source "$here/section_index.sh"
read_section_index "$root/expected/sections.tsv"
slice() { for s in "$@"; do tail -n +"${section_first[$s]}" "$transcript" | head -n "${section_count[$s]}"; done; }

# partial LABEL SECTIONS-PRINTED -- FLAGS...
partial() {
  local label=$1 sections=() exe
  shift
  while [[ $1 != -- ]]; do sections+=("$1"); shift; done
  shift
  exe=partial-$label
  if ! compile "$exe-callees.o" "gcc -m32 -Wno-error=implicit-int" -c -DZT_ABI_CALLEES "$@" \
     || ! compile "$exe-callers.o" "gcc -m32 -Wno-error=implicit-int" -c -DZT_ABI_CALLERS "$@" \
     || ! gcc -m32 "$exe-callees.o" "$exe-callers.o" -o "$exe" >"$exe.log" 2>&1; then
    fail "halves with $*: do not build:"
    tail -q -n 4 "$exe"*.log
    return
  fi
  run "$exe" || fail "halves with $*: exit status $?"
  slice "${sections[@]}" >"$exe.expected"
  cmp -s "$exe.expected" "$exe.out" \
    || { fail "halves with $*: not the transcript of those sections:"; diff "$exe.expected" "$exe.out" | head -n 10; }
}
# funcptr_test needs num, whose section string_test is left out.
partial only funcptr_test struct_assign_test old_style_function -- \
  -DZT_ONLY_funcptr_test -DZT_ONLY_struct_assign_test -DZT_ONLY_old_style_function
mapfile -t rest < <(printf '%s\n' "${section_names[@]}" | grep -vx -e string_test -e float_test -e asm_test)
partial skip "${rest[@]}" -- -DZT_SKIP_string_test -DZT_SKIP_float_test -DZT_SKIP_asm_test

# No data in the callees' half (nm: D, B, C, G, S and R kinds are global data).
if [[ -e callees-gcc-O0.o ]]; then
  data=$(nm --defined-only -g callees-gcc-O0.o | awk '$2 ~ /^[BCDGRS]$/')
  [[ -z $data ]] || fail "the callees' half defines data: $data"
fi

# Both halves at once is a mistake the build names.
if compile both.o "gcc -m32 -Wno-error=implicit-int" -c -DZT_ABI_CALLEES -DZT_ABI_CALLERS; then
  fail "building with both ZT_ABI_CALLEES and ZT_ABI_CALLERS succeeded"
elif ! grep -q 'ZT_ABI_CALLEES and ZT_ABI_CALLERS' both.o.log; then
  fail "building with both switches failed without naming them: $(head -n 3 both.o.log)"
fi

if ((failures)); then
  echo "abi_halves.sh: $failures failure(s)"
  exit 1
fi
echo "abi_halves.sh: ${#pairs[@]} mixed programs and the partial halves print the expected transcript"
