#!/usr/bin/env bash
# Runs one gcc -m32 -O2 build of the test program under the process
# conditions a user may give it: arguments, standard input closed, standard
# output to a file, a pipe, a pseudo-terminal and /dev/full, and a second run
# in an emptied environment.  Each run must exit with status 0, write nothing
# to standard error, and print byte for byte what the run to a file printed;
# that transcript must be the expected one.
# Usage: process.sh PROJECT_ROOT [SECTION...]
#   With sections named, builds only those (-DZT_ONLY_<section>) and does
#   not compare with the expected transcript.
set -uo pipefail

root=${1:?usage: process.sh PROJECT_ROOT [SECTION...]}
shift
only=()
for s in "$@"; do
  only+=("-DZT_ONLY_$s")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$root/lib" "$work/lib"
(cd "$work/lib" && gcc -m32 -O2 -Wno-error=implicit-int "${only[@]}" zarntest.c -o "$work/zarntest") >"$work/build.log" 2>&1 || {
  echo "FAIL: gcc -m32 -O2 cannot build the program:"
  head -n 30 "$work/build.log"
  exit 1
}
program=$work/zarntest
cd "$work" || exit 1

failed=0
fail() {
  echo "FAIL $*"
  failed=1
}

# Checks the status and standard error of the run named $1.
check_run() {
  local name=$1 status=$2 ok=0
  [[ $status == 0 ]] || { fail "$name: exit status $status"; ok=1; }
  [[ -s $name.err ]] && { fail "$name: wrote to standard error: $(head -c 300 "$name.err")"; ok=1; }
  return $ok
}

# Checks that the run named $1 printed what the run to a file printed.
check_same() {
  if cmp -s file.out "$1.out"; then
    echo "ok   $1"
  else
    fail "$1: transcript differs from the run to a file:"
    diff file.out "$1.out" | head -n 10
  fi
}

"$program" >file.out 2>file.err </dev/null
check_run file $?
if ((${#only[@]} == 0)); then
  if cmp -s "$root/expected/zarntest.out" file.out; then
    echo "ok   file: the expected transcript"
  else
    fail "file: transcript differs from expected/zarntest.out (the matrix test names the sections)"
  fi
fi
[[ -s file.out ]] || fail "file: nothing printed"

"$program" one 'two words' --help - >arguments.out 2>arguments.err </dev/null
check_run arguments $?
check_same arguments

"$program" >stdin-closed.out 2>stdin-closed.err <&-
check_run stdin-closed $?
check_same stdin-closed

"$program" 2>pipe.err </dev/null | cat >pipe.out
check_run pipe "${PIPESTATUS[0]}"
check_same pipe

env -i "$program" >second-run.out 2>second-run.err </dev/null
check_run second-run $?
check_same second-run

# A full device fails every write; the program does not look and still exits 0.
"$program" >/dev/full 2>full.err </dev/null
check_run full $? && echo "ok   full"

# A pseudo-terminal by script(1): output processing is switched off so that
# the terminal does not turn each newline into CR LF, and the program's
# standard error is kept apart.  script needs an open standard input.
if command -v script >/dev/null; then
  script -q -e -c "stty -opost; [ -t 1 ] || exit 97; exec '$program' 2>terminal.err" /dev/null \
    >terminal.out 2>/dev/null </dev/null
  status=$?
  [[ $status == 97 ]] && fail "terminal: standard output was no terminal"
  check_run terminal $status
  check_same terminal
else
  fail "terminal: script (util-linux) is not installed; scripts/setup.sh installs it"
fi

exit $failed
