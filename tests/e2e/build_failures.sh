# A compiler that fails is reported with its status and the first lines of
# its diagnostics, from the first error on, while the other configurations
# go on; one that cannot be started at all is bad input.
source "$(dirname "$0")/common.sh"

failcc=$(fake failcc 'echo "zarntest.c:1: error: first of many" >&2
for i in $(seq 40); do echo "zarntest.c:$i: note: noise" >&2; done
echo "zarntest.c:99: error: the last words" >&2
exit 3')
run 1 --cc "$failcc" --cc 'gcc -m32' --only string_test --format json
expect_eq "$(json '.configurations[0] | "\(.verdict) \(.builds[0].failure)"')" "build failed exit status 3" "failing compiler"
expect_eq "$(json '.configurations[0].sections[0].diagnostics | "\(.lines[0]) \(.lines | length) \(.left_out)"')" \
  "zarntest.c:1: error: first of many 12 30" "the first diagnostics"
expect_eq "$(json '.configurations[1].verdict')" match "the other configuration"

run 1 --cc "$failcc" --only string_test
expect_in "build failed (exit status 3)" "$scratch/out"
expect_in "first of many" "$scratch/out"
expect_in "... 30 more lines not shown" "$scratch/out"

# A relative compiler path means the caller's directory, not the build's.
(cd "$scratch" && run 1 --cc ./failcc --only string_test)
expect_in "build failed (exit status 3)" "$scratch/out"

# $CC is the default compiler.
CC="$failcc" run 1 --only string_test --format json
expect_eq "$(json '.configurations[0].name')" "$failcc" "name of the \$CC configuration"

# Exit 0 without an executable is a failed build too.
nothingcc=$(fake nothingcc 'exit 0')
run 1 --cc "$nothingcc" --only string_test
expect_in "made no zarntest" "$scratch/out"
# One that does not take -o says what it made instead.
aoutcc=$(fake aoutcc 'for a in "$@"; do case $a in *.c) exec gcc -m32 "$a";; esac; done')
run 1 --cc "$aoutcc" --only string_test
expect_in "build failed (the compiler exited with status 0 but made no zarntest; it made a.out instead)" "$scratch/out"
no_temp_left

# A compiler whose -o file is no program (assembly text, an unlinked object,
# text made executable) did not build it: no section crashed, and the report
# names no temporary path that is gone.
for case in "-S|Permission denied|zarntest is no program: it begins \".file \"zarntest.c\"\"" \
  "-c|Permission denied|zarntest is an object file, not a linked program" \
  "-S -x|Exec format error|zarntest is no program: it begins \".file \"zarntest.c\"\""; do
  IFS='|' read -r switch answer what <<<"$case"
  notprog=$(fake notprog 'case "$1" in --version) echo "notprog 0.1"; exit 0;; esac
gcc -m32 '"${switch% -x}"' "$@" || exit 1
'"$([ "$switch" = "-S -x" ] && echo 'chmod +x zarntest')")
  run 1 --cc "$notprog" --only string_test,expr_test --format json
  expect_eq "$(json '.configurations[0] | "\(.verdict): \(.summary)"')" \
    "build failed: build failed (the zarntest it made cannot be run: $answer); 36 sections left out" "$switch"
  expect_eq "$(json '[.configurations[0].sections[] | select(.outcome != "left out") | "\(.section)=\(.outcome)"] | join(" ")')" \
    "string_test=does not build expr_test=does not build" "$switch"
  expect_eq "$(json '.configurations[0].sections[0].diagnostics.lines[1]')" "$what" "$switch"
  grep -q "zarncheck-" "$scratch/out" && fail "$switch: a temporary path in the report: $(cat "$scratch/out")"
done
no_temp_left

# A diagnostic line of a megabyte is shortened in the report, which says how
# much was left out of it.
longcc=$(fake longcc 'printf "zarntest.c:1: error: " >&2; head -c 1000000 /dev/zero | tr "\0" x >&2; echo >&2; exit 1')
for format in text json junit tap; do
  run 1 --cc "$longcc" --only string_test --format "$format"
  size=$(wc -c <"$scratch/out")
  [ "$size" -lt 20000 ] || fail "a $size-byte $format report for a 1 MB diagnostic line"
  expect_in "more bytes]" "$scratch/out"
done
no_temp_left

# A compiler that writes its assembly to a fixed file outside the TMPDIR it
# is given and names only that file when it rejects inline assembly: the
# parts of the program that are built at once take each other's assembly.
# Its diagnostics give it away, and it is checked again with its builds one
# at a time.
fixed=$TMPDIR/fixed.s
fixedcc=$(fake fixedcc 'case " $* " in *" -E "*|*" --version "*) exec gcc -m32 "$@";; esac
src= out= args= next=
for a in "$@"; do
  if [ -n "$next" ]; then out=$a next=; continue; fi
  case $a in -o) next=1;; *.c) src=$a;; *) args="$args $a";; esac
done
gcc -m32 -Wno-error=implicit-int -w $args -S "$src" -o '"$fixed"' || exit 1
sleep 0.5
if grep -q APP '"$fixed"'; then echo "'"$fixed"':1: error: inline assembly" >&2; exit 1; fi
exec gcc -m32 '"$fixed"' -o "$out"')
run 1 --cc "$fixedcc" --only string_test,expr_test,cast_test,asm_test --jobs 4 --format json
expect_eq "$(json '.configurations[0].summary')" "3 of 4 sections build: 3 match; asm_test does not build; 34 sections left out" \
  "parts that share a fixed temporary file"
expect_in "its build diagnostics name $fixed, a temporary file outside the directories it was given" "$scratch/err"
rm -f "$fixed"
no_temp_left

# A compiler that is killed with SIGKILL (as the kernel kills when memory
# runs out) whenever another of its builds runs beside it, and that rejects
# __typeof__ naming no line: the parts built at once to learn which sections
# build are killed, and so said not to build. A build killed so makes the
# check run again with one build at a time, and a note says why.
oomcc=$(fake oomcc 'case " $* " in *" -E "*|*" --version "*) exec gcc -m32 "$@";; esac
mkdir -p "'"$scratch"'/builds"; touch "'"$scratch"'/builds/$$"; sleep 0.2
n=$(ls "'"$scratch"'/builds" | wc -l); [ "$n" -gt 1 ] && { rm -f "'"$scratch"'/builds/$$"; kill -KILL $$; }
gcc -m32 -D__typeof__=@ "$@" 2>/dev/null; status=$?; rm -f "'"$scratch"'/builds/$$"
[ $status = 0 ] || echo "error: unsupported construct" >&2; exit $status')
run 1 --cc "$oomcc" --only string_test,expr_test,scope_test,typeof_test --jobs 4 --format json
expect_eq "$(json '[.configurations[0].sections[] | select(.outcome != "left out") | "\(.section)=\(.outcome)"] | join(" ")')" \
  "string_test=match expr_test=match scope_test=match typeof_test=does not build" "outcomes of a compiler killed beside other builds"
expect_in "a build of it was killed with SIGKILL (as when memory runs out) while other builds ran, so it was checked again with no other build running" "$scratch/err"
no_temp_left
# A compiler that floods its output is stopped by zarncheck itself (with
# SIGKILL too): that is no reason to check it again.
flood=$(fake flood 'case " $* " in *" -E "*|*" --version "*) exec gcc -m32 "$@";; esac
yes "warning: flooding"')
run 1 --cc "$flood" --only string_test,typeof_test --jobs 4
expect_in "stopped after 16777216 bytes of output" "$scratch/out"
if grep -q "killed with SIGKILL" "$scratch/err"; then fail "a flood that zarncheck stopped made it check again"; fi
no_temp_left

# A section that does not build shows the line of zarntest.c that its first
# diagnostic names, even when the compiler quotes no source.
labelcc=$(fake labelcc 'case " $* " in *" -E "*|*" --version "*) exec gcc -m32 "$@";; esac
out=$(gcc -m32 -Wno-error=implicit-int -D__label__=@ "$@" 2>&1) && exit 0
printf "%s\n" "$out" | sed -n "s/^.*zarntest\.c:\([0-9]*\):[0-9]*: error: .*/zarntest.c, line \1: syntax error/p" | head -n 1
exit 1')
label_line=$(grep -n '^ *__label__ ' "$root/lib/zarntest.c" | head -n 1)
run 1 --cc "$labelcc" --only string_test,local_label_test --format json
expect_eq "$(json '.configurations[0].sections[] | select(.diagnostic_source) | "\(.section):\(.diagnostic_source.line):\(.diagnostic_source.text)"')" \
  "local_label_test:$label_line" "the line a diagnostic names"
valid_report "$scratch/out"
run 1 --cc "$labelcc" --only string_test,local_label_test
expect_in "the line it names: zarntest.c:${label_line%%:*} __label__" "$scratch/out"

# A link that fails: whatever words the driver sums it up in, the linker's
# lines that say what is missing come first.
ldcc=$(fake ldcc 'case " $* " in *" -E "*|*" --version "*) exec gcc -m32 "$@";; esac
out=$(gcc -m32 -Wno-error=implicit-int -Wl,--wrap=puts "$@" 2>&1) && exit 0
echo "mycc: note: linking" >&2
printf "%s\n" "$out" | grep -v collect2 >&2
echo "error: /usr/bin/ld terminated with status 1" >&2
exit 1')
run 1 --cc "$ldcc" --only string_test --format json
expect_eq "$(json '.configurations[0].sections[] | select(.diagnostics) | .diagnostics.lines[:2] | map(test("^/usr/bin/ld: |undefined reference to .__wrap_puts")) | all')" \
  true "the linker's cause first"
no_temp_left
