# One run writes every report (text on standard output, JUnit, TAP, JSON,
# HTML and Markdown to files), and they agree on the outcome of every
# section of every configuration. Each report records the tool's version,
# the program's digest, the time and how each configuration ran.
source "$(dirname "$0")/common.sh"

unsigned=$(fake unsigned 'exec gcc -m32 -Wno-error=implicit-int -funsigned-char "$@"')
crash=$(fake crash 'exec gcc -m32 -Wno-error=implicit-int "-Dcontinue=*(volatile int *)0 = 0" "$@"')
printf '%s\t%s\n' good 'gcc -m32 -Wno-error=implicit-int' >"$scratch/matrix.tsv"
printf '%s\t%s\t%s\n' unsigned "$unsigned" 'skip=asm_test' >>"$scratch/matrix.tsv"
printf '%s\t%s\t%s\t%s\n' strict 'gcc -m32 -Werror=implicit-int' 'only=string_test,scope_test,kr_test' 'timeout=5' >>"$scratch/matrix.tsv"
printf '%s\t%s\t%s\n' crash "$crash" 'exec=env' >>"$scratch/matrix.tsv"
run 1 --matrix "$scratch/matrix.tsv" --jobs 4 --junit "$scratch/r.xml" --tap "$scratch/r.tap" --json "$scratch/r.json" \
  --html "$scratch/r.html" --markdown "$scratch/r.md"
cp "$scratch/out" "$scratch/r.txt"
no_temp_left
valid_report "$scratch/r.json"

# Every report's outcome per configuration and section, as lines
# "config section outcome" (outcome in JSON's words; the test reports
# tell only pass, fail and skip, so a kind stands for the outcomes it can be).
jq -r '.configurations[] | .name as $c | .sections[] | "\($c) \(.section) \(.outcome | gsub(" "; "_"))"' \
  "$scratch/r.json" >"$scratch/json.cells"
kind() { # outcome -> what JUnit and TAP make of it
  case $1 in match) echo pass ;; left_out | not_reached | expected_deviation) echo skip ;; *) echo fail ;; esac
}
while read -r c s o; do echo "$c $s $(kind "$o")"; done <"$scratch/json.cells" >"$scratch/json.kinds"
/usr/bin/python3 - "$scratch" <<'EOF_PY' || fail "the reports disagree"
import re, sys, html.parser, xml.etree.ElementTree as ET
d = sys.argv[1]
json_cells = [l.split() for l in open(f"{d}/json.cells")]
kinds = [l.split() for l in open(f"{d}/json.kinds")]
configs = list(dict.fromkeys(c for c, _, _ in json_cells))
def same(name, got, want):
    if got != want:
        print(f"{name}: {len(got)} cells, first difference:",
              next(((g, w) for g, w in zip(got, want) if g != w), (got[len(want):], want[len(got):])), file=sys.stderr)
        sys.exit(1)
# JUnit: a case per section (its other cases, the run's exit and the like, aside).
junit = []
for suite in ET.parse(f"{d}/r.xml").getroot():
    for case in suite.iter("testcase"):
        if case.get("file") is None:
            continue
        k = "skip" if case.find("skipped") is not None else "fail" if len(case) else "pass"
        junit.append([suite.get("name"), case.get("name"), k])
same("JUnit", junit, kinds)
# TAP: "ok N - config: section [# SKIP ...]", "not ok N - ... [# TODO ...]".
tap = []
for line in open(f"{d}/r.tap"):
    m = re.match(r"(not ok|ok) \d+ - (\S+): (\S+)( # (SKIP|TODO))?", line)
    if m and m.group(3).endswith(("_test", "_function")):
        k = "skip" if m.group(5) else "pass" if m.group(1) == "ok" else "fail"
        tap.append([m.group(2), m.group(3), k])
same("TAP", tap, kinds)
# HTML: the grid's cells carry their outcome.
class Grid(html.parser.HTMLParser):
    cells, row = [], None
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "td" and "data-outcome" in a:
            self.cells.append(a["data-outcome"].replace(" ", "_"))
g = Grid(); g.feed(open(f"{d}/r.html", encoding="utf-8").read())
sections = list(dict.fromkeys(s for _, s, _ in json_cells))
outcome = {(c, s): o for c, s, o in json_cells}
want = [outcome[(c, s)] for s in sections for c in configs]
same("HTML", g.cells, want)
# Markdown: a row per section that is neither a match nor left out.
md, config = [], None
for line in open(f"{d}/r.md", encoding="utf-8"):
    m = re.match(r"### \S+ (.+)$", line)
    if m:
        config = m.group(1).replace("\\_", "_")
    cells = [c.strip().replace("\\_", "_") for c in line.strip().strip("|").split("|")]
    if config and len(cells) == 4 and cells[0].endswith(("_test", "_function")):
        md.append([config, cells[0], cells[1].replace(" ", "_")])
same("Markdown", md, [c for c in json_cells if c[2] not in ("match", "left_out")])
# Text: the table, a column per configuration.
text = {}
words = {"match": "match", "differs": "differs", "expected": "expected_deviation", "no build": "does_not_build",
         "left out": "left_out", "crash": "crashed", "timeout": "timed_out", "cut": "output_cut", "-": "not_reached"}
lines = open(f"{d}/r.txt", encoding="utf-8").read().split("\n")
start = next(i for i, l in enumerate(lines) if l.startswith("section  "))
for l in lines[start + 1:]:
    if l.startswith("result"):
        break
    name, rest = l.split(None, 1)
    cells = re.findall(r"no build|left out|\S+", rest)
    for c, w in zip(configs, cells):
        text[(c, name)] = words[w]
same("text", [text.get((c, s)) for s in sections for c in configs],
     [outcome[(c, s)] for s in sections for c in configs if (c, s) in text or outcome[(c, s)] != "left_out"])
EOF_PY

# What each says of the run: the tool, the program, when, how each ran.
digest=$(sha256sum "$root/lib/zarntest.c" | cut -d' ' -f1)
version=$("$zarncheck" --version | sed -n 's/^zarncheck //p')
expect_eq "$(jq -r '"\(.tool_version) \(.program_sha256)"' "$scratch/r.json")" "$version $digest" "JSON: tool and program"
jq -r .timestamp "$scratch/r.json" | grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z$' || fail "JSON timestamp"
expect_eq "$(jq -c '[.configurations[].setup | [.exec_wrapper, .timeout_seconds, .only, .skip]]' "$scratch/r.json")" \
  '[[[],10,[],[]],[[],10,[],["asm_test"]],[[],5,["string_test","scope_test","kr_test"],[]],[["env"],10,[],[]]]' \
  "JSON: each configuration's wrapper, timeout and sections"
stamp=$(jq -r .timestamp "$scratch/r.json")
expect_eq "$(tail -n 1 "$scratch/r.txt")" \
  "zarncheck $version, zarntest.c sha256 $digest, $stamp: 3 of 4 configurations fail: unsigned, strict and crash" \
  "the text report's closing line"
expect_in "  ran under 'env'; timeout 10 s" "$scratch/r.txt"
expect_in "  ran timeout 5 s; only string_test, scope_test, kr_test" "$scratch/r.txt"
expect_in "# zarncheck $version, zarntest.c sha256 $digest, $stamp" "$scratch/r.tap"
expect_in "# crash: ran under 'env'; timeout 10 s" "$scratch/r.tap"
expect_eq "$(xmllint --xpath "string(//testsuite[@name='crash']/properties/property[@name='exec_wrapper']/@value)" "$scratch/r.xml")" \
  env "JUnit: the wrapper"
expect_eq "$(xmllint --xpath "string(//testsuite[@name='strict']/properties/property[@name='only']/@value)" "$scratch/r.xml")" \
  string_test,scope_test,kr_test "JUnit: the sections chosen"
expect_eq "$(xmllint --xpath "string(//testsuite[@name='good']/properties/property[@name='program_sha256']/@value)" "$scratch/r.xml")" \
  "$digest" "JUnit: the program"
expect_eq "$(xmllint --xpath "string(//testsuite[@name='good']/@timestamp)" "$scratch/r.xml")" "$stamp" "JUnit: when"
expect_in "zarntest.c sha256 <code>$digest</code>; $stamp" "$scratch/r.html"
expect_in "ran under &#39;env&#39;; timeout 10 s" "$scratch/r.html"
expect_in "<sub>zarncheck $version, zarntest.c sha256 $digest, $stamp</sub>" "$scratch/r.md"
# The Markdown names the first changed line and the statement that printed it.
grep -qF '| cast\_test | differs | line 264: expected "-1 -1 255 65535", got "255 -1 255 65535" | line 264 is printed by zarntest.c:' \
  "$scratch/r.md" || fail "Markdown row of cast_test: $(grep cast "$scratch/r.md")"

# The report files are checked before anything runs: no two in one file,
# none in a directory that is not there, none on standard output.
run 2 --only string_test --junit "$scratch/same" --tap "$scratch/same"
expect_in "zarncheck: --junit and --tap name the same file, $scratch/same" "$scratch/err"
run 2 --only string_test -o "$scratch/same" --markdown "$scratch/./same"
expect_in "--output and --markdown name the same file" "$scratch/err"
run 2 --only string_test --html "$scratch/no/such/r.html"
expect_in "cannot write the html report to $scratch/no/such/r.html" "$scratch/err"
run 2 --only string_test --json -
expect_in "--json -: standard output takes the --format report; give --json a file" "$scratch/err"
[ ! -e "$scratch/same" ] || fail "a report was written by a run that did not start"
