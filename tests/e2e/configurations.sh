# Naming configurations, a user's matrix file with per-row choices, the
# identity probe, and line numbers that do not depend on what was built.
source "$(dirname "$0")/common.sh"

# Each invocation of this stand-in notes its directory and its arguments.
logcc=$(fake logcc "echo \"\$PWD \$*\" >>'$scratch/calls'; exec gcc -m32 \"\$@\"")
wrapper=$(fake wrapper "echo wrapped >>'$scratch/wrapped'; exec \"\$@\"")

# A matrix of the user's own: a skip for one row leaves the others whole;
# repeated skip= columns add up; timeout=inf is no limit.
{ printf '%s\n' '# my compilers' \
  "plain	$logcc -O0" \
  "skipper	$logcc -O1	skip=asm_test	skip=goto_test	timeout=inf" \
  "picky	$logcc -O2	only=string_test	exec=$wrapper"; } >"$scratch/mine.tsv"
run 0 --matrix "$scratch/mine.tsv" --cc "named=gcc -m32 -O2" --only string_test,goto_test,asm_test,loop_test --format json
valid_report "$scratch/out"
expect_eq "$(json '[.configurations[].name] | join(" ")')" "named plain skipper picky" "configuration names"
expect_eq "$(json '.configurations[0].command | join(" ")')" "gcc -m32 -O2" "a named configuration's command"
summaries=$(json '[.configurations[] | "\(.name): \(.summary)"] | join("\n")')
expect_eq "$summaries" "named: match; 34 sections left out
plain: match; 34 sections left out
skipper: match; 36 sections left out
picky: match; 37 sections left out" "what each row checked"
expect_eq "$(json '[.configurations[2].sections[] | select(.outcome == "match") | .section] | join(" ")')" \
  "string_test loop_test" "the sections of the row with a skip"
[ "$(wc -l <"$scratch/wrapped")" = 1 ] || fail "the exec= wrapper ran $(cat "$scratch/wrapped" 2>/dev/null | wc -l) times, not once"

# The identity probe runs in a directory of its own, never in a build's.
builds=$(grep -v -e ' -E ' -e ' --version' "$scratch/calls" | cut -d' ' -f1 | sort -u)
probes=$(grep -e ' -E ' -e ' --version' "$scratch/calls" | cut -d' ' -f1 | sort -u)
[ -n "$builds" ] && [ -n "$probes" ] || fail "no builds or no probes in $(cat "$scratch/calls")"
[ -z "$(comm -12 <(echo "$builds") <(echo "$probes"))" ] || fail "a probe ran in a build's directory: $(cat "$scratch/calls")"

# A compiler for another target (gcc without -m32) gets a note that says so.
run 1 --cc "gcc" --only sizeof_test
expect_in "zarncheck: note: gcc: the compiler does not define __i386__ but another target's macros" "$scratch/err"
run 0 --cc "gcc -m32" --only sizeof_test
! grep -q "__i386__" "$scratch/err" || fail "an i386 compiler is told it is not one: $(cat "$scratch/err")"

# A name that is its command is said once in the text report.
run 0 --cc "gcc -m32" --only string_test
expect_eq "$(head -n 1 "$scratch/out")" "gcc -m32 [gcc $(gcc -dumpfullversion)]: match; 37 sections left out" "verdict line"

# A probe that hangs (past its own timeout, here the build timeout) or answers
# with terminal controls changes no verdict and reaches no terminal raw.
slowprobe=$(fake slowprobe 'case " $* " in *" --version "*) exec sleep 300;; esac; exec gcc -m32 "$@"')
start=$(date +%s)
run 0 --cc "$slowprobe" --only string_test --build-timeout 2 --format json
[ $(($(date +%s) - start)) -lt 20 ] || fail "a hanging probe held the check up"
expect_eq "$(json '.configurations[0] | "\(.verdict) \(.compiler | has("id"))"')" "match false" "a probe that hangs"
# A relative path in a compiler's options is noted: the compiler runs in a
# copy of lib/, where it would be taken from there.
mkdir -p "$scratch/inc"
(cd "$scratch" && "$zarncheck" --cc "gcc -m32 -Wno-error=implicit-int -Iinc" --only string_test >/dev/null 2>err.txt)
expect_in "zarncheck: note: gcc -m32 -Wno-error=implicit-int -Iinc: the compiler runs in a copy of lib/, so the relative path 'inc' of its command is not taken from here" "$scratch/err.txt"
rm -r "$scratch/inc" "$scratch/err.txt"
# -o - is standard output, for the check and for mutate, and makes no file
# named "-".
(cd "$scratch" && "$zarncheck" --root "$root" --cc "gcc -m32 -Wno-error=implicit-int" --only string_test -o - \
  >dash.out) || fail "-o -: exit status $?"
expect_in "match; 37 sections left out" "$scratch/dash.out"
(cd "$scratch" && "$zarncheck" mutate --lib "$root/lib" --only string_test --limit 1 -o - >dash.out) ||
  fail "mutate -o -: exit status $?"
expect_in "mutation score" "$scratch/dash.out"
[ ! -e "$scratch/-" ] || fail "-o - wrote a file named -"
rm "$scratch/dash.out"

# A gcc that is slow to answer --version (a loaded machine) is still
# identified, so that the deviations listed for it still apply.
slowgcc=$(fake slowgcc 'case " $* " in *" --version "*) sleep 6;; esac; exec gcc -m32 "$@"')
run 0 --cc "$slowgcc" --only string_test --format json
expect_eq "$(json '.configurations[0] | "\(.verdict) \(.compiler.id)"')" "match gcc $(gcc -dumpfullversion)" "a probe that answers late"
rudecc=$(fake rudecc 'case " $* " in *" --version "*) printf "\033]0;owned\007\033[2Jrude 1.0\n"; exit 0;; esac; exec gcc -m32 "$@"')
run 0 --cc "$rudecc" --only string_test
expect_eq "$(head -n 1 "$scratch/out")" "$rudecc ["'\x1b]0;owned\x07\x1b[2Jrude 1.0'"]: match; 37 sections left out" \
  "escaped identity"
! grep -q $'\033' "$scratch/out" || fail "a terminal control reached the report"
no_temp_left

# A partial build cites the lines of the whole expected transcript, like
# the full build.
ucc=$(fake ucc 'exec gcc -m32 -funsigned-char "$@"')
run 1 --cc "$ucc" --format json
full=$(json '.configurations[0].sections[] | select(.section == "cast_test") | .diff[0]')
run 1 --cc "$ucc" --only cast_test --format json
part=$(json '.configurations[0].sections[] | select(.section == "cast_test") | .diff[0]')
expect_eq "${part/ +1,/ +X,}" "${full/ +$(sed -n 's/^cast_test\t\([0-9]*\)\t.*/\1/p' "$root/expected/sections.tsv"),/ +X,}" \
  "hunk header of a partial build"
case $full in "@@ -"*" line 1 of cast_test") ;; *) fail "hunk header: $full" ;; esac

# Bad matrix files are bad input.
while IFS='|' read -r row message; do
  printf '%b\n' "$row" >"$scratch/bad.tsv"
  run 2 --matrix "$scratch/bad.tsv"
  expect_in "$message" "$scratch/err"
done <<'EOF_CASES'
a\tgcc -m32\tskip=no_such_section|unknown section "no_such_section" in skip=; valid sections: string_test, expr_test, macro_test
a\tgcc -m32\tcolour=red|unknown column "colour"
a\tgcc -m32\tskip|not KEY=VALUE
a\tgcc -m32\ttimeout=-1|timeout "-1"
a\tgcc -m32\tonly=string_test\tskip=string_test|leave no section
EOF_CASES
run 2 --matrix "$scratch"
expect_in "cannot read the matrix $scratch: it is a directory" "$scratch/err"
run 2 --cc "x=gcc -m32" --cc "x=gcc -m32 -O2"
expect_in "configuration x is given twice" "$scratch/err"
run 2 --cc "x<b>=gcc -m32"
expect_in 'configuration name "x<b>" may hold only letters, digits and . _ + -' "$scratch/err"
no_temp_left
