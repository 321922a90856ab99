"""Shared by the browser tests: a scratch directory, stand-in compilers, zarncheck runs,
and ways to read what a page rendered, shadow roots included."""

import atexit
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium import SKIP, Browser, find_chromium  # noqa: E402

if not find_chromium():
    print("SKIP: no chromium; scripts/setup.sh --browser installs it")
    sys.exit(SKIP)

zarncheck, root = sys.argv[1], sys.argv[2]
scratch = tempfile.mkdtemp(prefix="zarn-browser-")
os.environ["TMPDIR"] = scratch
os.environ.pop("CC", None)


atexit.register(shutil.rmtree, scratch, ignore_errors=True)


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def expect_eq(got, want, what):
    if got != want:
        fail(f"{what}: got {got!r}, expected {want!r}")


def fake(name, body):
    """An executable shell script in the scratch directory (a stand-in compiler or wrapper)."""
    path = os.path.join(scratch, name)
    with open(path, "wb") as f:
        f.write(b"#!/bin/sh\n" + (body.encode() if isinstance(body, str) else body) + b"\n")
    os.chmod(path, 0o755)
    return path


def run(want_status, *args):
    """Runs zarncheck with the arguments; checks its exit status."""
    done = subprocess.run([zarncheck, *args], capture_output=True, timeout=120)
    if done.returncode != want_status:
        fail(f"zarncheck {' '.join(args)}: exit status {done.returncode}, expected {want_status}; "
             f"stderr: {done.stderr.decode(errors='replace')}")
    return done


def sections():
    with open(os.path.join(root, "expected", "sections.tsv")) as f:
        return [line.split("\t")[0] for line in f if line.strip() and not line.startswith("#")]


def expect_offline_and_quiet(page, path):
    """The page asked for nothing but itself (and data: URLs, which are inline),
    and nothing was blocked or thrown."""
    requests = [url for url in page.requests() if not url.startswith("data:")]
    expect_eq(requests, ["file://" + os.path.abspath(path)], "requests of the page")
    expect_eq(page.messages(), [], "console messages, blocked content and exceptions")


# JavaScript: every element of the page, shadow roots included, and the text
# of a subtree as rendered there (a host's shadow root in place of its
# children, which appear where a slot takes them in).
DEEP = r"""
const deepElements = (root = document) => {
  const all = [];
  const walk = (node) => {
    for (const el of node.querySelectorAll('*')) {
      all.push(el);
      if (el.shadowRoot) walk(el.shadowRoot);
    }
  };
  walk(root);
  return all;
};
const deepText = (node = document.body) => {
  if (node.nodeType === Node.TEXT_NODE) return node.data;
  if (node.nodeType !== Node.ELEMENT_NODE && node.nodeType !== Node.DOCUMENT_FRAGMENT_NODE) return '';
  if (node.tagName === 'SCRIPT' || node.tagName === 'STYLE') return '';
  const children = node.tagName === 'SLOT' ? node.assignedNodes({flatten: true})
                   : node.shadowRoot ? node.shadowRoot.childNodes : node.childNodes;
  return [...children].map(deepText).join(' ');
};
"""


def deep(expression):
    """An expression that may use deepElements() and deepText()."""
    return "(() => {" + DEEP + "return " + expression + ";})()"
