# zarncheck reduce on a small fixture program with stand-in faulty
# compilers: the reproducer keeps the fault, compiles alone with both
# compilers and passes the soundness checks; the time limit and Ctrl-C stop
# cleanly with the best file so far; nothing is left behind.
# Usage: reduce.sh ZARNCHECK ROOT SCENARIO
#   SCENARIO: wrong-line, build-failure, gnu-extension, crash, mixed, stops, usage or hang
# Without C-Vise each scenario is skipped (exit status 77).
scenario=${3:?usage: reduce.sh ZARNCHECK ROOT SCENARIO}
source "$2/tests/e2e/common.sh" "$1" "$2"

fixture=$root/tests/reduce/fixture
few_passes=$root/tests/reduce/few-passes.json
on_fixture=(--source-dir "$fixture" --expected-dir "$fixture")
if ! command -v cvise >/dev/null; then
  echo "SKIP: C-Vise is not installed (scripts/setup.sh --reduce installs it)"
  exit 77
fi

soundness=(-fsanitize=undefined -fno-sanitize-recover -Werror=implicit-function-declaration -Werror=implicit-int
  -Werror=return-type -Wall -Wextra -Werror=uninitialized -Werror=main -Werror=sequence-point -Werror=shift-count-negative)

# The compiler under test lies in a directory whose name would run a
# command if any shell read it and is not UTF-8 (Latin-1), and gets a word
# with a semicolon.
odd_dir="$scratch/cc dir \$(touch $scratch/PWNED) caf$(printf '\351')"
shown_dir="$scratch/cc dir \$(touch $scratch/PWNED) caf\\xe9" # as the reproducer's comment shows it
mkdir -p "$odd_dir"
stand_in() {
  printf '#!/bin/sh\n%s\n' "$2" >"$odd_dir/$1"
  chmod +x "$odd_dir/$1"
}
odd_words() { printf "'%s' -DZT_WORD='a;touch %s/PWNED2'" "$odd_dir/$1" "$scratch"; }

no_trace_left() {
  no_temp_left
  [ ! -e "$scratch/PWNED" ] && [ ! -e "$scratch/PWNED2" ] || fail "a compiler word went through a shell"
  local left
  left=$(ps -e -o pid=,args= | grep -F -- "$scratch" | grep -v grep || true)
  [ -z "$left" ] || fail "processes left behind: $left"
}

# reproducer_body FILE: the source after the leading comment.
reproducer_body() { sed -n '/^ \*\/$/,$p' "$1" | tail -n +2; }

# stop_reducer SIGNAL STATUS: sends SIGSIGNAL to the reducer started in the
# background ($reducer) and checks that it ends with STATUS.
stop_reducer() {
  kill "-$1" "$reducer"
  local status=0
  wait "$reducer" || status=$?
  expect_eq "$status" "$2" "exit status after SIG$1"
}

# builds_alone FILE: compiles in an empty directory (no headers beside it)
# with the reference under the soundness switches, and runs clean under
# UBSan and memcheck; its output goes to $scratch/alone/ref.out.
builds_alone() {
  local dir=$scratch/alone
  rm -rf "$dir" && mkdir -p "$dir" && cp "$1" "$dir/bug.c"
  (cd "$dir" && gcc -m32 "${soundness[@]}" bug.c -o ref-ubsan) 2>"$dir/log" || fail "reference build: $(cat "$dir/log")"
  "$dir/ref-ubsan" >"$dir/ref.out" 2>"$dir/err" || fail "UBSan run: $(cat "$dir/err")"
  (cd "$dir" && gcc -m32 -g bug.c -o ref) || fail "plain reference build"
  valgrind -q --error-exitcode=99 "$dir/ref" >/dev/null 2>"$dir/vg" || fail "memcheck: $(cat "$dir/vg")"
}

section_alone_lines=$(gcc -m32 -E -P -DZT_ONLY_chars_test "$fixture/zarntest.c" | wc -l)

case $scenario in
wrong-line)
  # Plain char unsigned: chars_test prints c=200 for c=-56.
  stand_in ucc 'exec gcc -m32 -funsigned-char "$@"'
  run 0 reduce --cc "$(odd_words ucc)" "${on_fixture[@]}" --pass-group "$few_passes" -j 2 -o "$scratch/bug.c"
  expect_in "reducing chars_test: the compiler under test prints 'c=200' where the reference prints 'c=-56'" "$scratch/err"
  head -n 1 "$scratch/bug.c" | grep -qx '/\*' || fail "the reproducer does not start with a comment"
  for text in "The compiler under test:" "$shown_dir/ucc" "prints (actual):" " *     c=200" \
    "The reference compiler:" "gcc -m32 bug.c -o bug && ./bug" "prints (expected):" " *     c=-56"; do
    expect_in "$text" "$scratch/bug.c"
  done
  body_lines=$(reproducer_body "$scratch/bug.c" | wc -l)
  [ "$body_lines" -lt "$section_alone_lines" ] || fail "not reduced: $body_lines lines of $section_alone_lines"
  builds_alone "$scratch/bug.c"
  grep -qx 'c=-56' "$scratch/alone/ref.out" || fail "the reference does not print c=-56: $(cat "$scratch/alone/ref.out")"
  (cd "$scratch/alone" && "$odd_dir/ucc" bug.c -o cut) || fail "the compiler under test does not build it"
  "$scratch/alone/cut" | grep -qx 'c=200' || fail "the compiler under test no longer prints c=200"
  no_trace_left
  ;;
gnu-extension)
  # A young compiler without local labels, which says only "syntax error"
  # at the line: the reproducer keeps __label__ (it does not drift to
  # another construct that the compiler rejects with the same words), and
  # has no ISO C diagnostic but that of the label declaration.
  stand_in nolabel 'err=$(mktemp)
gcc -m32 -D__label__=@ "$@" 2>"$err" && { rm -f "$err"; exit 0; }
sed -n "s/^\([^:]*\):\([0-9]*\):[0-9]*: error: .*/\1, line \2: syntax error/p" "$err" | head -n 1 >&2
rm -f "$err"
exit 1'
  run 0 reduce --cc "$(odd_words nolabel)" "${on_fixture[@]}" --pass-group "$few_passes" -j 2 -o "$scratch/bug.c"
  expect_in "the compiler under test fails to build: FILE, line #: syntax error" "$scratch/err"
  reproducer_body "$scratch/bug.c" | grep -q '__label__' || fail "the reproducer lost __label__: $(cat "$scratch/bug.c")"
  reproducer_body "$scratch/bug.c" | grep -Eq '\bint +main *\(' || fail "no int main: $(cat "$scratch/bug.c")"
  builds_alone "$scratch/bug.c"
  pedantic=$(cd "$scratch/alone" && gcc -m32 -Wpedantic -fsyntax-only bug.c 2>&1 | grep -F '[-Wpedantic]' | grep -v 'label declarations' || true)
  [ -z "$pedantic" ] || fail "the reproducer is not C: $pedantic"
  (cd "$scratch/alone" && "$odd_dir/nolabel" bug.c -o cut) 2>"$scratch/alone/cut.err" && fail "the compiler under test builds it"
  grep -q "bug.c, line [0-9]*: syntax error" "$scratch/alone/cut.err" || fail "another diagnostic: $(cat "$scratch/alone/cut.err")"
  no_trace_left
  ;;
build-failure)
  # A young compiler without structures, which says so the way it does.
  stand_in nostruct 'err=$(mktemp)
gcc -m32 -Dstruct=@ "$@" 2>"$err" && { rm -f "$err"; exit 0; }
sed -n "s/^\([^:]*\):\([0-9]*\):[0-9]*: note: in expansion of macro .struct.*/\1, line \2: structures are not supported/p" "$err" | head -n 1 >&2
rm -f "$err"
exit 1'
  run 0 reduce --cc "$(odd_words nostruct)" "${on_fixture[@]}" --pass-group "$few_passes" -j 2 -o "$scratch/bug.c"
  expect_in "reducing chars_test: the compiler under test fails to build: FILE, line #: structures are not supported" \
    "$scratch/err"
  expect_in "fails with:" "$scratch/bug.c"
  expect_in "bug.c, line" "$scratch/bug.c"
  body_lines=$(reproducer_body "$scratch/bug.c" | wc -l)
  [ "$body_lines" -lt "$section_alone_lines" ] || fail "not reduced: $body_lines lines of $section_alone_lines"
  builds_alone "$scratch/bug.c"
  (cd "$scratch/alone" && "$odd_dir/nostruct" bug.c -o cut) 2>"$scratch/alone/cut.err" && fail "the compiler under test builds it"
  grep -q "bug.c, line [0-9]*: structures are not supported" "$scratch/alone/cut.err" || fail "another diagnostic: $(cat "$scratch/alone/cut.err")"
  no_trace_left
  ;;
crash)
  # The first three arguments in registers, also for the C library calls:
  # the program dies at its first print.
  stand_in regparm 'exec gcc -m32 -mregparm=3 "$@"'
  run 0 reduce --cc "$(odd_words regparm)" "${on_fixture[@]}" --pass-group "$few_passes" -j 2 -o "$scratch/bug.c"
  expect_in "reducing alpha_test: the compiler under test makes a program that is killed by signal 11" "$scratch/err"
  expect_in "is killed by signal 11 (Segmentation fault) after printing:" "$scratch/bug.c"
  builds_alone "$scratch/bug.c"
  (cd "$scratch/alone" && "$odd_dir/regparm" bug.c -o cut) || fail "the compiler under test does not build it"
  status=0
  "$scratch/alone/cut" >/dev/null 2>&1 || status=$?
  expect_eq "$status" 139 "exit status of the program of the compiler under test"
  no_trace_left
  ;;
mixed)
  # Small structures returned in registers: the whole build matches, a
  # mixed build with gcc -m32 does not. The reproducer is one file built in
  # two halves, and the commands of its comment, run as they stand, show the
  # fault and the builds that print what the reference prints.
  mixed_fixture=(--source-dir "$root/tests/reduce/mixed" --expected-dir "$root/tests/reduce/mixed")
  stand_in regcc 'exec gcc -m32 -freg-struct-return "$@"'
  run 0 reduce --cc "$(odd_words regcc)" --abi-with 'gcc -m32' "${mixed_fixture[@]}" --pass-group "$few_passes" \
    -j 2 -o "$scratch/bug.c"
  expect_in "builds the callees' half, gcc -m32 the other): the program prints 'pair=7 7' where the reference prints 'pair=2 3'" \
    "$scratch/err"
  reproducer_body "$scratch/bug.c" >"$scratch/body.c"
  grep -qx '#ifndef ZT_ABI_CALLERS' "$scratch/body.c" && grep -qx '#ifndef ZT_ABI_CALLEES' "$scratch/body.c" ||
    fail "the reproducer is not in two halves: $(cat "$scratch/bug.c")"
  builds_alone "$scratch/bug.c"
  # The lines of the comment's commands from the line that matches $1 to
  # the one that matches $2, with the compiler's directory as it is.
  commands() {
    sed -n "/$1/,/$2/p" "$scratch/bug.c" | sed -n 's/^ \*     //p' | sed 's/\\xe9/\xe9/g'
  }
  commands 'links them' 'prints (actual)' >"$scratch/mixed.sh"
  expect_in "gcc -m32 -c -DZT_ABI_CALLERS bug.c -o callers.o" "$scratch/mixed.sh"
  expect_in "-c -DZT_ABI_CALLEES bug.c -o callees.o" "$scratch/mixed.sh"
  (cd "$scratch/alone" && sh -e "$scratch/mixed.sh") >"$scratch/mixed.out" || fail "the mixed build's commands fail"
  grep -qx 'pair=7 7' "$scratch/mixed.out" || fail "the mixed build prints $(cat "$scratch/mixed.out")"
  commands 'The whole program by' 'each print (expected)' >"$scratch/right.sh"
  [ "$(wc -l <"$scratch/right.sh")" = 5 ] || fail "not the five commands that print what the reference prints: $(cat "$scratch/right.sh")"
  (cd "$scratch/alone" && sh -e "$scratch/right.sh") >"$scratch/right.out" || fail "the other builds' commands fail"
  expect_eq "$(cat "$scratch/right.out")" "$(cat "$scratch/alone/ref.out" "$scratch/alone/ref.out" "$scratch/alone/ref.out")" \
    "what the whole builds and the reference's halves print"
  # A compiler whose mixed builds go right, as a whole check finds it and
  # in the halves of the section named.
  run 1 reduce --cc 'gcc -m32' --abi-with 'gcc -m32' "${mixed_fixture[@]}" -o "$scratch/none.c"
  expect_in "nothing to reduce: the mixed builds of gcc -m32 with gcc -m32 show no fault" "$scratch/err"
  run 1 reduce --cc 'gcc -m32' --abi-with 'gcc -m32' --section pair_test "${mixed_fixture[@]}" -o "$scratch/none.c"
  expect_in "nothing to reduce: pair_test built in halves by gcc -m32 and gcc -m32 prints what the reference prints" \
    "$scratch/err"
  [ ! -e "$scratch/none.c" ] || fail "a reproducer was written without a fault"
  no_trace_left
  ;;
stops)
  stand_in ucc 'exec gcc -m32 -funsigned-char "$@"'
  # The time limit: C-Vise is stopped and the best file so far is written.
  run 0 reduce --cc "$(odd_words ucc)" "${on_fixture[@]}" --time-limit 1 -o "$scratch/limited.c"
  expect_in "the time limit stopped C-Vise" "$scratch/err"
  builds_alone "$scratch/limited.c"
  grep -qx 'c=-56' "$scratch/alone/ref.out" || fail "the reference does not print c=-56"
  no_trace_left
  # Ctrl-C while C-Vise runs: the same, and the exit status of SIGINT. Its
  # messages go to a file of their own, which the shell may make only after
  # the loop below first looks.
  "$zarncheck" reduce --cc "$(odd_words ucc)" "${on_fixture[@]}" -o "$scratch/interrupted.c" \
    >"$scratch/out" 2>"$scratch/interrupted.err" &
  reducer=$!
  for _ in $(seq 600); do grep -q "reducing chars_test" "$scratch/interrupted.err" 2>/dev/null && break; sleep 0.05; done
  expect_in "reducing chars_test" "$scratch/interrupted.err"
  sleep 1
  stop_reducer INT 130
  expect_in "interrupted: the smallest file found so far" "$scratch/interrupted.err"
  builds_alone "$scratch/interrupted.c"
  no_trace_left
  ;;
usage)
  run 2 reduce
  expect_in "--cc is required" "$scratch/err"
  run 2 reduce --cc gcc --section nosuch_test "${on_fixture[@]}"
  expect_in "unknown section nosuch_test" "$scratch/err"
  run 2 reduce --cc "$scratch/missing-cc" "${on_fixture[@]}"
  expect_in "cannot start the compiler" "$scratch/err"
  run 2 reduce --cc 'gcc -m32' --time-limit 0 "${on_fixture[@]}"
  run 2 reduce --cc 'gcc -m32' --abi-with "$scratch/missing-ref" "${on_fixture[@]}"
  expect_in "--abi-with: cannot start the reference compiler" "$scratch/err"
  run 2 reduce --cc 'gcc -m32' --abi-with '' "${on_fixture[@]}"
  expect_in "--abi-with: empty reference command" "$scratch/err"
  # The reproducer is built under its own name: without .c a driver takes
  # it for a linker script, and its program would overwrite it.
  stand_in ucc 'exec gcc -m32 -funsigned-char "$@"'
  run 2 reduce --cc "$(odd_words ucc)" "${on_fixture[@]}" --pass-group "$few_passes" -o "$scratch/bugrepro"
  expect_in "must end in .c" "$scratch/err"
  [ ! -e "$scratch/bugrepro" ] || fail "a reproducer was written without .c"
  # A pass group file that C-Vise could not read is found before any work.
  for passes in 'not JSON' '["lines"]' '{"first": ["lines"]}'; do
    printf '%s\n' "$passes" >"$scratch/passes.json"
    run 2 reduce --cc "$(odd_words ucc)" "${on_fixture[@]}" --pass-group "$scratch/passes.json" -o "$scratch/passes.c"
    expect_in "not a C-Vise pass group file" "$scratch/err"
  done
  # The default name in the current directory is checked before the
  # reduction too (here it is taken by a directory).
  mkdir -p "$scratch/cwd/reduced-chars_test.c"
  (cd "$scratch/cwd" && run 2 reduce --cc "$(odd_words ucc)" "${on_fixture[@]}" --pass-group "$few_passes")
  expect_in "cannot write the reproducer to reduced-chars_test.c: it is a directory" "$scratch/err"
  # Without C-Vise it says how to get it.
  PATH=$scratch/empty-path run 2 reduce --cc "$(command -v gcc)" "${on_fixture[@]}"
  expect_in "apt-get install cvise" "$scratch/err"
  # A compiler without a fault leaves nothing to reduce.
  run 1 reduce --cc 'gcc -m32' "${on_fixture[@]}" -o "$scratch/none.c"
  expect_in "nothing to reduce" "$scratch/err"
  [ ! -e "$scratch/none.c" ] || fail "a reproducer was written without a fault"
  # Nor does a section named with --section that has none, with a compiler
  # that has a fault elsewhere.
  run 1 reduce --cc "$(odd_words ucc)" --section alpha_test "${on_fixture[@]}"
  expect_in "nothing to reduce: alpha_test built alone with" "$scratch/err"
  # A build timeout that no build keeps is said to be why, not "the
  # reference compiler rejects it" with no diagnostic.
  run 1 reduce --cc 'gcc -m32' "${on_fixture[@]}" --build-timeout 0.001
  expect_in "check of it timed out after 0.001 s" "$scratch/err"
  # inf is no limit, not one that every build overruns at once.
  run 1 reduce --cc "$(odd_words ucc)" --section alpha_test --time-limit inf "${on_fixture[@]}"
  expect_in "nothing to reduce: alpha_test built alone with" "$scratch/err"
  run 0 reduce --help
  expect_in "Needs C-Vise" "$scratch/out"
  no_trace_left
  ;;
hang)
  # A compiler that never finishes while chars_test is in its input: its
  # builds are held to --build-timeout, in the check of the whole program
  # too, and the fault kept is that build's timeout.
  hangcc=$(fake hangcc 'src=; defines=
for a; do case $a in *.c) src=$a;; -D*) defines="$defines $a";; esac; done
if [ -n "$src" ] && gcc -m32 -E $defines "$src" | grep -qx "void chars_test(void)"; then exec sleep 600; fi
exec gcc -m32 "$@"')
  run 0 reduce --cc "$hangcc" "${on_fixture[@]}" --pass-group "$few_passes" -j 2 --build-timeout 2 \
    --time-limit 8 -o "$scratch/bug.c"
  expect_in "reducing chars_test: the compiler under test does not finish building it: timed out after 2 s" "$scratch/err"
  expect_in " * does not finish (timed out after 2 s) after printing:" "$scratch/bug.c"
  no_trace_left
  # Stopped while it waits for the check's builds: it says so, and does not
  # take the refused builds for a compiler that cannot be started.
  "$zarncheck" reduce --cc "$hangcc" "${on_fixture[@]}" -o "$scratch/stopped.c" \
    >"$scratch/out" 2>"$scratch/stopped.err" &
  reducer=$!
  sleep 2
  stop_reducer TERM 143
  expect_in "interrupted while checking the whole program with $hangcc" "$scratch/stopped.err"
  grep -q "cannot start" "$scratch/stopped.err" && fail "an interruption said to be a compiler that cannot start"
  [ ! -e "$scratch/stopped.c" ] || fail "a reproducer was written without a reduction"
  no_trace_left
  ;;
*) fail "unknown scenario $scenario" ;;
esac
echo "ok reduce $scenario"
