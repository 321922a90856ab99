"""The HTML report of a matrix, as headless Chromium renders it: a grid cell
for every section and configuration with the outcome that stand-in compilers
must get (gcc, which matches; one that makes plain char unsigned and rejects
local labels and __typeof__ with "zarntest.c, line N:", stopping at its first
error; one whose program crashes in cast_test, whose later sections run again without it; one that builds nothing), each
cell told by a symbol and a word as well as a colour, the details of every
cell that is not a match one keystroke away, and a print view that keeps
them."""

import os
import subprocess

from pagetest import Browser, deep, expect_eq, expect_offline_and_quiet, fail, fake, run, scratch, sections

crash_c = os.path.join(scratch, "crash.c")
with open(crash_c, "w") as f:
    f.write('#include <signal.h>\n#include <stdio.h>\n#include <string.h>\n'
            'int __real_puts(const char *);\n'
            'int __wrap_puts(const char *s)\n'
            '{\n    if (strcmp(s, "cast_test:") == 0)\n        raise(SIGSEGV);\n    return __real_puts(s);\n}\n')
subprocess.run(["gcc", "-m32", "-c", crash_c, "-o", crash_c + ".o"], check=True)

# Only the identity probe (-E, --version) goes to gcc unchanged.
ucc = fake("ucc", r'''case " $* " in *" -E "*|*" --version "*) exec gcc -m32 "$@";; esac
out=$(gcc -m32 -funsigned-char -D__label__=@ -D__typeof__=@ "$@" 2>&1) && exit 0
printf "%s\n" "$out" | sed -n "s/^.*zarntest\.c:\([0-9]*\):[0-9]*: error: .*/zarntest.c, line \1: unsupported construct/p" | head -n 1
exit 1''')
crashcc = fake("crashcc", f'exec gcc -m32 "$@" {crash_c}.o -Wl,--wrap=puts')
badcc = fake("badcc", 'echo "zarntest.c:5: error: nope" >&2; exit 1')
page_path = os.path.join(scratch, "report.html")
run(1, "--cc", "gcc -m32", "--cc", ucc, "--cc", crashcc, "--cc", badcc, "--format", "html", "-o", page_path)

rows = sections()
differing = ["struct_assign_test", "cast_test", "longlong_test"]
rejected = ["typeof_test", "local_label_test"]
crash_at = rows.index("cast_test")
want = {
    "gcc -m32": ["match"] * len(rows),
    ucc: ["differs" if s in differing else "does not build" if s in rejected else "match" for s in rows],
    # The sections after the crash run again without it, and match.
    crashcc: ["match"] * crash_at + ["crashed"] + ["match"] * (len(rows) - crash_at - 1),
    badcc: ["does not build"] * len(rows),
}

with Browser() as browser:
    page = browser.open(page_path)
    grid = page.evaluate("""(() => {
      const table = document.querySelector('table.grid');
      const names = [...table.tHead.rows[0].cells].slice(1).map(c => c.title);
      const body = [...table.tBodies[0].rows].map(r => ({
        section: r.cells[0].innerText,
        cells: [...r.cells].slice(1).map(c => ({
          outcome: c.dataset.outcome, text: c.innerText.trim(),
          background: getComputedStyle(c).backgroundColor,
          link: c.querySelector('a') ? c.querySelector('a').getAttribute('href') : null})) }));
      return {names, body};
    })()""")
    expect_eq(grid["names"], list(want), "configurations of the grid")
    expect_eq([r["section"] for r in grid["body"]], rows, "sections of the grid")

    looks = {}  # outcome -> (text, background)
    for r, row in enumerate(grid["body"]):
        for c, name in enumerate(want):
            cell = row["cells"][c]
            expect_eq(cell["outcome"], want[name][r], f"outcome of {row['section']} in {name}")
            look = (cell["text"], cell["background"])
            expect_eq(looks.setdefault(cell["outcome"], look), look, f"look of every '{cell['outcome']}' cell")
    texts = [t for t, _ in looks.values()]
    colours = [b for _, b in looks.values()]
    if len(set(texts)) != len(looks) or len(set(colours)) != len(looks):
        fail(f"outcomes must differ in text and in colour: {looks}")
    for outcome, (text, _) in looks.items():
        symbol, _, word = text.partition(" ") if " " in text else (text[0], "", text[1:])
        if not symbol.strip() or symbol[0].isalnum() or not word:
            fail(f"a '{outcome}' cell shows no symbol and word: {text!r}")

    # Every cell that is not a match, not left out and not unreached links
    # to its details, which say what went wrong.
    # The source of a cited line is the statement that printed it.
    must_say = {("differs", ucc): ["-", "+", "printed by", "zarntest.c:"],
                ("crashed", crashcc): ["Crashed with signal 11 (SIGSEGV)", "First line that never came", "cast_test", "zarntest.c:", 'puts("cast_test:");'],
                ("does not build", ucc): ["unsupported construct"], ("does not build", badcc): ["nope"]}
    for row in grid["body"]:
        for c, name in enumerate(want):
            cell = row["cells"][c]
            if cell["outcome"] in ("match", "not reached", "left out"):
                expect_eq(cell["link"], None, f"link of {row['section']} in {name}")
                continue
            if not cell["link"] or not cell["link"].startswith("#"):
                fail(f"{row['section']} in {name} ({cell['outcome']}) has no link to its details")
            details = page.evaluate(f"""(() => {{
              const d = document.getElementById({cell['link'][1:]!r});
              return d && {{tag: d.tagName, open: d.open, text: d.innerText}};
            }})()""")
            if not details or details["tag"] != "DETAILS" or not details["open"]:
                fail(f"details of {row['section']} in {name}: {details}")
            for needle in must_say[cell["outcome"], name]:
                if needle not in details["text"]:
                    fail(f"details of {row['section']} in {name} lack {needle!r}: {details['text']!r}")

    # The sections after the crash say that they ran in a later run.
    later = page.evaluate("[...document.querySelectorAll('p.later')].map(p => p.innerText)")
    expect_eq(later, [f"later run: cast_test crashed, so the {len(rows) - crash_at - 1} sections after it ran without "
                      f"it and the sections before it: {rows[crash_at + 1]} to {rows[-1]}"], "later run note")

    # From the keyboard: Tab reaches the first link of a cell, Enter follows it.
    first = page.evaluate("document.querySelector('table.grid tbody a').getAttribute('href')")
    page.evaluate("document.activeElement.blur()")
    for _ in range(40):
        browser.send("Input.dispatchKeyEvent", {"type": "keyDown", "key": "Tab", "code": "Tab",
                                                "windowsVirtualKeyCode": 9}, page.session)
        browser.send("Input.dispatchKeyEvent", {"type": "keyUp", "key": "Tab", "code": "Tab",
                                                "windowsVirtualKeyCode": 9}, page.session)
        if page.evaluate("document.activeElement.getAttribute('href')") == first:
            break
    else:
        fail("Tab never reached the first link of the grid")
    for kind in ("keyDown", "char", "keyUp"):
        browser.send("Input.dispatchKeyEvent", {"type": kind, "key": "Enter", "code": "Enter", "text": "\r",
                                                "windowsVirtualKeyCode": 13}, page.session)
    page.wait_for(f"location.hash === {first!r}", "Enter follows the link", timeout=5)

    # In print every detail stays open, colours stay, and links back are gone.
    browser.send("Emulation.setEmulatedMedia", {"media": "print"}, page.session)
    printed = page.evaluate("""(() => ({
      closed: document.querySelectorAll('details:not([open])').length,
      back: getComputedStyle(document.querySelector('.back')).display,
      adjust: getComputedStyle(document.querySelector('td.differs')).printColorAdjust}))()""")
    expect_eq(printed, {"closed": 0, "back": "none", "adjust": "exact"}, "print view")

    expect_offline_and_quiet(page, page_path)
    expect_eq(page.evaluate(deep("deepElements().filter(e => e.tagName === 'SCRIPT').length")), 0, "scripts")

print("ok: matrix page")
