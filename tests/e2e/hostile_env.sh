# Hostile inputs, limits and environments, one small fixture per row: the
# exit status, and what is left (the inputs untouched, the report where it
# belongs, no process running, nothing in $TMPDIR), never the wording.
source "$(dirname "$0")/common.sh"

id=$(basename "$scratch")
leftovers() { ps -e -o stat=,pid=,args= | grep "[${id:0:1}]${id:1}" | grep -v '^Z' || true; }
cd "$scratch"

read -r first count < <(awk -F'\t' '$1 == "string_test" {print $2, $3}' "$root/expected/sections.tsv")
sed -n "${first},$((first + count - 1))p" "$root/expected/zarntest.out" >good.out

# A stand-in compiler that copies a script as the program (no real build):
# cc NAME PROGRAM-BODY [BUILD-STEP [PROBE-STEP]]; without -o (an identity
# probe) it runs PROBE-STEP, by default nothing.
cc() {
  fake "prog-$1" "$2" >/dev/null
  fake "$1" "out=
for a in \"\$@\"; do [ \"\${prev-}\" = -o ] && out=\$a; prev=\$a; done
[ -n \"\$out\" ] || { ${4:-:}; exit 0; }
${3:-:}
cp '$scratch/prog-$1' \"\$out\"" >/dev/null
}
cc good "cat '$scratch/good.out'"
# Fails its build when the report already exists while it builds.
cc sees-report "cat '$scratch/good.out'" "[ ! -e '$scratch/early.txt' ] || exit 1"
wrapper=$(fake wrapper 'exec "$@"')
ln -s "$(command -v sleep)" sleeper
# A daemon of its own, started with a clean environment in a session of
# its own, that it needs later: another configuration's end must leave it.
cc needs-daemon "(env -i setsid '$scratch/sleeper' 300 & echo \$! >daemon.pid); '$scratch/sleeper' 0.6
kill -0 \$(cat daemon.pid) && cat '$scratch/good.out'"
# Its identity probes (-E, --version) never answer.
cc hung-probes "cat '$scratch/good.out'" : "exec '$scratch/sleeper' 300"
cc good-later "'$scratch/sleeper' 0.2; cat '$scratch/good.out'"
# Builds and runs only where TMPDIR is an absolute path, as clang does.
cc absolute-tmp "case \$TMPDIR in /*) cat '$scratch/good.out';; esac" 'case $TMPDIR in /*) ;; *) exit 1;; esac'

mkdir exp mylib
cp "$root/lib/"* mylib/
cp "$root/expected/"{zarntest.out,sections.tsv,deviations.json,hints.json} exp/
printf 'good\t%s\n' "$scratch/good" >exp/reference-matrix.tsv
printf 'good\t%s\n' "$scratch/good" >m.tsv
ln exp/sections.tsv hard-index # in one file system, whatever holds the repository
ln -s exp/zarntest.out link-transcript
mkdir sub
ln -s ../report-by-link.txt sub/dangling
ln -s report-by-link2.txt dangling3
ln -s ../dangling3 sub/dangling4
mkfifo fifo
fixture=$root/tests/mutate/fixture
on_fixture="--lib $fixture --expected $fixture/zarntest.out --sections $fixture/sections.tsv"
"$zarncheck" mutate --format json --mutant twice:5:add-sub:subl $on_fixture >part.json
cp "$root/tests/mutate/equivalent-mutants.tsv" equivalents.tsv

# Expected data with one fault each: a byte-order mark before a file, an
# index that names a section the program does not have, a transcript
# without its final newline.
spoiled() { mkdir "$1" && cp exp/* "$1/"; }
bom() { printf '\357\273\277' | cat - "$1" >"$1.new" && mv "$1.new" "$1"; }
for file in zarntest.out sections.tsv deviations.json hints.json; do spoiled "bom-$file" && bom "bom-$file/$file"; done
printf '\357\273\277good\t%s\n' "$scratch/good" >bom-matrix.tsv
{ printf '\357\273\277'; cat equivalents.tsv; } >bom-equivalents.tsv
spoiled unknown-section && sed -i 's/^string_test\t/strung_test\t/' unknown-section/sections.tsv
spoiled no-final-newline && printf %s "$(cat exp/zarntest.out)" >no-final-newline/zarntest.out
read -r last_first last_count < <(awk -F'\t' '$1 == "builtin_test" {print $2, $3}' exp/sections.tsv)
sed -n "${last_first},$((last_first + last_count - 1))p" exp/zarntest.out >last.out
cc last "cat '$scratch/last.out'"
# The note of the missing newline stands under the expected (-) line, and
# says so.
newline_note_right() {
  jq -r '.configurations[0].sections[] | select(.section == "builtin_test") | .diff[]' out >diff.txt
  grep -B1 '^\\' diff.txt | head -1 | grep -q '^-' || fail "$what: the note is not under the expected line: $(cat diff.txt)"
  ! grep '^\\' diff.txt | grep -q output || fail "$what: the note blames the output: $(cat diff.txt)"
}
named_bom() { grep -q "byte-order mark" err || fail "$what: the message does not name the byte-order mark: $(cat err)"; }

# Terminal controls in a configuration's name (an unnamed configuration
# is named after its command) must not reach the terminal raw: not through
# the status line, a note or an error message.
esc=$(printf 'x\033]0;title\007\033[2J')
# on_terminal ARGS...: zarncheck with its standard error on a terminal
# (a dumb one: the status line is a line of its own per step). script runs
# the command with $SHELL, which may be a POSIX sh that cannot read the $'...'
# quoting of printf %q: the command is bash's.
on_terminal() { SHELL=$BASH TERM=dumb script -qec "$(printf '%q ' timeout -k 5 60 "$zarncheck" "$@")" /dev/null; }
no_raw_controls() { ! grep -q $'\007' out err || fail "$what: a raw control: $(cat -v out err)"; }

# reduce: a compiler whose plain char is unsigned, on the small fixture
# program; a C-Vise that fails at once; a TMPDIR too long for the sockets of
# C-Vise's workers were they made inside it.
ucc=$(fake ucc 'exec gcc -m32 -funsigned-char "$@"')
mkdir failing-cvise
fake failing-cvise/cvise 'echo "Traceback (most recent call last): no such pass" >&2; exit 1' >/dev/null
reduce_fixture="--source-dir $root/tests/reduce/fixture --expected-dir $root/tests/reduce/fixture"
reduce_fixture+=" --pass-group $root/tests/reduce/few-passes.json -j 2 --section chars_test"
long_tmp=$TMPDIR/a-temporary-directory-whose-name-is-long-enough
cvise_temps() { ls -d /tmp/zarncheck-cvise-* 2>/dev/null || true; }
# No short directory that reduce made for C-Vise is left (one of another
# run of this script at the same time goes within seconds).
no_cvise_temp_left() {
  for _ in $(seq 50); do [ -z "$(comm -13 <(echo "$cvise_temps_before") <(cvise_temps))" ] && return; sleep 0.2; done
  fail "$what: left behind: $(comm -13 <(echo "$cvise_temps_before") <(cvise_temps))"
}

# Every input's digest before, to see that none changed.
inputs=(m.tsv exp/* mylib/* good wrapper part.json equivalents.tsv "$root/expected/"* "$root/lib/"*)
digests() { sha256sum "${inputs[@]}"; }
digests >before

# After each row: the inputs as they were, no process, no temporary files.
unchanged() { digests | cmp -s - before || fail "$what: an input changed: $(digests | diff before - || true)"; }
# A file holds a report (the text report names the configuration).
holds_report() { [ -f "$1" ] && grep -q "match; 37 sections left out" "$1" || fail "$what: no report in $1"; }
absent() { [ ! -e "$1" ] && [ ! -L "$1" ] || fail "$what: $1 is there"; }
is_link() { [ -L "$1" ] || fail "$what: $1 is no longer a symbolic link"; }
# reader FILE: reads the FIFO into FILE in the background, started before zarncheck.
reader() { (timeout 60 cat fifo >"$1") & }

# Limits that the system enforces on every thread or process it starts.
# Threads: each takes a stack of RLIMIT_STACK, so a stack of 1 GB under an
# address space of 1.5 GB leaves room for one more thread at most.
# Processes: RLIMIT_NPROC counts every thread of the user, and root is not
# held to it, so root runs the row as nobody; a few more than the user
# runs now leaves zarncheck its threads but not one process.
chmod 711 "$scratch"
chmod 1777 "$TMPDIR"
few_threads() { (ulimit -s 1000000 -v 1500000 && "$@"); }
if [ "$(id -u)" = 0 ]; then
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  user=65534
else
  as_user() { "$@"; }
  user=$(id -u)
fi
# The threads the user runs now, counted without starting one (this shell
# among them, whose place the command takes), and two more.
no_processes() {
  as_user bash -c 'n=0; for t in /proc/[0-9]*/task/[0-9]*; do [ -O "$t" ] && n=$((n + 1)); done
ulimit -u $((n + 2)) && exec "$@"' _ "$@"
}
# Whether the machine produces each condition at all (a second thread, a
# process that the limits refuse); if not, its rows are skipped, and said so.
cat >threads.c <<'EOF_C'
#include <pthread.h>
static void *nothing(void *arg) { return arg; }
int main(void)
{
    pthread_t t[2];
    for (int i = 0; i < 2; ++i)
        if (pthread_create(&t[i], 0, nothing, 0) != 0)
            return 1;
    return 0;
}
EOF_C
gcc -pthread threads.c -o two-threads
if ! (ulimit -s 1000000 -v 1500000) 2>/dev/null; then
  echo "SKIP: the limits of the thread rows cannot be set here"; skip_threads=1
elif few_threads ./two-threads; then
  echo "SKIP: a stack of 1 GB in 1.5 GB of address space does not stop a second thread here"; skip_threads=1
fi
as_user true 2>/dev/null || { echo "SKIP: cannot run as another user here"; skip_processes=1; }
# (bash retries a fork that fails: python does not)
[ -n "${skip_processes-}" ] || no_processes python3 -c 'import os, time
for _ in range(3):
    if os.fork() == 0: time.sleep(0.5); os._exit(0)' 2>/dev/null &&
  { echo "SKIP: RLIMIT_NPROC does not stop a third process here"; skip_processes=1; }

G="--cc $scratch/good --only string_test --expected-dir $scratch/exp"
z() { timeout -k 5 60 "$zarncheck" "$@"; } # a hang fails its row
while IFS='|' read -r what want command after; do
  [ -n "$what" ] || continue
  case $what in
  threads:*) [ -z "${skip_threads-}" ] || continue ;;
  processes:*) [ -z "${skip_processes-}" ] || continue ;;
  C-Vise:*) command -v cvise >/dev/null || { echo "SKIP: $what: C-Vise is not installed (scripts/setup.sh --reduce)"; continue; } ;;
  esac
  # A user other than root shares RLIMIT_NPROC with whatever else it runs:
  # a process of its that ended meanwhile can leave room for one fork, and
  # the row then runs whole (status 0); it is tried again then.
  for attempt in 1 2 3; do
    status=0
    (eval "$command") >out 2>err || status=$?
    case $what:$status in processes:*:0) [ "$user" != 65534 ] || break ;; *) break ;; esac
  done
  [ "$status" = "$want" ] || fail "$what: exit status $status, expected $want; stderr: $(cat err)"
  wait # for a FIFO's reader
  unchanged
  left=$(leftovers)
  [ -z "$left" ] || fail "$what: still running: $left"
  no_temp_left
  eval "$after"
done <<'EOF_CASES'
-o the --matrix file|2|z $G --matrix m.tsv -o m.tsv|
-o deviations.json|2|z $G -o exp/deviations.json|
-o hints.json|2|z $G -o exp/hints.json|
-o the reference matrix|2|z $G --matrix -o exp/reference-matrix.tsv|
-o the compiler script|2|z $G -o good|
-o the --exec wrapper|2|z $G --exec $scratch/wrapper -o wrapper|
-o the exec= wrapper of a matrix row|2|printf 'w\t%s\texec=%s\n' $scratch/good $scratch/wrapper >mw.tsv && z $G --matrix mw.tsv -o $scratch/wrapper|
-o a hard link to the section index|2|z $G -o hard-index|
-o a symbolic link to the transcript|2|z $G -o link-transcript|
-o a file of lib/|2|z $G --source-dir mylib -o mylib/stddef.h|
mutate: -o the equivalents list|2|z mutate --equivalents equivalents.tsv --mutant twice:5:add-sub:subl $on_fixture -o equivalents.tsv|
mutate: -o a --merge part|2|z mutate --merge part.json -o part.json|
mutate: -o the compiler|2|z mutate --cc "$scratch/good -m32" $on_fixture -o good|
reduce: -o the compiler|2|ln -f good good-cc.c && z reduce --cc $scratch/good-cc.c --section string_test -o good-cc.c --expected-dir exp|
-o through a dangling link|0|z $G -o sub/dangling|is_link sub/dangling; holds_report report-by-link.txt
-o through a chain of dangling links|0|z $G -o sub/dangling4|is_link sub/dangling4; is_link dangling3; holds_report report-by-link2.txt
-o a FIFO with its reader waiting|0|reader fifo.txt; z $G -o fifo|holds_report fifo.txt
mutate: --merge -o a FIFO with its reader waiting|0|reader merged.json; z mutate --merge part.json -o fifo|[ -s merged.json ] || fail "$what: nothing read"
no report file before the report is written|0|z --cc $scratch/sees-report --only string_test -o early.txt|holds_report early.txt
no report file on bad input|2|z --cc zarn-no-such-cc -o never.txt|absent never.txt
a daemon with a clean environment, beside another configuration|0|z --cc $scratch/needs-daemon --cc $scratch/good-later --only string_test -j 2|
identity probes that never answer|0|z --cc $scratch/hung-probes --only string_test --format json|[ -n "$(jq -r '.configurations[0].compiler.version_line // empty' out)" ] || fail "$what: the report does not say"
a relative TMPDIR|0|TMPDIR=tmp z --cc $scratch/absolute-tmp --only string_test|
mutate: a relative TMPDIR|0|TMPDIR=tmp z mutate --mutant twice:5:add-sub:subl $on_fixture|
reduce: a failing C-Vise|3|PATH=$scratch/failing-cvise:$PATH z reduce --cc $ucc $reduce_fixture -o bug.c|absent bug.c
C-Vise: reduce in a TMPDIR too long for C-Vise's sockets|0|cvise_temps_before=$(cvise_temps); mkdir -p $long_tmp && TMPDIR=$long_tmp z reduce --cc $ucc $reduce_fixture -o long.c; status=$?; rmdir $long_tmp; no_cvise_temp_left; exit $status|[ -s long.c ] || fail "$what: no reproducer"
a byte-order mark before the transcript|2|z --cc $scratch/good --only string_test --expected-dir bom-zarntest.out|named_bom
a byte-order mark before the section index|2|z --cc $scratch/good --only string_test --expected-dir bom-sections.tsv|named_bom
a byte-order mark before deviations.json|2|z --cc $scratch/good --only string_test --expected-dir bom-deviations.json|named_bom
a byte-order mark before hints.json|2|z --cc $scratch/good --only string_test --expected-dir bom-hints.json|named_bom
a byte-order mark before a matrix file|2|z --matrix bom-matrix.tsv --only string_test --expected-dir exp|named_bom
mutate: a byte-order mark before the equivalents list|2|z mutate --equivalents bom-equivalents.tsv --mutant twice:5:add-sub:subl $on_fixture|named_bom
mutate: a byte-order mark before the transcript|2|mkdir -p mf && cp $fixture/* mf/ && bom mf/zarntest.out && z mutate --mutant twice:5:add-sub:subl --lib mf --expected mf/zarntest.out --sections mf/sections.tsv|named_bom
an index that names a section the program lacks|2|z --cc $scratch/good --only strung_test --expected-dir unknown-section|
mutate: an index that names a section the program lacks|2|mkdir -p mu && cp $fixture/* mu/ && sed -i '0,/^[a-z]/s/^\([a-z_]*\)\t/\1x\t/' mu/sections.tsv && z mutate --mutant twice:5:add-sub:subl --lib mu --expected mu/zarntest.out --sections mu/sections.tsv|
a transcript without its final newline|1|z --cc $scratch/last --only builtin_test --expected-dir no-final-newline --format json|newline_note_right
terminal controls in a name, on the status line|0|on_terminal --cc "$scratch/good '$esc'" --only string_test -o report.txt|no_raw_controls; holds_report report.txt
terminal controls in a name, in a note|0|z --cc "$scratch/good good.out '$esc'" --only string_test|no_raw_controls; [ -s err ] || fail "$what: no note"
terminal controls in a name, in an error|2|z --cc "$scratch/good '$esc'" --cc "$scratch/good '$esc'" --only string_test|no_raw_controls
threads: a matrix that cannot start its threads|3|few_threads "$zarncheck" $G --cc g2=$scratch/good --cc g3=$scratch/good -j 4 -o never.txt|absent never.txt
threads: a campaign that cannot start its threads|3|few_threads "$zarncheck" mutate -j 4 --limit 8 $on_fixture -o never.txt|absent never.txt
processes: a check that cannot start a process|3|no_processes "$zarncheck" $G -j 1|[ ! -s out ] || fail "$what: a report"
processes: a matrix that cannot start its processes|3|no_processes "$zarncheck" $G --cc g2=$scratch/good -j 2|[ ! -s out ] || fail "$what: a report"
processes: a campaign that cannot start its processes|3|no_processes "$zarncheck" mutate -j 2 --limit 4 $on_fixture|[ ! -s out ] || fail "$what: a report"
EOF_CASES
