# Mixed builds (--abi-with): the compiler under test builds one half of the
# program and a reference the other, in both directions.
#   - gcc -m32 -freg-struct-return and gcc -m32 -O0 -mrtd pass the whole build
#     and fail mixed ones, in the section whose call crosses the part of the
#     convention they break;
#   - the reference compilers mixed with each other (gcc against clang, -O0
#     against -O2) match, apart from the listed deviations of the compiler that built the callers' half;
#   - a stand-in that cannot make objects (it ignores -c and links) gets a
#     message saying so, and the rest of the report; one that works through
#     a fixed temporary file in its directory passes; one that stops at its
#     first error ("zarntest.c, line N:") on two sections builds the others
#     in halves (the two are left out of the mixed results);
#   - a reference that cannot be started, or cannot build its halves, is bad
#     input.
source "$(dirname "$0")/common.sh"

# outcomes_of N: the sections of configuration N that do not match.
outcomes_of() { outcomes "$1"; }
half_of() { json ".configurations[$1].mixed.tested_half // \"whole\""; }

# A compiler whose struct_assign_test2 returns with ret instead of ret $4 (it
# forgets to pop the hidden pointer of the structure result): the stack
# pointer of every caller moves by 4 bytes after each call, which
# struct_assign_test, calling it in a loop, sees in the whole build and with
# unoptimised callers; the default reference's callers, which are optimised
# and keep no frame pointer, crash on it. Its callers alone are sound.
nopop=$(fake nopop 'case " $* " in *" -E "*|*" --version "*) exec gcc -m32 "$@";; esac
args=; out=; src=; c=; skip=
for a; do
  if [ -n "$skip" ]; then out=$a; skip=; continue; fi
  case $a in -o) skip=1;; -c) c=-c;; *.c) src=$a;; *) args="$args $a";; esac
done
gcc -m32 $args -S "$src" -o nopop.s || exit 1
awk "/^struct_assign_test2:/ { f = 1 } f && /ret[ \t]+[$]4/ { sub(/ret[ \t]+[$]4/, \"ret\"); f = 0 } { print }" nopop.s >nopop-edited.s
gcc -m32 $c nopop-edited.s -o "$out"')
run 1 --cc "nopop=$nopop" --abi-with 'gcc -m32 -O0' --format json
expect_eq "$(json '[.configurations[] | .verdict] | join(",")')" "differs,differs,match" "nopop with gcc -m32 -O0"
expect_eq "$(outcomes 0) $(outcomes 1)" "struct_assign_test=differs struct_assign_test=differs" "nopop: what differs"
run 1 --cc "nopop=$nopop" --abi-with --format json
expect_eq "$(json '[.configurations[] | .verdict] | join(",")')" "differs,crashed,match" "nopop with the default reference"
expect_eq "$(json '.configurations[1].mixed.reference | join(" ")')" "gcc -m32 -O2 -Wno-error=implicit-int" \
  "the default reference"
expect_eq "$(json '[.configurations[1].sections[] | select(.outcome != "match")][0].section')" struct_assign_test \
  "nopop: the first section that goes wrong"

# Structures returned in registers: whole build fine, both mixed builds fail
# in struct_assign_test, the only function that returns a structure.
# Callees that pop their arguments: at -O0 the frame pointer hides it in the
# whole build; ps, num and fib's callers in string_test see it (with the
# unoptimised reference, whose locals it overwrites); in the callers'
# direction, struct_assign_test sees its stack pointer move on each pass of
# its loop of calls (the callees pop nothing but the hidden pointer).
run 1 --cc 'gcc -m32 -freg-struct-return' --cc 'gcc -m32 -O0 -mrtd' --abi-with 'gcc -m32' --format json
valid_report "$scratch/out"
expect_eq "$(json '.configurations | length')" 6 "results of two configurations with --abi-with"
expect_eq "$(half_of 0) $(json '.configurations[0].verdict')" "whole match" "-freg-struct-return whole"
expect_eq "$(half_of 1) $(outcomes_of 1)" "callees struct_assign_test=differs" "-freg-struct-return, its callees"
expect_eq "$(half_of 2) $(json '.configurations[2].sections[22] | "\(.section)=\(.outcome)"')" \
  "callers struct_assign_test=crashed" "-freg-struct-return, its callers"
expect_eq "$(json '[.configurations[2].sections[:22][] | .outcome] | unique | join(",")')" match \
  "-freg-struct-return, its callers: the sections before the crash"
expect_eq "$(json '.configurations[1].name')" "callees by gcc -m32 -freg-struct-return, callers by gcc -m32" \
  "name of a mixed build"
expect_eq "$(json '.configurations[1].mixed.configuration')" "gcc -m32 -freg-struct-return" "its configuration"
expect_eq "$(json '[.configurations[3:][] | .verdict] | join(",")')" "match,crashed,differs" "-mrtd verdicts"
expect_eq "$(half_of 5) $(outcomes_of 5)" "callers struct_assign_test=differs longlong_test=differs" "-mrtd, its callers"
expect_eq "$(json '[.configurations[4].sections[] | select(.outcome != "match")][0].section')" string_test \
  "-mrtd: the first section that goes wrong"
# Each ABI finding names the call that crosses the halves: in both directions
# of -freg-struct-return, struct_assign_test's call of the structure-returning
# callee (the differing line is printed after it); for -mrtd's callees,
# string_test's call of num, which printed the line. A whole build names none.
struct_call=$(grep -n 'lsta2 = struct_assign_test2(lsta1, 4);' "$root/lib/zarntest.c" | cut -d: -f1)
num_call=$(awk '/^void string_test\(/ { f = 1 } f && /^ +num\(b\);/ { print NR; exit }' "$root/lib/zarntest.c")
crossing='[.sections[] | select(.crossing_call) | "\(.section)@\(.crossing_call.caller_line) \(.crossing_call.callee)"][0] // "none"'
expect_eq "$(json "[.configurations[0,1,2,4] | $crossing] | join(\",\")")" \
  "none,struct_assign_test@$struct_call struct_assign_test2,struct_assign_test@$struct_call struct_assign_test2,string_test@$num_call num" \
  "the calls that cross the halves"
expect_eq "$(json '.configurations[1].sections[] | select(.section == "struct_assign_test") | .crossing_call.caller_text')" \
  "lsta2 = struct_assign_test2(lsta1, 4);" "the crossing call's statement"
run 1 --cc 'gcc -m32 -freg-struct-return' --abi-with 'gcc -m32' --only struct_assign_test --html "$scratch/page.html"
expect_in "the call that crosses the halves: zarntest.c:$struct_call lsta2 = struct_assign_test2(lsta1, 4); (struct_assign_test2 in the callees' half)" "$scratch/out"
expect_in "The call that crosses the halves: zarntest.c:$struct_call <code>lsta2 = struct_assign_test2(lsta1, 4);</code> (struct_assign_test2 in the callees' half)" "$scratch/page.html"

# The partial-build switches reach both halves.
run 1 --cc 'gcc -m32 -freg-struct-return' --abi-with 'gcc -m32' --only kr_test,struct_assign_test --format json
expect_eq "$(json '[.configurations[1].sections[] | select(.outcome != "left out") | "\(.section)=\(.outcome)"] | join(" ")')" \
  "kr_test=match struct_assign_test=differs" "a partial mixed build"
expect_eq "$(json '.configurations[1].builds[0].flags | join(" ")')" \
  "-DZT_ONLY_kr_test -DZT_ONLY_struct_assign_test -DZT_ABI_CALLEES" "the switches of a partial mixed build"

# gcc against clang, -O0 against -O2, both directions: clang's
# __alignof__(func) shows wherever clang builds the callers' half
# (sizeof_test is a caller), whether clang is the compiler under test or
# the reference.
run 0 --cc 'clang -m32 -O2' --abi-with 'gcc -m32 -O0' --format json
expect_eq "$(json '[.configurations[] | "\(.name): \(.verdict)"] | join("; ")')" \
  "clang -m32 -O2: expected deviation; callees by clang -m32 -O2, callers by gcc -m32 -O0: match; callers by clang -m32 -O2, callees by gcc -m32 -O0: expected deviation" \
  "clang -O2 mixed with gcc -O0"
expect_eq "$(outcomes_of 2)" "sizeof_test=expected deviation" "callers by clang"
run 0 --cc 'gcc -m32 -O2' --abi-with 'clang -m32 -O0' --format json
expect_eq "$(outcomes_of 1) | $(outcomes_of 2)" "sizeof_test=expected deviation | " \
  "gcc -O2's callees with clang -O0's callers, and the other way round"
expect_eq "$(json '.configurations[1].mixed.reference_id')" "clang $(clang -dumpversion)" "the reference's identity"
# A compiler that fails to build one half (exit 1, with its diagnostic)
# does support -c: the failed half is told with its diagnostic.
halfcc=$(fake halfcc 'case " $* " in *" -DZT_ABI_CALLERS "*) echo "zarntest.c: error: out of registers" >&2; exit 1;; esac
exec gcc -m32 "$@"')
run 1 --cc "$halfcc" --abi-with --only string_test --format json
expect_eq "$(json '.configurations[2].sections[] | select(.section == "string_test") | .diagnostics.lines | join(" / ")')" \
  "the compiler under test building the callers' half: exit status 1 / zarntest.c: error: out of registers" \
  "a half that does not build"

# A compiler of its own whose __alignof__ of a function is 4, like clang's:
# clang's listed deviation excuses only the mixed build whose callers' half
# (sizeof_test's code) clang built, not the one where the tested compiler did.
align4=$(fake align4 'for a; do case $a in *.c) sed -i "s/(int)__alignof__(func))/4)/" "$a";; esac; done
case " $* " in *" --version "*) echo "align4 1.0"; exit 0;; esac
exec gcc -m32 "$@"')
run 1 --cc "a4=$align4" --abi-with 'clang -m32 -O0' --only sizeof_test --format json
expect_eq "$(json '[.configurations[].sections[] | select(.section == "sizeof_test") | .outcome] | join(" | ")')" \
  "differs | expected deviation | differs" "callers by a compiler that is not clang"

# A young compiler that ignores -c and links whatever it is given: its whole
# build matches, its halves are no objects. One that works through a fixed
# file in its directory builds both halves one after the other and passes.
linker=$(fake linker 'args=; for a; do case $a in -c|-DZT_ABI_*) ;; *) args="$args $a";; esac; done
exec gcc -m32 $args')
fixed=$(fake fixed 'case " $* " in *" -c "*) ;; *) exec gcc -m32 "$@";; esac
for a; do case $a in *.c) src=$a;; esac; prev=$out; out=$a; done
[ -e fixed.s ] && { echo "fixed.s: in use" >&2; exit 1; }
args=; skip=; for a; do if [ -n "$skip" ]; then skip=; continue; fi
  case $a in -o) skip=1;; -c|*.c) ;; *) args="$args $a";; esac; done
gcc -m32 $args -S "$src" -o fixed.s && sleep 0.2 && gcc -m32 -c fixed.s -o "$out"; status=$?
rm -f fixed.s; exit $status')
first=$(fake first 'case " $* " in *" -E "*|*" --version "*) exec gcc -m32 "$@";; esac
out=$(gcc -m32 -D__label__=@ -D__typeof__=@ "$@" 2>&1) && exit 0
printf "%s\n" "$out" | sed -n "s/^.*zarntest\.c:\([0-9]*\):[0-9]*: error: .*/zarntest.c, line \1: unsupported/p" | head -n 1
exit 1')
run 1 --cc "linker=$linker" --cc "fixed=$fixed" --cc "first=$first" --abi-with 'gcc -m32'
for half in "callees by first, callers" "callers by first, callees"; do
  grep -q "^$half by gcc -m32 (.*) \[.*\]: match; 2 sections left out$" \
    "$scratch/out" || fail "$half: $(cat "$scratch/out")"
done
grep -q "^linker (.*) \[.*\]: match$" "$scratch/out" || fail "the whole build of linker is not reported as a match: $(cat "$scratch/out")"
expect_in "$linker makes no object of the callees' half with -c (exited with status 0, but callees.o is an executable or shared object, not an object file), so it cannot be linked with the callers' half of gcc -m32" "$scratch/out"
expect_in "$linker makes no object of the callers' half with -c" "$scratch/out"
grep -q "^callees by fixed, callers by gcc -m32 (.*) \[.*\]: match$" "$scratch/out" || fail "fixed, callees: $(cat "$scratch/out")"
grep -q "^callers by fixed, callees by gcc -m32 (.*) \[.*\]: match$" "$scratch/out" || fail "fixed, callers: $(cat "$scratch/out")"
grep -q "warning" "$scratch/out" && fail "warnings of a half that is no object are quoted: $(cat "$scratch/out")"

# A compiler that cannot build float_test and longlong_test together (it
# names a line of float_test) builds them apart: its halves are built part
# by part too, and both directions match (the halves of both sections
# together failed as the whole build does, and every section was said not
# to build).
pairf=$(fake pairf 'case " $* " in *" -E "*|*" --version "*) exec gcc -m32 "$@";; esac
d=; for a in "$@"; do case $a in -D*) d="$d $a";; esac; done
holds() { gcc -m32 -E $d zarntest.c | grep -qx "void $1(void)"; }
if holds float_test && holds longlong_test; then
  echo "zarntest.c:'"$(grep -n '^void float_test(void)$' "$root/lib/zarntest.c" | cut -d: -f1)"':5: error: out of symbol table space" >&2; exit 1
fi
exec gcc -m32 "$@"')
run 1 --cc "pairf=$pairf" --abi-with 'gcc -m32' --only float_test,longlong_test --format json
expect_eq "$(json '[.configurations[] | "\(.verdict) \([.runs[].sections | length] | join("+"))"] | join(", ")')" \
  "partly built 1+1, match 1+1, match 1+1" "pairf in halves, part by part"
no_temp_left

# A compiler that drops every -D option builds the whole program as each
# half: the link fails on every function twice, and the report says why
# (a probe shows that it ignores -D).
nodef=$(fake nodef 'args=; for a in "$@"; do case $a in -D*) ;; *) args="$args $a";; esac; done
exec gcc -m32 $args')
run 1 --cc "nodef=$nodef" --abi-with 'gcc -m32' --format json
expect_eq "$(json '[.configurations[] | .verdict] | join(", ")')" "match, build failed, build failed" "nodef in halves"
expect_eq "$(json '.configurations[2].sections[0].diagnostics.lines[0]')" \
  "$nodef ignores -D options, so the callers' half it built holds the whole program and cannot be linked with the callees' half of gcc -m32" \
  "why nodef's halves do not link"
no_temp_left

# A fault of the compiler's own (builtin_test's constant detection) shows in
# the mixed build whose callers' half it built: marked as the same as its
# whole build, not as a fault of the calls between the halves.
owncc=$(fake owncc 'exec gcc -m32 -Wno-error=implicit-int "-D__builtin_constant_p(x)=0" "$@"')
run 1 --cc "$owncc" --abi-with --only string_test,builtin_test --format json
expect_eq "$(json '[.configurations[] | [.sections[] | select(.outcome == "differs") | "\(.section):\(.same_as_whole // false)"] | join(" ")] | join("|")')" \
  "builtin_test:false||builtin_test:true" "the whole build's fault, repeated by a mixed build"
valid_report "$scratch/out"
run 1 --cc "$owncc" --abi-with --only string_test,builtin_test
expect_in "section builtin_test: differs, the same as in its whole build $owncc (not a fault of the calls between the halves)" "$scratch/out"
no_temp_left

# Bad references.
run 2 --cc 'gcc -m32' --abi-with no-such-compiler
expect_in "cannot start the compiler of the --abi-with reference: 'no-such-compiler' is not found in PATH" "$scratch/err"
run 2 --cc 'gcc -m32' --abi-with ' '
expect_in "--abi-with: empty reference command" "$scratch/err"
broken=$(fake broken 'echo "zarntest.c, line 3: cannot compile this" >&2; exit 1')
run 2 --cc 'gcc -m32' --abi-with "$broken"
expect_in "the --abi-with reference $broken cannot build the callers' half of the program: exit status 1: zarntest.c, line 3: cannot compile this" "$scratch/err"
# A reference that rejects implicit int (as gcc 14 and clang 16 do) is told
# what builds the old-style definitions.
run 2 --cc 'gcc -m32 -Wno-error=implicit-int' --abi-with 'gcc -m32 -Werror=implicit-int' --only scope_test
expect_in "[-Werror=implicit-int] (hint: f1 (scope_test)" "$scratch/err"
expect_in "-Wno-error=implicit-int restores the C89 meaning" "$scratch/err"
no_temp_left
echo "abi: ok"
