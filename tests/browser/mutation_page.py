"""The HTML report of a mutation campaign (a whole campaign on the small
fixture program, one survivor of which is marked equivalent with a reason),
as headless Chromium renders it: the viewer draws the C source with its
mutants, the count of each status and the scores, which agree with the
campaign's JSON report, and gives an ignored mutant's reason; our own
figures are beside it."""

import collections
import json
import os
import re

from pagetest import Browser, deep, expect_eq, expect_offline_and_quiet, fail, root, run, scratch

fixture = os.path.join(root, "tests", "mutate", "fixture")
on_fixture = ["--lib", fixture, "--expected", os.path.join(fixture, "zarntest.out"),
              "--sections", os.path.join(fixture, "sections.tsv")]
campaign_path = os.path.join(scratch, "campaign.json")
page_path = os.path.join(scratch, "mutants.html")
run(0, "mutate", *on_fixture, "--format", "json", "-o", campaign_path)
with open(campaign_path) as f:
    campaign = json.load(f)
reason = "proven equivalent: nothing reads the slot"
# A survivor of an operator that counts for the score (the viewer leaves
# out those counted apart).
apart = {o["operator"] for o in campaign["summary"]["operators"] if o["apart"]}
ignored = next(m for m in campaign["mutants"] if m["status"] == "survived" and m["operator"] not in apart)
ignored.update(status="ignored", detail=reason)
with open(campaign_path, "w") as f:
    json.dump(campaign, f)
merged_path = os.path.join(scratch, "merged.json")
run(0, "mutate", "--merge", campaign_path, "--format", "json", "-o", merged_path)
run(0, "mutate", "--merge", campaign_path, "--format", "html", "-o", page_path)
report = json.loads(run(0, "mutate", "--merge", campaign_path, "--format", "mutation-report").stdout)
with open(merged_path) as f:
    summary = json.load(f)["summary"]

# The file that holds the mutants (the C source; the listing beside it has none).
file_name, file_report = max(report["files"].items(), key=lambda f: len(f[1]["mutants"]))
statuses = collections.Counter(m["status"] for m in file_report["mutants"])
if not statuses["Killed"] or not statuses["Survived"]:
    fail(f"the fixture campaign should kill some mutants and not others: {statuses}")

with Browser() as browser:
    page = browser.open(page_path)
    # Our own summary and tables, outside the viewer.
    expect_eq(page.evaluate("document.getElementById('score').innerText.split(':')[0]"),
              f"Mutation score {summary['score_covered']:.1f}% over the {summary['covered']} covered mutants (killed "
              f"{summary['killed']}, {summary['survived']} survived) and {summary['score_valid']:.1f}% over all "
              f"{summary['valid']} valid mutants ({summary['no_coverage']} never run); with the "
              f"{summary['ignored']} ignored counted as survived", "our score line")
    # The operators counted apart, each with its own figures.
    apart_rows = [o for o in summary["operators"] if o["apart"]]
    expect_eq(page.evaluate("[...document.querySelectorAll('p.apart')].map(p => p.innerText)"),
              [f"Counted apart, {o['operator']}: {o['mutants']} mutants, {o['killed']} killed, {o['survived']} "
               f"survived, {o['no_coverage']} never run, {o['ignored']} ignored; {o['score_covered']:.1f}% over "
               f"covered." for o in apart_rows], "the operators counted apart")
    expect_eq(page.evaluate("[...document.querySelectorAll('#figures table')[0].rows].slice(1)"
                            ".map(r => r.cells[0].innerText)"),
              [s["section"] for s in summary["sections"]], "rows of the per-section table")

    # The viewer's file page.
    page.evaluate(f"location.hash = {'#mutant/' + file_name!r}")
    source_lines = len(file_report["source"].split("\n"))
    page.wait_for(deep(f"deepElements().filter(e => e.matches('tr.line')).length === {source_lines}"),
                  f"the viewer shows the {source_lines} lines of {file_name}", timeout=10)

    metrics = page.evaluate(deep("deepText(deepElements().find(e => e.tagName === 'MTE-METRICS-TABLE'))"))
    metrics = " ".join(metrics.split())
    scores = f"{file_name} {summary['score_valid']:.2f} {summary['score_covered']:.2f}"
    if scores not in metrics:
        fail(f"the viewer's table does not give {scores!r} (over all, over covered): {metrics!r}")
    shown = page.evaluate(deep("deepText(deepElements().find(e => e.tagName === 'MTE-STATE-FILTER'))"))
    shown = " ".join(shown.split())
    for status, count in statuses.items():
        if not re.search(rf"\b{status} \( {count} \)", shown):
            fail(f"the viewer's filter does not show {status} ({count}): {shown!r}")

    # Survivors are shown by default: each has its mark in the listing.
    dots = page.evaluate(deep("deepElements().filter(e => e.matches('svg.mutant-dot'))"
                              ".map(e => e.dataset.mutantId)"))
    survivors = [m["id"] for m in file_report["mutants"] if m["status"] == "Survived"]
    missing = [m for m in survivors if m not in dots]
    if missing:
        fail(f"survivors without a mark in the listing: {missing}")

    # An ignored mutant, shown with the Ignored filter and opened: the
    # viewer's drawer gives its reason.
    page.evaluate(deep("deepElements().find(e => e.tagName === 'MTE-STATE-FILTER').shadowRoot"
                       ".querySelector('input#Ignored, input[id*=gnored]').click()"))
    page.wait_for(deep(f"deepElements().some(e => e.matches('svg.mutant-dot') && "
                       f"e.dataset.mutantId === {ignored['id']!r})"), "the ignored mutant's mark", timeout=5)
    page.evaluate(deep(f"deepElements().find(e => e.matches('svg.mutant-dot') && "
                       f"e.dataset.mutantId === {ignored['id']!r})"
                       ".dispatchEvent(new MouseEvent('click', {bubbles: true, composed: true}))"))
    page.wait_for(deep(f"deepText(deepElements().find(e => e.tagName === 'MTE-DRAWER-MUTANT')).includes({reason!r})"),
                  "the ignored mutant's reason in the viewer's drawer", timeout=5)

    expect_offline_and_quiet(page, page_path)

print("ok: mutation page")
