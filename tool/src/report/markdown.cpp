// The Markdown summary that a CI posts as it is (a pull-request comment,
// $GITHUB_STEP_SUMMARY): a line per configuration, then for each the
// sections that are not matches, with the first line that went wrong and
// the statement of zarntest.c behind it.
#include "zarncheck/report/common.hpp"
#include "zarncheck/check/source_map.hpp"
#include "zarncheck/base/text.hpp"
#include "zarncheck/base/words.hpp"

#include <fmt/format.h>

namespace zarn {

namespace {

// Text in a table cell: nothing in it may end the cell, start markup or
// HTML, or break the line (GitHub renders inline HTML).
std::string md(const std::string &text)
{
    // Going by bytes is sound for UTF-8, since the characters tested for are ASCII and no byte of
    // a longer sequence is. HTML characters become entities and Markdown ones get a backslash: a|b
    // turns into a\|b and stays in one cell.
    std::string out;
    for (char c : visible(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '|': case '\\': case '`': case '*': case '_': case '[': case ']': case '~': case '#': case '!':
            out += '\\';
            out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

const char *mark(const ConfigResult &r, bool strict)
{
    // Failing is tested first, so a match with stale deviations gets the cross under --strict.
    // What passes this test is a match or, without --strict, an expected deviation, which gets the
    // warning sign.
    if (config_fails(r, strict))
        return "❌";
    return r.verdict == Verdict::Match ? "✅" : "⚠️";
}

// What went wrong in a section, and where in zarntest.c.
std::pair<std::string, std::string> what_and_where(const ConfigResult &r, const SectionResult &s,
                                                   const SourceMap *sources, bool strict)
{
    std::string what;
    // Expected deviations are worded here and not by case_report, whose message leaves out the
    // line that differs.
    if (s.status == SectionStatus::Differs || s.status == SectionStatus::ExpectedDeviation) {
        std::optional<FirstDifference> first = first_difference(s.diff);
        what = first ? difference_text(*first) : std::string("differs");
        if (s.status == SectionStatus::ExpectedDeviation)
            what = fmt::format("expected deviation: {}; {}", fmt::join(s.diff.deviation_reasons, "; "), what);
    } else {
        what = case_report(r, s, strict).message;
    }
    std::string where;
    // The first cited transcript line is looked up in the source map, which counts from 0 while
    // the transcript counts from 1, hence the minus one.
    std::vector<std::size_t> cited = sources ? cited_in(s) : std::vector<std::size_t>{};
    if (!cited.empty())
        if (const LineSource *source = sources->find(cited.front() - 1))
            where = fmt::format("line {} is printed by {}", cited.front(), describe(*source));
    // For a section that was built, source_line_of asks the map about the same line and finds
    // nothing either. This step serves sections that do not build, whose line comes from the
    // compiler's diagnostics and needs no map.
    if (where.empty())
        if (std::size_t line = source_line_of(s, sources))
            where = fmt::format("zarntest.c line {}", line);
    return {what, where};
}

} // namespace

std::string render_markdown(const std::vector<ConfigResult> &results, const ReportOptions &options)
{
    std::string out = fmt::format("## zarncheck: {}\n\n", md(run_summary(results, options.strict)));
    out += "| | configuration | compiler | verdict |\n|---|---|---|---|\n";
    for (const auto &r : results)
        out += fmt::format("| {} | {} | {} | {} |\n", mark(r, options.strict), md(r.name), md(identity_text(r)),
                           md(summary_text(r)));
    if (const BaselineComparison *b = options.baseline) {
        out += fmt::format("\nAgainst the baseline {}: {}.\n\n", md(b->file), md(baseline_counts(*b)));
        for (const auto &g : baseline_groups(*b))
            for (const auto &e : *g.entries)
                out += fmt::format("- {}: {}\n", g.name, md(baseline_entry_text(e, g.group)));
    }
    for (const auto &r : results) {
        // The rows are gathered before the heading is written, since they decide whether the
        // configuration gets a heading at all.
        std::string rows;
        for (const auto &s : r.sections)
            if (s.status != SectionStatus::Match && s.status != SectionStatus::LeftOut) {
                auto [what, where] = what_and_where(r, s, options.sources, options.strict);
                rows += fmt::format("| {} | {} | {} | {} |\n", md(s.section), md(status_name(s.status)), md(what),
                                    md(where));
            }
        for (const auto &stale : r.stale_deviations)
            rows += fmt::format("| | stale deviation | {} | |\n", md(stale));
        // A configuration with nothing to tell stays in the table at the top and gets no part of
        // its own. An unusual setup is enough to earn one, even when the sections match.
        if (rows.empty() && !notable_setup(r.setup))
            continue;
        out += fmt::format("\n### {} {}\n\n", mark(r, options.strict), md(r.name));
        if (notable_setup(r.setup))
            out += fmt::format("Ran {}.\n\n", md(setup_text(r.setup)));
        // Rows may be empty here when the setup alone brought the heading; a table header without
        // rows is then avoided.
        if (!rows.empty())
            out += "| section | outcome | first difference | in zarntest.c |\n|---|---|---|---|\n" + rows;
    }
    if (std::string meta = meta_text(options.meta); !meta.empty())
        out += fmt::format("\n<sub>{}</sub>\n", md(meta));
    return out;
}

} // namespace zarn
