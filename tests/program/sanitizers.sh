#!/usr/bin/env bash
# Runs the i386 build of the test program under one checking tool, at -O0 and
# at -O2, and fails on any report:
#   ubsan-gcc, ubsan-clang  -fsanitize=undefined -fno-sanitize-recover=all
#   asan-gcc, asan-clang    -fsanitize=address
#   memcheck                valgrind memcheck of a gcc build, leaks counted as errors
# The transcript must also equal that of a plain build of the same compiler
# and level (under memcheck: of the same binary run directly).
# Exits 77 (skipped) with a message when the tool does not exist here.
# Usage: sanitizers.sh PROJECT_ROOT TOOL [SECTION...]
#   With sections named, builds only those (-DZT_ONLY_<section>).
set -uo pipefail

root=${1:?usage: sanitizers.sh PROJECT_ROOT TOOL [SECTION...]}
tool=${2:?usage: sanitizers.sh PROJECT_ROOT TOOL [SECTION...]}
shift 2
only=()
for s in "$@"; do
  only+=("-DZT_ONLY_$s")
done
skip_status=77
memcheck_error_status=99
run_timeout=300

case $tool in
  ubsan-gcc) cc=gcc; flags=(-fsanitize=undefined -fno-sanitize-recover=all) ;;
  ubsan-clang) cc=clang; flags=(-fsanitize=undefined -fno-sanitize-recover=all) ;;
  asan-gcc) cc=gcc; flags=(-fsanitize=address) ;;
  asan-clang) cc=clang; flags=(-fsanitize=address) ;;
  memcheck) cc=gcc; flags=() ;;
  *) echo "sanitizers: unknown tool $tool" >&2; exit 2 ;;
esac
# gcc from 14 on and clang from 16 on reject the old-style definitions'
# implicit int without this option.
flags+=(-Wno-error=implicit-int)

skip() {
  echo "SKIPPED $tool: $*"
  exit $skip_status
}

command -v "$cc" >/dev/null || skip "$cc is not installed"
if [[ $tool == memcheck ]]; then
  command -v valgrind >/dev/null || skip "valgrind is not installed"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$root/lib" "$work/lib"

# Sanitizer runtimes for i386 come in separate packages: without them the
# tool cannot run here at all.
if ((${#flags[@]})); then
  echo 'int main(void) { return 0; }' >"$work/probe.c"
  "$cc" -m32 "${flags[@]}" "$work/probe.c" -o "$work/probe" 2>"$work/probe.log" && "$work/probe" \
    || skip "$cc cannot build or run an i386 program with ${flags[*]}: $(head -n 3 "$work/probe.log")"
fi

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Leaks are memcheck's to find; LeakSanitizer cannot run under ptrace anyway.
export ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1

failed=0
report() {
  echo "FAIL $tool $level: $*"
  failed=1
  level_failed=1
}

for level in -O0 -O2; do
  level_failed=0
  dir=$work/$level
  mkdir -p "$dir"
  if ! (cd "$work/lib" && "$cc" -m32 "$level" -g "${flags[@]}" "${only[@]}" zarntest.c -o "$dir/checked") >"$dir/build.log" 2>&1; then
    report "build failed:"
    head -n 30 "$dir/build.log"
    continue
  fi
  if [[ $tool == memcheck ]]; then
    timeout "$run_timeout" valgrind -q --tool=memcheck --leak-check=full --show-leak-kinds=all \
      --errors-for-leak-kinds=all --error-exitcode=$memcheck_error_status \
      --log-file="$dir/valgrind.log" "$dir/checked" >"$dir/out" 2>"$dir/err" </dev/null
    status=$?
    ((status == 0)) || report "memcheck exit status $status"
    if [[ -s $dir/valgrind.log ]]; then
      report "memcheck reported:"
      head -n 60 "$dir/valgrind.log"
    fi
    "$dir/checked" >"$dir/plain.out" </dev/null
    if ! cmp -s "$dir/plain.out" "$dir/out"; then
      report "transcript under memcheck differs from the direct run:"
      diff "$dir/plain.out" "$dir/out" | head -n 20
    fi
  else
    timeout "$run_timeout" "$dir/checked" >"$dir/out" 2>"$dir/err" </dev/null
    status=$?
    ((status == 0)) || report "exit status $status"
    (cd "$work/lib" && "$cc" -m32 "$level" -Wno-error=implicit-int "${only[@]}" zarntest.c -o "$dir/plain") >>"$dir/build.log" 2>&1 \
      || { report "plain build failed:"; head -n 30 "$dir/build.log"; continue; }
    "$dir/plain" >"$dir/plain.out" </dev/null
    if ! cmp -s "$dir/plain.out" "$dir/out"; then
      report "transcript differs from the plain $cc $level build:"
      diff "$dir/plain.out" "$dir/out" | head -n 20
    fi
  fi
  if [[ -s $dir/err ]]; then
    report "standard error:"
    head -n 60 "$dir/err"
  fi
  ((level_failed)) || echo "ok   $tool $level: no report"
done

exit $failed
