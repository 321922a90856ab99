# Hostile compilers and programs, one small fixture each, and bad input:
# whatever they do, zarncheck gives the right exit status, leaves no process
# running and nothing in $TMPDIR. The stand-in compilers copy a script as
# "the program", so no row waits for a real build.
source "$(dirname "$0")/common.sh"

id=$(basename "$scratch")
# Processes still alive whose command line names the scratch directory: the
# fixtures and the sleepers they start (the bracket keeps grep itself out).
leftovers() { ps -e -o stat=,pid=,args= | grep "[${id:0:1}]${id:1}" | grep -v '^Z' || true; }

ln -s "$(command -v sleep)" "$scratch/sleeper"
sleeper=$scratch/sleeper
started=$scratch/started

# The transcript of string_test alone.
read -r first count < <(awk -F'\t' '$1 == "string_test" {print $2, $3}' "$root/expected/sections.tsv")
sed -n "${first},$((first + count - 1))p" "$root/expected/zarntest.out" >"$scratch/good.out"

# program NAME BODY: a shell script that stands for the built program.
program() { fake "$1" "$2" >/dev/null; }

# compiler NAME PROGRAM [BUILD-STEP]: a stand-in compiler that runs
# BUILD-STEP, then copies the program NAME as its output; without -o (the
# identity probe) it prints nothing.
compiler() {
  fake "$1" "out=
for a in \"\$@\"; do [ \"\${prev-}\" = -o ] && out=\$a; prev=\$a; done
[ -n \"\$out\" ] || exit 0
${3:-:}
cp '$scratch/$2' \"\$out\"" >/dev/null
}

program good "cat '$scratch/good.out'"
program differs "echo nothing like it"
program escapes "setsid '$sleeper' 300 & (set -m; '$sleeper' 301 &); env -i setsid '$sleeper' 302 &
cat '$scratch/good.out'"
program hangs "touch '$started'; cat '$scratch/good.out'; exec '$sleeper' 300"
program stubborn "trap '' TERM; touch '$started'; setsid '$sleeper' 300 & while :; do '$sleeper' 1; done"
program locks-dirs "mkdir -p locked \"\$TMPDIR/locked\"; touch locked/f \"\$TMPDIR/locked/f\"; chmod 0 locked \"\$TMPDIR/locked\"
cat '$scratch/good.out'"
program long-lines "yes a | tr -d '\\n' | head -c 1000000; echo; yes b | tr -d '\\n' | head -c 118000"
# A daemon of its own (as a compiler cache starts one) that it needs later:
# the end of another configuration's run must not kill it.
program needs-its-daemon "(setsid '$sleeper' 300 & echo \$! >daemon.pid); '$sleeper' 0.6
kill -0 \$(cat daemon.pid) && cat '$scratch/good.out'"
program good-later "'$sleeper' 0.2; cat '$scratch/good.out'"
program controls "printf 'del \\177 c1 \\302\\205 nonchar \\357\\277\\276\\n'"

compiler cc-good good
compiler cc-differs differs
compiler cc-escapes good "setsid '$sleeper' 300 & (set -m; '$sleeper' 301 &); env -i setsid '$sleeper' 302 &"
compiler cc-runs-escapes escapes
compiler cc-hangs hangs
compiler cc-stubborn stubborn
compiler cc-controls controls
program not-utf8 "printf 'bad \\377\\376 bytes\\n'"
compiler cc-not-utf8 not-utf8
compiler cc-locks-dirs locks-dirs
compiler cc-needs-its-daemon needs-its-daemon
compiler cc-good-later good-later
compiler cc-long-lines long-lines
compiler cc-floods good "yes 'error: flood' | head -c 20000000; exit 1"
# A compiler stopped halfway leaves its temporary files, unless it is
# stopped with SIGTERM and given the time to remove them: this one cannot.
compiler cc-leaves-temps good "echo asm >\"\${TMPDIR:-/tmp}/cc-left.s\"; trap '' TERM; touch '$started'; '$sleeper' 300"
compiler cc-slow good "'$sleeper' 300"
# A reference gcc (the one that maps the cited lines to the source) that hangs.
mkdir "$scratch/slow-gcc"
fake slow-gcc/gcc "touch '$started'; exec '$sleeper' 300" >/dev/null
mkdir "$scratch/bin"
cp "$scratch/cc-good" "$scratch/bin/zarn-relative-cc"

# Expected-data directories with one fault each.
expected_with() { # NAME: a copy of expected/ to spoil
  mkdir "$scratch/$1"
  cp "$root/expected/"{zarntest.out,sections.tsv,deviations.json} "$scratch/$1/"
}
expected_with huge-count
# The last section's line count wraps first + count around to first - 1,
# where a made-up section then starts and ends with the transcript.
awk -F'\t' 'BEGIN {OFS = "\t"} {row[NR] = $0} !/^#/ && $1 != "" {last = NR; first = $2; count = $3}
  END {for (i = 1; i <= NR; i++) {if (i == last) {split(row[i], f, "\t"); row[i] = f[1] OFS f[2] OFS "18446744073709551615"} print row[i]}
       print "made_up", first - 1, count + 1}' "$root/expected/sections.tsv" >"$scratch/huge-count/sections.tsv"
expected_with unknown-deviation
echo '[{"compiler": "gcc", "section": "no_such_test", "expected": "a", "actual": "b", "reason": "r"}]' \
  >"$scratch/unknown-deviation/deviations.json"
expected_with crlf-matrix
printf 'good\t%s\r\n' "$scratch/cc-good" >"$scratch/crlf-matrix/reference-matrix.tsv"
printf 'good\t%s -O2\0garbage\n' "$scratch/cc-good" >"$scratch/nul-matrix.tsv"

# A mutation campaign's report of one mutant, and copies of it with bad
# numbers, for --merge.
fixture=$root/tests/mutate/fixture
on_fixture="--lib $fixture --expected $fixture/zarntest.out --sections $fixture/sections.tsv"
"$zarncheck" mutate --format json --mutant twice:5:add-sub:subl $on_fixture >"$scratch/part.json"
jq '.shard_count = -1' "$scratch/part.json" >"$scratch/negative-shards.json"
jq '.shard_count = 4294967295 | .shards = [1]' "$scratch/part.json" >"$scratch/huge-shards.json"
jq '.candidates = -5' "$scratch/part.json" >"$scratch/negative-candidates.json"
jq '.timeout_ms = -1' "$scratch/part.json" >"$scratch/negative-timeout.json"

# signal SIGNALS ARGS...: zarncheck in the background until the program or
# compiler has started, then each of the comma-separated signals, 0.1 s
# apart; the status is zarncheck's.
signal() {
  local signals=$1 pid status=0
  shift
  rm -f "$started"
  "$zarncheck" "$@" &
  pid=$!
  for _ in $(seq 200); do [ -e "$started" ] && break; sleep 0.02; done
  [ -e "$started" ] || fail "the fixture never started"
  local pause=
  for sig in ${signals//,/ }; do
    $pause
    kill -"$sig" "$pid"
    pause="sleep 0.1"
  done
  wait "$pid" || status=$?
  return "$status"
}
z() { "$zarncheck" "$@"; }

# tap_is_sound CONFIGURATIONS: one test line per configuration and section,
# no '#' but an escaped one in a test line but for the SKIP and TODO of
# sections left out, and no byte in the YAML blocks that YAML does not
# allow (DEL, C1 controls, U+FFFE).
tap_is_sound() {
  [ "$(grep -cE '^(not )?ok ' "$scratch/out")" = "$(($1 * 38))" ] || fail "TAP test lines: $(cat "$scratch/out")"
  sed -i 's/ # SKIP left out$//' "$scratch/out"
  ! grep -E '^(not )?ok ' "$scratch/out" | grep -qE '(^|[^\\])#' || fail "a directive in a name: $(cat "$scratch/out")"
  perl -ne 'exit 1 if /\x7f|\xc2[\x80-\x9f]|\xef\xbf[\xbe\xbf]/' "$scratch/out" ||
    fail "bytes YAML does not allow: $(cat -v "$scratch/out")"
}

newline_word=$(printf "x\nok 2 - injected")
escape_word=$(printf 'x\033]0;title\007\033[2J')
latin1_word=$(printf 'caf\351')
cc_good=$scratch/cc-good
while IFS='|' read -r what want command; do
  status=0
  (eval "$command") >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" = "$want" ] ||
    fail "$what: exit status $status, expected $want; stderr: $(cat "$scratch/err"); report: $(head -c 2000 "$scratch/out")"
  left=$(leftovers)
  [ -z "$left" ] || fail "$what: still running: $left"
  no_temp_left
  case $what in
  tap*) tap_is_sound "${what##* }" ;;
  small*) [ "$(wc -c <"$scratch/out")" -lt 20000 ] || fail "$what: a report of $(wc -c <"$scratch/out") bytes" ;;
  utf8*) iconv -f UTF-8 -t UTF-8 "$scratch/out" >/dev/null && perl -ne 'exit 1 if /[\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]/' "$scratch/out" ||
    fail "$what: $(cat -v "$scratch/out")" ;;
  quiet*) [ ! -s "$scratch/out" ] || fail "$what: a report: $(head -c 500 "$scratch/out")"
    ! grep -q "names no source lines" "$scratch/err" || fail "$what: $(cat "$scratch/err")" ;;
  plain*) perl -ne 'exit 1 if /[\x00-\x08\x0b-\x1f\x7f]/' "$scratch/out" || fail "$what: $(cat -v "$scratch/out")" ;;
  esac
done <<'EOF_CASES'
a timeout of 1e10 s is no limit|0|z --cc $cc_good --only string_test --timeout 1e10
inf is no limit|0|z --cc $cc_good --only string_test --timeout inf --build-timeout inf
a build timeout of 9223372036 s is no limit|0|z --cc $cc_good --only string_test --build-timeout 9223372036
nan is refused|2|z --cc $cc_good --only string_test --timeout nan
a compiler's grandchildren leave their group|0|z --cc $scratch/cc-escapes --only string_test
a program's grandchildren leave their group|0|z --cc $scratch/cc-runs-escapes --only string_test
a program that locks directories in its way|0|z --cc $scratch/cc-locks-dirs --only string_test
small: a line of a megabyte|1|z --cc $scratch/cc-long-lines --only string_test
small: a line of a megabyte in JSON|1|z --cc $scratch/cc-long-lines --only string_test --format json
small: a compiler that floods its output|1|z --cc $scratch/cc-floods --only string_test
a daemon that another configuration's end leaves alone|0|z --cc $scratch/cc-needs-its-daemon --cc $scratch/cc-good-later --only string_test -j 2
a build that hangs beyond its timeout|1|z --cc $scratch/cc-slow --only string_test --build-timeout 0.2
SIGINT|130|signal INT --cc $scratch/cc-hangs --only string_test
SIGTERM|143|signal TERM --cc $scratch/cc-hangs --only string_test
SIGQUIT|131|signal QUIT --cc $scratch/cc-hangs --only string_test
SIGHUP|129|signal HUP --cc $scratch/cc-hangs --only string_test
SIGUSR1|138|signal USR1 --cc $scratch/cc-hangs --only string_test
SIGUSR2|140|signal USR2 --cc $scratch/cc-hangs --only string_test
SIGALRM|142|signal ALRM --cc $scratch/cc-hangs --only string_test
SIGPIPE|141|signal PIPE --cc $scratch/cc-hangs --only string_test
a second SIGINT during cleanup|130|signal INT,INT --cc $scratch/cc-stubborn --only string_test
SIGINT while a compiler writes its temporary files|130|signal INT --cc $scratch/cc-leaves-temps --only string_test
quiet: SIGINT while the cited lines are mapped to the source|130|XDG_CACHE_HOME=$scratch/map-cache PATH=$scratch/slow-gcc:$PATH signal INT --cc $scratch/cc-differs --only string_test
a report to a full disk|4|z --cc $cc_good --only string_test >/dev/full
a report to a directory, found out before any build|2|z --cc $scratch/cc-slow --only string_test -o $scratch
mutate: a report to a directory|2|z mutate -o $scratch $on_fixture
a JSON report to a full disk|4|z --cc $cc_good --only string_test --format json >/dev/full
a report to a closed standard output|4|z --cc $cc_good --only string_test >&-
mutate: a report to a closed standard output|4|timeout -k 5 30 "$zarncheck" mutate --mutant twice:5:add-sub:subl $on_fixture >&-
mutate: standard input and error closed|0|timeout -k 5 30 "$zarncheck" mutate --mutant twice:5:add-sub:subl $on_fixture <&- 2>&-
utf8: mutate: JSON of a command that is not UTF-8|0|z mutate --format json --mutant twice:5:add-sub:subl --cc "gcc -m32 -O0 -Wno-error=implicit-int -DX=$latin1_word" $on_fixture
utf8: mutate: mutation report of a command that is not UTF-8|0|z mutate --format mutation-report --mutant twice:5:add-sub:subl --cc "gcc -m32 -O0 -Wno-error=implicit-int -DX=$latin1_word" $on_fixture
a compiler found through PATH=.|0|cd $scratch/bin && PATH=.:$PATH z --cc zarn-relative-cc --only string_test
a compiler found through an empty PATH entry|0|cd $scratch/bin && PATH=:$PATH z --cc zarn-relative-cc --only string_test
plain: terminal controls in a name|0|z --cc "$cc_good '$escape_word'" --only string_test --color never
plain: terminal controls in the names of a table|0|z --cc "$cc_good '$escape_word'" --cc "$cc_good" --only string_test --color never
tap: a newline in a word of the command 1|0|z --format tap --cc "$cc_good '$newline_word'" --only string_test
tap: a TODO directive in a name 1|1|z --format tap --cc "$scratch/cc-differs 'x # TODO'" --only string_test
utf8: bytes that are not UTF-8 in a text diff|1|z --cc $scratch/cc-not-utf8 --only string_test --color never
utf8: DEL and C1 in a text diff|1|z --cc $scratch/cc-controls --only string_test --color never
tap: DEL, C1 and U+FFFE in the YAML block 1|1|z --format tap --cc $scratch/cc-controls --only string_test
a section index whose line count wraps|2|z --cc $cc_good --expected-dir $scratch/huge-count
a deviation of an unknown section|2|z --cc $cc_good --only string_test --expected-dir $scratch/unknown-deviation
a matrix file with CRLF line ends|0|z --matrix --only string_test --expected-dir $scratch/crlf-matrix
a NUL byte in a matrix command|2|z --matrix $scratch/nul-matrix.tsv --only string_test
one configuration given twice|2|z --cc $cc_good --cc $cc_good --only string_test
--only= with nothing after it|2|z --cc $cc_good --only= string_test
mutate: a shard count of -1|2|z mutate --shard 1/-1 $on_fixture
mutate: a compiler that is not there|2|z mutate --cc zarn-no-such-cc $on_fixture
mutate: --merge of a directory|2|z mutate --merge $scratch
mutate: --merge of a negative shard count|2|z mutate --merge $scratch/negative-shards.json
mutate: --merge of a huge shard count|2|z mutate --merge $scratch/huge-shards.json
mutate: --merge of a negative candidate count|2|z mutate --merge $scratch/negative-candidates.json
mutate: --merge of a negative timeout|2|z mutate --merge $scratch/negative-timeout.json
mutate: a report to a full disk|4|z mutate --merge $scratch/part.json >/dev/full
mutate: SIGINT while the listing is made|130|signal INT mutate --cc $scratch/cc-leaves-temps $on_fixture
EOF_CASES

# A mutant that does not assemble is a compile error, but an assembler that
# no longer builds anything (a full disk) stops the campaign: its score
# would be that of what is left.
fake as-rejects-subl 'case " $* " in *" m.s "*) ! grep -q "	subl	%eax, %eax" m.s || { echo "m.s:1: Error: bad instruction" >&2; exit 1; };; esac
exec gcc "$@"' >/dev/null
fake as-disk-full 'case " $* " in *" m.s "*|*" u.s "*) echo "m.o: No space left on device" >&2; exit 1;; esac
exec gcc "$@"' >/dev/null
run 0 mutate --cc "$scratch/as-rejects-subl -m32" --mutant twice:5:add-sub:subl $on_fixture
expect_in "not counted: 1 compile errors" "$scratch/out"
run 3 mutate --cc "$scratch/as-disk-full -m32" --mutant twice:5:add-sub:subl $on_fixture
expect_in "the unmutated listing no longer builds" "$scratch/err"
expect_in "No space left on device" "$scratch/err"
no_temp_left

# A report written into a pipe that nobody reads: SIGTERM still ends
# zarncheck at once (every child has ended by then, nothing is left to
# remove), instead of waiting in the write for as long as the reader sleeps.
mkfifo "$scratch/stuck"
("$sleeper" 60 <"$scratch/stuck") &
reader=$!
configs=()
for n in 1 2 3 4 5 6 7 8; do configs+=(--cc "c$n=$scratch/cc-differs -DN=$n"); done
"$zarncheck" "${configs[@]}" >"$scratch/stuck" 2>"$scratch/err" &
pid=$!
for _ in $(seq 100); do grep -q pipe_write "/proc/$pid/wchan" 2>/dev/null && break; sleep 0.1; done
grep -q pipe_write "/proc/$pid/wchan" || fail "the report never blocked in its write: $(cat "/proc/$pid/wchan" 2>&1)"
kill -TERM "$pid"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  fail "SIGTERM did not end zarncheck blocked in writing its report"
fi
status=0
wait "$pid" || status=$?
expect_eq "$status" 143 "exit status after SIGTERM in the report's write"
kill "$reader" 2>/dev/null || true
no_temp_left
