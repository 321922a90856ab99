# Bad usage and bad input end with exit status 2, a message on standard
# error and no report; --help tells the exit statuses and ends with 0.
source "$(dirname "$0")/common.sh"

mkdir "$scratch/expected"
cp "$root/expected/zarntest.out" "$root/expected/deviations.json" "$scratch/expected/"
sed '2s/\t23$/\t24/' "$root/expected/sections.tsv" >"$scratch/expected/sections.tsv"
printf 'broken row without a tab\n' >"$scratch/matrix.tsv"
mkdir "$scratch/bad-matrix"
cp "$root/expected/"{zarntest.out,sections.tsv,deviations.json} "$scratch/bad-matrix/"
cp "$scratch/matrix.tsv" "$scratch/bad-matrix/reference-matrix.tsv"
printf '#!/nonexistent/interp -x\necho hi\n' >"$scratch/badinterp"
# Each expected file in turn a directory, which opens as an empty stream.
for file in zarntest.out sections.tsv deviations.json hints.json; do
  mkdir "$scratch/dir-$file"
  cp "$root/expected/"{zarntest.out,sections.tsv,deviations.json,hints.json} "$scratch/dir-$file/"
  rm "$scratch/dir-$file/$file" && mkdir "$scratch/dir-$file/$file"
done
chmod +x "$scratch/badinterp"
printf '#!/bin/sh\r\nexec gcc -m32 "$@"\r\n' >"$scratch/crlf-cc"
chmod +x "$scratch/crlf-cc"

while IFS='|' read -r args message; do
  eval "set -- $args"
  run 2 "$@"
  expect_in "$message" "$scratch/err"
  [ ! -s "$scratch/out" ] || fail "zarncheck $args: a report on bad input: $(cat "$scratch/out")"
done <<EOF_CASES
--cc /nonexistent/cc|cannot start the compiler of /nonexistent/cc: '/nonexistent/cc' is not an executable file
--cc 'zarn-no-such-cc -O2' --only string_test|'zarn-no-such-cc' is not found in PATH
--matrix --cc 'gcc -m32' --cc zarn-no-such-cc|zarn-no-such-cc
--only string_test --exec zarn-no-such-wrapper|cannot start the --exec wrapper
--cc $scratch/badinterp --only string_test|cannot run '$scratch/badinterp': its interpreter '/nonexistent/interp' does not exist
--cc $scratch/crlf-cc --only string_test|cannot run '$scratch/crlf-cc': its interpreter '/bin/sh\\r' does not exist: the script's lines end in CR LF
--cc "gcc 'unbalanced"|unbalanced single quote
--cc ''|empty compiler command
--exec "qemu-i386 \\"oops"|unbalanced double quote
--only no_such_section|string_test, expr_test
--skip string_test,no_such_section|no_such_section
--bogus|--bogus
--format xml|xml
--color sometimes|sometimes
--timeout 0|--timeout
--jobs 0|--jobs
--only|--only
stray-argument|stray-argument
--root /nonexistent|no zarntest.c in /nonexistent/lib
--expected-dir $scratch/expected|sections.tsv
--matrix --expected-dir $scratch/bad-matrix|reference-matrix.tsv:1
--only string_test --expected-dir $scratch/dir-zarntest.out|cannot read expected transcript $scratch/dir-zarntest.out/zarntest.out: it is a directory
--only string_test --expected-dir $scratch/dir-sections.tsv|cannot read section index $scratch/dir-sections.tsv/sections.tsv: it is a directory
--only string_test --expected-dir $scratch/dir-deviations.json|cannot read deviation file $scratch/dir-deviations.json/deviations.json: it is a directory
--only string_test --expected-dir $scratch/dir-hints.json|cannot read hint file $scratch/dir-hints.json/hints.json: it is a directory
mutate --no-such-mutate-option|--no-such-mutate-option
--only string_test --output $scratch/no/such/dir/report|cannot write the report
--only string_test --output /sys/kernel/zarn-report.json|cannot write the report to /sys/kernel/zarn-report.json: 
mutate --limit 3 --output /sys/kernel/zarn-report.json|cannot write the report to /sys/kernel/zarn-report.json: 
reduce --cc 'gcc -m32' --output /sys/kernel/zarn-bug.c|cannot write the reproducer to /sys/kernel/zarn-bug.c: 
--only string_test --output $root/expected/zarntest.out|an input of this run
--only string_test -o ''|--output: an empty file name
mutate --limit 3 -o ''|--output: an empty file name
reduce --cc 'gcc -m32' -o ''|--output: an empty file name
EOF_CASES

# A TMPDIR that names no directory is said to be the cause (bad input to a
# check; a campaign that cannot run).
for want_command in 2: 3:mutate; do
  TMPDIR=$scratch/no-such-dir run "${want_command%%:*}" ${want_command#*:}
  expect_in "no directory for temporary files: TMPDIR=$scratch/no-such-dir: No such file or directory" "$scratch/err"
done

run 0 --help
expect_in "Exit status:" "$scratch/out"
expect_in "--cc [NAME=]COMMAND" "$scratch/out"
expect_in "an --output that cannot be made" "$scratch/out"
no_temp_left
