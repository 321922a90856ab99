# The TAP and JUnit reports as the tools of CI systems read them: prove
# (Perl's TAP::Parser, 3.44 as Debian 12 ships it), tappy (python3-tap) and
# node's tap-parser; the YAML blocks by all three and by PyYAML; the JUnit
# file by xmllint against junit.xsd beside this script (see its header).
source "$(dirname "$0")/../e2e/common.sh"
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3 # Debian's, with python3-tap and python3-yaml
export NODE_PATH=/usr/share/nodejs

# prove_says FILE: runs prove on a TAP file; its output in $scratch/prove,
# its exit status echoed.
prove_says() {
  local rc=0
  prove --exec cat "$1" >"$scratch/prove" 2>&1 || rc=$?
  echo "$rc"
}

# tappy_says FILE: "successful=B unexpected_successes=N tests=N" as
# python3-tap's loader and unittest count it.
tappy_says() {
  "$python" - "$1" <<'EOF_PY'
import sys, unittest
from tap.loader import Loader
result = unittest.TextTestRunner(stream=open("/dev/null", "w")).run(Loader().load([sys.argv[1]]))
print(f"successful={result.wasSuccessful()} unexpected_successes={len(result.unexpectedSuccesses)} tests={result.testsRun}")
EOF_PY
}

# A matching run passes.
run 0 --only string_test,expr_test --format tap
cp "$scratch/out" "$scratch/match.tap"
expect_eq "$(head -n 1 "$scratch/match.tap")" "TAP version 13" "TAP version"
expect_eq "$(prove_says "$scratch/match.tap")" 0 "prove on a matching run: $(cat "$scratch/prove")"
expect_in "Result: PASS" "$scratch/prove"
expect_in "Files=1, Tests=38," "$scratch/prove"

# A differing one fails, with its three sections.
unsigned=$(fake unsigned 'exec gcc -m32 -Wno-error=implicit-int -funsigned-char "$@"')
run 1 --cc "unsigned=$unsigned" --format tap
cp "$scratch/out" "$scratch/differs.tap"
expect_eq "$(prove_says "$scratch/differs.tap")" 1 "prove on a differing run: $(cat "$scratch/prove")"
expect_in "Failed 3/38 subtests" "$scratch/prove"
expect_in "Failed tests:  23-24, 28" "$scratch/prove"
expect_eq "$(tappy_says "$scratch/differs.tap")" "successful=False unexpected_successes=0 tests=38" "tappy on a differing run"

# A listed deviation that no longer occurs passes (it is reported, but
# zarncheck exits 0): not an unexpected success.
mkdir "$scratch/expected"
cp "$root/expected/zarntest.out" "$root/expected/sections.tsv" "$root/expected/hints.json" "$scratch/expected/"
cat >"$scratch/expected/deviations.json" <<'EOF_JSON'
[{"compiler": "gcc", "section": "string_test", "expected": "fib=3524578", "actual": "fib=3524579",
  "reason": "a deviation that gcc no longer shows"}]
EOF_JSON
run 0 --only string_test --expected-dir "$scratch/expected" --format tap
cp "$scratch/out" "$scratch/stale.tap"
expect_in "ok 39 - gcc -m32 -Wno-error=implicit-int: deviations" "$scratch/stale.tap"
expect_eq "$(prove_says "$scratch/stale.tap")" 0 "prove on a stale deviation: $(cat "$scratch/prove")"
expect_eq "$(tappy_says "$scratch/stale.tap")" "successful=True unexpected_successes=0 tests=39" "tappy on a stale deviation"

# Every kind of YAML block in one report: diffs, a build that fails with a
# hint, a crash with the line that never came, the stale deviation; and
# JUnit of the same run.
crash=$(fake crash 'exec gcc -m32 -Wno-error=implicit-int "-Dcontinue=*(volatile int *)0 = 0" "$@"')
# odd's diagnostics are what a block scalar cannot hold as it is.
odd=$(fake odd 'case " $* " in *" --version "*) echo "odd 1"; exit 0;; esac
printf "   indented: error: first\n\n\tx\001 ...\n...\n---\n- item: \"q\" # c\nzarntest.c:900: error: a: b\n" >&2
exit 1')
configs=(--cc "unsigned=$unsigned" --cc "strict=gcc -m32 -Werror=implicit-int" --cc "crash=$crash" --cc "odd=$odd")
run 1 "${configs[@]}" --only string_test,scope_test,loop_test,cast_test --expected-dir "$scratch/expected" --format tap
cp "$scratch/out" "$scratch/all.tap"
run 1 "${configs[@]}" --only string_test,scope_test,loop_test,cast_test --expected-dir "$scratch/expected" --format junit
cp "$scratch/out" "$scratch/all.xml"

# Each reader's YAML blocks as JSON, every scalar a string (YAMLish reads
# no numbers).
perl -MTAP::Parser -MJSON::PP -e '
  my $p = TAP::Parser->new({source => $ARGV[0]});
  my @blocks;
  while (my $r = $p->next) { push @blocks, $r->data if $r->is_yaml }
  die "parse errors: @{[$p->parse_errors]}\n" if $p->parse_errors;
  print JSON::PP->new->canonical->encode(\@blocks), "\n";' "$scratch/all.tap" >"$scratch/perl.json" ||
  fail "TAP::Parser"
"$python" - "$scratch/all.tap" >"$scratch/pyyaml.json" <<'EOF_PY' || fail "PyYAML"
import json, sys, yaml
blocks, block = [], None
for line in open(sys.argv[1], encoding="utf-8"):
    line = line.rstrip("\n")
    if line == "  ---":
        block = []
    elif line == "  ..." and block is not None:
        blocks.append(yaml.safe_load("".join(l[2:] + "\n" for l in block)))
        block = None
    elif block is not None:
        block.append(line)
def strings(v):
    if isinstance(v, dict): return {k: strings(x) for k, x in v.items()}
    if isinstance(v, list): return [strings(x) for x in v]
    return str(v)
print(json.dumps(strings(blocks), sort_keys=True, separators=(",", ":")))
EOF_PY
node -e '
  const Parser = require("tap-parser"), fs = require("fs");
  const blocks = [];
  const strings = v => Array.isArray(v) ? v.map(strings)
    : v && typeof v === "object" ? Object.fromEntries(Object.keys(v).sort().map(k => [k, strings(v[k])])) : String(v);
  const p = new Parser(results => {
    if (results.failures.some(f => f.tapError)) { console.error(JSON.stringify(results.failures)); process.exit(1); }
    console.log(JSON.stringify(blocks));
  });
  p.on("assert", a => { if (a.diag) blocks.push(strings(a.diag)); });
  p.end(fs.readFileSync(process.argv[1]));' "$scratch/all.tap" >"$scratch/node.json" || fail "node tap-parser"
[ "$(jq length "$scratch/perl.json")" -ge 10 ] || fail "too few YAML blocks: $(cat "$scratch/perl.json")"
for reader in pyyaml node; do
  expect_eq "$(jq -S -c . "$scratch/$reader.json")" "$(jq -S -c . "$scratch/perl.json")" "YAML as $reader reads it"
done
# The diff comes through whole, as the text the JSON report holds.
run 1 --cc "unsigned=$unsigned" --only string_test,scope_test,loop_test,cast_test --expected-dir "$scratch/expected" --format json
expect_eq "$(jq -r '[.[] | select(.message | startswith("line 264:"))][0].details' "$scratch/perl.json")" \
  "$(json '.configurations[0].sections[] | select(.section == "cast_test") | .diff | join("\n")')" "a diff in YAML"
expect_eq "$(jq -r '[.[] | select(.outcome == "does not build")][0].hints[0].name' "$scratch/perl.json")" "implicit-int" "a hint in YAML"

# JUnit: valid against the schema; what went wrong, where.
xmllint --noout --schema "$here/junit.xsd" "$scratch/all.xml" 2>"$scratch/xmllint" ||
  fail "the JUnit report does not validate: $(cat "$scratch/xmllint")"
xpath() { xmllint --xpath "$1" "$scratch/all.xml"; }
expect_eq "$(xpath "string(//testsuite[@name='unsigned']/testcase[@name='cast_test']/failure/@message)")" \
  'line 264: expected "-1 -1 255 65535", got "255 -1 255 65535"' "JUnit message of a differing section"
expect_eq "$(xpath "string(//testsuite[@name='unsigned']/testcase[@name='cast_test']/@file)")" "lib/zarntest.c" "JUnit file"
# The statement of cast_test that printed its first differing line (its call
# of the helper that printed it), as the JSON report's source map says.
expect_eq "$(xpath "string(//testsuite[@name='unsigned']/testcase[@name='cast_test']/@line)")" \
  "$(json '.configurations[0].sections[] | select(.section == "cast_test") | .sources[0] | (.called_from // .printed_at).line')" \
  "JUnit line of a differing section"
message=$(xpath "string(//testsuite[@name='strict']/testcase[@name='scope_test']/error/@message)")
case $message in zarntest.c:*": error: "*) ;; *) fail "JUnit message of a section that does not build: '$message'" ;; esac
expect_eq "$(xpath "string(//testsuite[@name='strict']/testcase[@name='scope_test']/@line)")" \
  "$(echo "$message" | cut -d: -f2)" "JUnit line of a section that does not build"
expect_eq "$(xpath "count(/testsuites/@skipped)")" 0 "skipped on <testsuites>"
no_temp_left
echo "ok: prove, tappy, tap-parser, PyYAML and xmllint read the reports"
