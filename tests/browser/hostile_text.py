"""Both pages opened with reports that hold hostile text: program output and
compiler diagnostics with markup, quotes, control bytes and bytes that are
not UTF-8, a configuration named with markup, and a mutation report whose
strings try to close the script element that holds them. Each page shows it
all as text and runs nothing of it."""

import json
import os
import subprocess

from pagetest import Browser, deep, expect_eq, expect_offline_and_quiet, fail, root, run, scratch

# Each payload would set window.pwned, load an image or add an element if it
# ever became markup or code.
payload = ('<script>window.pwned=1;document.title="pwned"</script><img src=x onerror="window.pwned=2">'
           "\"'&amp; <!-- -->")
raw = payload.encode() + b" \x01\x1b[31m\x7f \xff\xc0\xbc end"

# A compiler whose program prints the payload in place of cast_test's header,
# and one that fails with it in its diagnostics.
hostile_c = os.path.join(scratch, "hostile.c")
with open(hostile_c, "wb") as f:
    f.write(b'#include <string.h>\nint __real_puts(const char *);\n'
            b'int __wrap_puts(const char *s)\n{\n    if (strcmp(s, "cast_test:") == 0)\n'
            b'        return __real_puts("' + b"".join(b"\\x%02x" % c for c in raw) + b'");\n'
            b'    return __real_puts(s);\n}\n')
subprocess.run(["gcc", "-m32", "-c", hostile_c, "-o", hostile_c + ".o"], check=True)
printcc = os.path.join(scratch, "printcc")
with open(printcc, "w") as f:
    f.write(f'#!/bin/sh\nexec gcc -m32 "$@" {hostile_c}.o -Wl,--wrap=puts\n')
failcc = os.path.join(scratch, "failcc")
with open(failcc, "wb") as f:
    f.write(b"#!/bin/sh\nprintf '%s\\n' 'zarntest.c:5: error: " + raw.replace(b"'", b"'\\''") + b"' >&2\nexit 1\n")
for path in (printcc, failcc):
    os.chmod(path, 0o755)
named = "\"><svg onload=window.pwned=3><b>"  # one more word of failcc's command, so in its name

matrix_path = os.path.join(scratch, "matrix.html")
run(1, "--cc", printcc, "--cc", f"{failcc} '{named}'", "--format", "html", "-o", matrix_path)

# A campaign report whose strings carry the payload, made into a page.
fixture = os.path.join(root, "tests", "mutate", "fixture")
campaign_path = os.path.join(scratch, "campaign.json")
run(0, "mutate", "--lib", fixture, "--expected", os.path.join(fixture, "zarntest.out"), "--sections",
    os.path.join(fixture, "sections.tsv"), "--mutant", "twice:5:add-sub:subl", "--format", "json", "-o",
    campaign_path)
with open(campaign_path) as f:
    campaign = json.load(f)
closing = "</script><script>window.pwned=4</script><!--<script>"
campaign["cc"] += " " + closing
campaign["assembly"] += "# " + closing + " \u0001\n"
campaign["warnings"].append(closing + payload)
campaign["mutants"][0]["detail"] = closing
with open(campaign_path, "w") as f:
    json.dump(campaign, f)
mutation_path = os.path.join(scratch, "mutants.html")
run(0, "mutate", "--merge", campaign_path, "--format", "html", "-o", mutation_path)
report = json.loads(run(0, "mutate", "--merge", campaign_path, "--format", "mutation-report").stdout)
file_name = next(name for name, f in report["files"].items() if closing in f["source"])  # the listing

nothing_ran = "typeof window.pwned === 'undefined' && !document.title.includes('pwned')"

with Browser() as browser:
    page = browser.open(matrix_path)
    expect_eq(page.evaluate(nothing_ran), True, "matrix page: nothing of the payload ran")
    expect_eq(page.evaluate(deep("deepElements().filter(e => ['SCRIPT', 'IMG', 'svg', 'B']"
                                 ".includes(e.tagName)).length")), 0, "matrix page: elements from the payload")
    text = page.evaluate("document.body.innerText")
    shown = payload + " \\x01\\x1b[31m\\x7f \ufffd\ufffd\ufffd end"
    if "+" + shown not in text:
        fail(f"matrix page: the program's line is not shown as text: {shown!r} not in {text!r}")
    # Diagnostics lose the terminal's colour sequences (ESC [ 31 m) when read.
    if "zarntest.c:5: error: " + shown.replace("\\x1b[31m", "") not in text:
        fail("matrix page: the diagnostics are not shown as text")
    if named not in page.evaluate("document.querySelector('table.verdicts').innerText"):
        fail("matrix page: the configuration's name is not shown as text")
    titles = page.evaluate("[...document.querySelectorAll('table.grid thead th')].map(th => th.title)")
    if not any(named in t for t in titles):
        fail(f"matrix page: the grid's column titles do not name the configuration: {titles}")
    expect_offline_and_quiet(page, matrix_path)

    page = browser.open(mutation_path)
    page.evaluate(f"location.hash = {'#mutant/' + file_name!r}")
    page.wait_for(deep("deepElements().some(e => e.matches('tr.line'))"), "the viewer's listing", timeout=10)
    expect_eq(page.evaluate(nothing_ran), True, "mutation page: nothing of the payload ran")
    scripts = page.evaluate(deep("deepElements().filter(e => e.tagName === 'SCRIPT')"
                                 ".map(e => e.type || e.textContent.slice(0, 30))"))
    if len(scripts) != 3 or scripts[0] != "application/json":
        fail(f"mutation page: scripts beside the report, the viewer and its start: {scripts}")
    light = page.evaluate("document.body.innerText")
    for what in (closing, closing + payload):
        if what not in light:
            fail(f"mutation page: {what!r} is not shown as text")
    listing = page.evaluate(deep("deepText(deepElements().find(e => e.tagName === 'MTE-FILE'))"))
    if closing not in listing.replace(" ", "") and closing not in listing:
        fail(f"mutation page: the viewer does not show the listing's line {closing!r} as text")
    expect_offline_and_quiet(page, mutation_path)

print("ok: hostile text")
