#!/usr/bin/env python3
"""Makes the README's screenshots of the two HTML pages in headless Chromium
(scripts/setup.sh --browser installs it; Debian's fonts-symbola draws the
viewer's status icons, which are emoji): the reference matrix beside a stand-in compiler that
makes plain char unsigned (a few sections, so that the picture stays small),
and a mutation campaign of string_test.

Usage: scripts/screenshots.py [BUILD_DIR]   (default: build, after scripts/test)
"""

import os
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "browser"))
from chromium import Browser  # noqa: E402

zarncheck = os.path.join(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"), "tool", "zarncheck")
docs = os.path.join(root, "docs")

with tempfile.TemporaryDirectory() as tmp:
    # On the PATH under a short name, so that the page names it "ucc".
    ucc = os.path.join(tmp, "ucc")
    with open(ucc, "w") as f:
        f.write('#!/bin/sh\nexec gcc -m32 -funsigned-char "$@"\n')
    os.chmod(ucc, 0o755)
    env = dict(os.environ, PATH=tmp + os.pathsep + os.environ["PATH"])
    matrix = os.path.join(tmp, "matrix.html")
    mutants = os.path.join(tmp, "mutants.html")
    few = "string_test,expr_test,char_short_test,struct_assign_test,cast_test,float_test,longlong_test,sizeof_test"
    # Exit status 1: ucc differs.
    subprocess.run([zarncheck, "--matrix", "--cc", "ucc", "--only", few, "--format", "html", "-o", matrix], env=env)
    subprocess.run([zarncheck, "mutate", "--only", "string_test", "--format", "html", "-o", mutants], check=True)

    with Browser() as browser:
        page = browser.open(matrix, width=760, height=560)
        page.evaluate("document.getElementById('grid').scrollIntoView()")
        page.screenshot(os.path.join(docs, "matrix-page.png"))

        page = browser.open(mutants, width=1200, height=720)
        page.evaluate("location.hash = '#mutant/zarntest.c'")
        page.wait_for("""(() => {
          const file = document.querySelector('mutation-test-report-app').shadowRoot
            .querySelector('mte-mutant-view').shadowRoot.querySelector('mte-file');
          const dot = file && file.shadowRoot.querySelector('svg.mutant-dot.Survived');
          if (!dot) return false;
          dot.scrollIntoView({block: 'center'});
          return true;
        })()""", "a survivor in the listing")
        page.screenshot(os.path.join(docs, "mutation-page.png"))
print("screenshots in", docs)
