// What every report format shares: the verdict line of a configuration, how
// a stopped run is told, what a test report says of each section, and the
// choice of format.
#include "zarncheck/report/report.hpp"
#include "zarncheck/report/common.hpp"
#include "zarncheck/report/baseline.hpp"
#include "zarncheck/report/html/matrix_page.hpp"
#include "zarncheck/check/diagnostics.hpp"
#include "zarncheck/check/source_map.hpp"
#include "zarncheck/base/text.hpp"
#include "zarncheck/base/words.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <map>

namespace zarn {

namespace {

const char *signal_abbrev(int sig)
{
    // Keyed by the platform's own constants, because some signal numbers differ between systems. A
    // signal not listed gives null, and signal_text then prints the bare number.
    static const std::map<int, const char *> names = {
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
        {SIGKILL, "SIGKILL"}, {SIGSEGV, "SIGSEGV"}, {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},
        {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"},
    };
    auto it = names.find(sig);
    return it == names.end() ? nullptr : it->second;
}

std::vector<std::string> sections_with(const ConfigResult &r, SectionStatus status)
{
    // Names come in the order of r.sections, which is the order the verdict line shows them in.
    std::vector<std::string> names;
    for (const auto &s : r.sections)
        if (s.status == status)
            names.push_back(s.section);
    return names;
}

std::string diff_text(const SectionDiff &d)
{
    std::string text;
    for (const auto &line : d.lines)
        text += line + "\n";
    return text;
}

// The run that gave a section its outcome: the last that held it (a later
// run past a stop holds sections that an earlier one held but never reached).
const RunInfo *run_of(const ConfigResult &r, const std::string &section)
{
    // Searched from the back so that the last run wins. The pointer leads into r.runs and holds as
    // long as that vector is left alone; it is null when no run held the section.
    for (auto run = r.runs.rbegin(); run != r.runs.rend(); ++run)
        if (std::find(run->sections.begin(), run->sections.end(), section) != run->sections.end())
            return &*run;
    return nullptr;
}

std::string stopped_in(const ConfigResult &r, const std::string &section)
{
    // Gives the words that case_report puts after "not reached: ". The first section of that run
    // with a stop is named; with no run, or no stop recorded in it, the vaguer sentence has to do.
    const RunInfo *run = run_of(r, section);
    if (run)
        for (const auto &name : run->sections) {
            const SectionResult *s = r.find(name);
            if (s && s->stop)
                return "the run stopped in section " + name;
        }
    return "the run stopped before it";
}

} // namespace

std::string signal_text(int sig)
{
    const char *name = signal_abbrev(sig);
    return name ? fmt::format("signal {} ({})", sig, name) : fmt::format("signal {}", sig);
}

std::string plural(std::size_t n, const char *one, const char *many)
{
    // Zero takes the plural form, so 0 gives "0 sections" and 1 gives "1 section".
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

bool config_fails(const ConfigResult &r, bool strict)
{
    // The single rule for pass or fail: the exit status, the marks in the Markdown table and the
    // run summary ask here, so they agree. The default makes a verdict not named above it count as
    // failing.
    switch (r.verdict) {
    case Verdict::Match: return strict && !r.stale_deviations.empty();
    case Verdict::ExpectedDeviation: return strict;
    default: return true;
    }
}

// "a", "a and b", "a, b and c".
std::string name_list(const std::vector<std::string> &names)
{
    // The separator is chosen before a name is added: for three names it is nothing, then ", ",
    // then " and ". An empty list gives an empty text.
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// Why a section's run stopped, with the line that never came: "crashed with
// signal 11 (SIGSEGV) at line 45 of longlong_test (line 1234 of the
// transcript), which reads "..."".
std::string stop_text(const SectionResult &s)
{
    // The order matters: the status is asked before the signal and the exit code, so a section
    // that timed out says so even if a signal is recorded as well. A signal of 0 stands for none.
    std::string why = s.status == SectionStatus::TimedOut    ? "timed out"
                      : s.status == SectionStatus::OutputCut ? "output cut"
                      : s.signal                             ? "crashed with " + signal_text(s.signal)
                      : s.exit_code ? fmt::format("exited with status {}", *s.exit_code)
                                    : std::string("could not be run");
    if (!s.stop)
        return why;
    std::string after = s.stop->after_section.empty() ? "" : fmt::format(" after the last line of {},", s.stop->after_section);
    return fmt::format("{}{} before line {} of {} (line {} of the transcript): \"{}\"", why, after,
                       s.stop->line_in_section, s.section, s.stop->line, visible(s.stop->expected));
}

// How a run that did not finish ended, for the verdict line.
std::string run_problem(const RunInfo &run, const ConfigResult &r)
{
    // The first section with a stop: the sections after it that stopped
    // did so in later runs.
    std::string where;
    // The place is kept apart from the way the run ended, with its own leading blank, so that the
    // endings below can append it, or nothing when no place is known.
    for (const auto &name : run.sections) {
        const SectionResult *s = r.find(name);
        if (s && s->stop) {
            where = !s->stop->after_section.empty() ? fmt::format(" between {} and {}", s->stop->after_section, name)
                                                    : " in section " + name;
            break;
        }
    }
    // A run that printed all its lines: with several runs, which one.
    if (where.empty() && r.runs.size() > 1 && !run.sections.empty())
        where = " after the last line of " + run.sections.back();
    // The limit, status, signal or spawn error is quoted from the run itself, so a reader can tell
    // two failed runs apart even where neither has a place to name.
    switch (run.end) {
    case RunEnd::Exited: return fmt::format("exited with status {}{}", run.exit_code, where);
    case RunEnd::Signaled: return fmt::format("crashed with {}{}", signal_text(run.signal), where);
    case RunEnd::TimedOut: return "timed out" + where;
    case RunEnd::OutputCut: return fmt::format("output cut at {} bytes{}", run.output_limit, where);
    case RunEnd::NotStarted: return fmt::format("could not be started ({}){}", run.spawn_error, where);
    }
    return "";
}

std::string later_run_note(const std::string &stopped_in, const std::string &outcome,
                           const std::vector<std::string> &sections)
{
    // Up to four sections are named in full; beyond that the first and last stand for the range,
    // which reads rightly because the list is in run order. Five sections a to e give "a to e",
    // while the count is still told in full.
    std::string which = sections.size() <= 4 ? name_list(sections)
                                             : fmt::format("{} to {}", sections.front(), sections.back());
    return fmt::format("later run: {} {}, so the {} after it ran without it and the sections before it: {}",
                       stopped_in, outcome, plural(sections.size(), "section", "sections"), which);
}

std::size_t first_runs(const ConfigResult &r)
{
    // A run with after_stop_in set continues past a stop and repeats a build already run. Leaving
    // those out gives the number of parts the sections were built in.
    return std::count_if(r.runs.begin(), r.runs.end(), [](const RunInfo &run) { return run.after_stop_in.empty(); });
}

// For sections that build only in parts: the first build that held them
// all and failed, whose diagnostics say why they do not build together.
const BuildAttempt *failed_whole_build(const ConfigResult &r)
{
    // Null when the sections were built together, or when no failed attempt is on record;
    // render_junit then adds no build case. Otherwise the pointer leads into r.builds and must not
    // outlive it.
    if (!r.built_apart)
        return nullptr;
    auto it = std::find_if(r.builds.begin(), r.builds.end(), [](const BuildAttempt &b) { return !b.ok; });
    return it == r.builds.end() ? nullptr : &*it;
}

std::string apart_message(const ConfigResult &r)
{
    return fmt::format("the sections build in {} parts, but not together", first_runs(r));
}

std::string summary_text(const ConfigResult &r)
{
    // Puts the verdict line together in three stages: nothing built, a plain match, or a list of
    // what went wrong and how many sections had which outcome. What was left out or ignored is
    // added at the end in each of them.
    std::size_t wanted = r.wanted(), not_built = r.count(SectionStatus::NotBuilt);
    std::size_t left_out = r.count(SectionStatus::LeftOut);
    std::string left = left_out ? "; " + plural(left_out, "section", "sections") + " left out" : "";
    std::string ignored = r.switches_ignored.empty() ? "" : "; " + r.switches_ignored;
    // This covers the case where not one wanted section was built. With a single attempt its
    // failure is the reason; after several attempts no single failure speaks for them, so the text
    // says that no section builds, unless the ignored switches at the end already explain it.
    if (wanted > 0 && not_built == wanted) {
        std::string why = r.builds.size() == 1        ? fmt::format(" ({})", r.builds[0].failure)
                          : !ignored.empty()          ? ""
                          : wanted > 1                ? ": no section builds"
                                                      : "";
        return "build failed" + why + left + ignored;
    }

    // Run problems come first, so that a crash or timeout is read before the counts.
    std::vector<std::string> parts;
    for (const auto &run : r.runs)
        if (!run.finished())
            parts.push_back(run_problem(run, r));
    std::vector<std::string> counts;
    std::size_t match = r.count(SectionStatus::Match), differ = r.count(SectionStatus::Differs),
                expected = r.count(SectionStatus::ExpectedDeviation),
                unreached = r.count(SectionStatus::NotReached);
    if (match)
        counts.push_back(fmt::format("{} match", match));
    if (differ)
        counts.push_back(fmt::format("{} {}", differ, differ == 1 ? "differs" : "differ"));
    if (expected)
        counts.push_back(plural(expected, "expected deviation", "expected deviations"));
    if (unreached)
        counts.push_back(fmt::format("{} not reached", unreached));
    bool all_match = match == wanted;
    // The bare "match" needs more than matching sections: a run that printed the right lines and
    // then crashed, a build in parts or ignored switches must stay visible, so those fall through
    // to the longer text.
    if (all_match && parts.empty() && !r.built_apart && ignored.empty())
        return "match" + left;
    if (!counts.empty())
        parts.push_back(fmt::format("{}", fmt::join(counts, ", ")));
    if (not_built) {
        // Up to four sections are named, more are just counted, to keep the line short.
        std::vector<std::string> names = sections_with(r, SectionStatus::NotBuilt);
        parts.push_back(names.size() <= 4 ? name_list(names) + (names.size() == 1 ? " does not build" : " do not build")
                                          : fmt::format("{} sections do not build", names.size()));
    }
    if (r.built_apart)
        parts.push_back(fmt::format("they build in {} parts, but not together", first_runs(r)));
    // Shown when part of the sections did not build. With 12 wanted and 1 not built the line reads
    // "11 of 12 sections build: 11 match; x_test does not build".
    std::string head = not_built ? fmt::format("{} of {} sections build: ", wanted - not_built, wanted) : "";
    return head + fmt::format("{}", fmt::join(parts, "; ")) + left + ignored;
}

// The sections a table or a test report lists: the run order.
std::vector<std::string> section_rows(const std::vector<ConfigResult> &results,
                                      const ReportOptions &options)
{
    // A list given in the options is used as it stands, sections without a result included. The
    // union below is for callers that have no such list.
    if (!options.all_sections.empty())
        return options.all_sections;
    std::vector<std::string> rows;
    for (const auto &r : results)
        for (const auto &s : r.sections)
            if (std::find(rows.begin(), rows.end(), s.section) == rows.end())
                rows.push_back(s.section);
    return rows;
}

std::string identity_text(const ConfigResult &r)
{
    return r.compiler_version_line.empty() ? "unknown compiler" : r.compiler_version_line;
}
// The lines of the whole transcript that a section's report cites: its
// differing expected lines and the line that never came.
std::vector<std::size_t> cited_in(const SectionResult &s)
{
    // Lines from the diff come first and the stop goes last, unless the diff cites it already.
    // Callers take the front as the place to point at, so a difference wins over the stop that
    // followed it.
    std::vector<std::size_t> cited = cited_lines(s.diff.lines);
    if (s.stop && std::find(cited.begin(), cited.end(), s.stop->line) == cited.end())
        cited.push_back(s.stop->line);
    return cited;
}

std::string excerpt_text(const Excerpt &e)
{
    std::string text;
    for (const auto &line : e.lines)
        text += line + "\n";
    // The excerpt may have been shortened when it was taken; the note keeps a reader from taking
    // it for the full output. With 3 lines left out it ends in "... 3 more lines not shown".
    if (e.left_out)
        text += fmt::format("... {} not shown\n", plural(e.left_out, "more line", "more lines"));
    return text;
}

std::optional<FirstDifference> first_difference(const SectionDiff &d)
{
    std::optional<FirstDifference> found;
    std::size_t next = 0; // the expected line that the next '-' or ' ' line is
    for (const auto &line : d.lines) {
        // An empty line has no sign to read and is taken as context, so it still advances the
        // count.
        char kind = line.empty() ? ' ' : line[0];
        // A new hunk ends a block already found, as its lines lie elsewhere in the text. Otherwise
        // the expected line number is read from behind the four characters "@@ -", and strtoul
        // stops at the comma.
        if (line.rfind("@@ -", 0) == 0) {
            if (found)
                break;
            next = std::strtoul(line.c_str() + 4, nullptr, 10);
            continue;
        }
        if (kind == '-' || kind == '+') {
            if (!found)
                found = FirstDifference{kind == '-' ? next : next - 1, std::nullopt, std::nullopt};
            auto &slot = kind == '-' ? found->expected : found->actual;
            // The first removed and the first added line of the block are kept; later ones leave
            // the slots alone. The sign is cut off.
            if (!slot)
                slot = line.substr(1);
            if (kind == '-')
                ++next;
        } else if (kind == ' ') {
            if (found)
                break; // the first change ends here
            ++next;
        }
    }
    return found;
}

std::string difference_text(const FirstDifference &d)
{
    // As in the diffs: a tab or a trailing blank would not show.
    auto quoted = [](const std::string &text) {
        // The white space helper is given a line with a diff sign in front, so one is lent to it
        // and cut off again before the text is quoted.
        return "\"" + visible(with_visible_white_space("-" + text).substr(1)) + "\"";
    };
    if (d.expected && d.actual)
        return fmt::format("line {}: expected {}, got {}", d.line, quoted(*d.expected), quoted(*d.actual));
    if (d.expected)
        return fmt::format("line {}: expected {}, which is missing", d.line, quoted(*d.expected));
    // With nothing expected, the number is that of the line before the addition, and 0 means that
    // it came ahead of the first line.
    std::string where = d.line == 0 ? "before line 1" : fmt::format("after line {}", d.line);
    return fmt::format("{}: got {}, where no line was expected", where, quoted(d.actual.value_or("")));
}

std::size_t source_line_of(const SectionResult &s, const SourceMap *sources)
{
    // The result 0 means that no line is known, and callers test for it. A section that did not
    // build has no output to trace, so its line is read from the first error in the diagnostics,
    // with or without a source map.
    if (s.status == SectionStatus::NotBuilt) {
        const auto &lines = s.diagnostics.lines;
        if (lines.empty())
            return 0;
        return diagnostic_line_number(lines[first_error_line(lines)]).value_or(0);
    }
    // Without a map the list stays empty and the function ends at the next test, which is what
    // makes the use of sources further down sound.
    std::vector<std::size_t> cited = sources ? cited_in(s) : std::vector<std::size_t>{};
    if (cited.empty())
        return 0;
    const LineSource *source = sources->find(cited.front() - 1);
    if (!source)
        return 0;
    // Where the printing statement was reached through a call, the line of that call is preferred
    // to the line of the statement, because a shared helper would look the same for different
    // callers.
    return static_cast<std::size_t>(source->called_from ? source->called_from->line : source->printed_at.line);
}

std::optional<CrossingCall> crossing_call_of(const ConfigResult &r, const SectionResult &s,
                                             const SourceMap *sources)
{
    // Restricts the search to sections that ran and went wrong. Sections not built or not reached,
    // and expected deviations, have no unexpected output to trace to a call.
    bool failed = s.status == SectionStatus::Differs || s.status == SectionStatus::Crashed ||
                  s.status == SectionStatus::TimedOut || s.status == SectionStatus::OutputCut;
    if (!sources || !r.mixed || s.same_as_whole || !failed)
        return std::nullopt;
    return crossing_call(*sources, cited_in(s));
}

std::string setup_text(const RunSetup &setup)
{
    // The timeout is told in either case, so the text is never empty. The number loses needless
    // zeros: 60.0 reads "timeout 60 s" and 2.5 reads "timeout 2.5 s".
    std::vector<std::string> parts;
    if (!setup.exec_wrapper.empty())
        parts.push_back(fmt::format("under '{}'", visible(join_command(setup.exec_wrapper))));
    parts.push_back(setup.timeout_seconds ? fmt::format("timeout {:g} s", *setup.timeout_seconds) : "no timeout");
    if (!setup.only.empty())
        parts.push_back(fmt::format("only {}", fmt::join(setup.only, ", ")));
    if (!setup.skip.empty())
        parts.push_back(fmt::format("skip {}", fmt::join(setup.skip, ", ")));
    return fmt::format("{}", fmt::join(parts, "; "));
}

bool notable_setup(const RunSetup &setup)
{
    // True when the run departed from the defaults in wrapper, section choice or timeout.
    // render_markdown uses it to decide whether a configuration without bad rows still needs a
    // part of its own.
    return !setup.exec_wrapper.empty() || !setup.only.empty() || !setup.skip.empty() ||
           setup.timeout_seconds != default_run_timeout_seconds;
}

std::string meta_text(const ReportMeta &meta)
{
    // A field that is empty is left out together with its comma. If none is set the result is an
    // empty text, which render_markdown takes as a sign to write no footer and closing_line
    // replaces by "summary".
    std::vector<std::string> parts;
    if (!meta.tool_version.empty())
        parts.push_back("zarncheck " + meta.tool_version);
    if (!meta.program_sha256.empty())
        parts.push_back("zarntest.c sha256 " + meta.program_sha256);
    if (!meta.timestamp.empty())
        parts.push_back(meta.timestamp);
    return fmt::format("{}", fmt::join(parts, ", "));
}

std::string run_summary(const std::vector<ConfigResult> &results, bool strict)
{
    // Counts by config_fails, so the sentence follows the same rule as the exit status without a
    // baseline.
    std::vector<std::string> failed;
    for (const auto &r : results)
        if (config_fails(r, strict))
            failed.push_back(visible(r.name));
    // A lone configuration is not named or counted, since "1 of 1" would tell the reader nothing.
    if (results.size() == 1)
        return failed.empty() ? "the configuration passes" : "the configuration fails";
    if (failed.empty())
        return fmt::format("all {} configurations pass", results.size());
    // Up to four names are written out. From five on, three are named and the rest counted: six
    // failures end in "and 3 more". The step to the third name is within the list because this
    // branch has at least five.
    std::string names = failed.size() <= 4 ? name_list(failed)
                                           : fmt::format("{} and {} more", fmt::join(failed.begin(), failed.begin() + 3, ", "),
                                                         failed.size() - 3);
    // The verb follows the number that failed while the noun follows the total, hence "1 of 3
    // configurations fails" beside "2 of 3 configurations fail".
    return fmt::format("{} of {} {}: {}", failed.size(), results.size(),
                       failed.size() == 1 ? "configurations fails" : "configurations fail", names);
}

std::string baseline_counts(const BaselineComparison &b)
{
    // Groups without entries are told as 0, so the sentence has the same shape for each
    // comparison.
    return fmt::format("{} newly failing, {} newly fixed, {} still failing, {} changed", b.newly_failing.size(),
                       b.newly_fixed.size(), b.still_failing.size(), b.changed.size());
}

std::string closing_line(const std::vector<ConfigResult> &results, const ReportOptions &options)
{
    std::string meta = meta_text(options.meta);
    std::string against = options.baseline ? "; against the baseline: " + baseline_counts(*options.baseline) : "";
    // Without version, hash or time to open with, the line starts with "summary: ". The baseline
    // counts are added after the verdict and do not alter it, though exit_status goes by the
    // baseline when there is one.
    return (meta.empty() ? "summary" : meta) + ": " + run_summary(results, options.strict) + against;
}

std::string baseline_entry_text(const BaselineEntry &e, BaselineComparison::Group group)
{
    // "(run)" is not a real section but stands for the run as a whole, the same name render_junit
    // uses for its lookups, so just the configuration is shown.
    std::string what = e.section == "(run)" ? e.config : e.config + ": " + e.section;
    switch (group) {
    case BaselineComparison::Group::NewlyFailing:
        // An empty earlier outcome means that the baseline had no such entry, as with a newly
        // added configuration.
        return fmt::format("{} ({}; {})", what, e.outcome, e.was.empty() ? "not in the baseline" : "was " + e.was);
    case BaselineComparison::Group::NewlyFixed: return fmt::format("{} ({}; was {})", what, e.outcome, e.was);
    case BaselineComparison::Group::StillFailing: return fmt::format("{} ({})", what, e.outcome);
    case BaselineComparison::Group::Changed:
        // An entry can change while its outcome keeps its name, for instance when a section still
        // differs but in another way. It then reads "(differs; was differs, otherwise)", so the
        // repeated word is not taken for no change.
        return fmt::format("{} ({}; was {}, {})", what, e.outcome, e.was,
                           e.outcome == e.was ? "otherwise" : "another failure");
    case BaselineComparison::Group::None: break;
    }
    return what;
}

std::vector<BaselineGroupView> baseline_groups(const BaselineComparison &b)
{
    using G = BaselineComparison::Group;
    // The order here is the order of printing, what needs attention first. The views point into b
    // and copy no entries, so b must outlive them.
    return {{"newly failing", G::NewlyFailing, &b.newly_failing},
            {"changed", G::Changed, &b.changed},
            {"newly fixed", G::NewlyFixed, &b.newly_fixed},
            {"still failing", G::StillFailing, &b.still_failing}};
}

CaseReport case_report(const ConfigResult &r, const SectionResult &s, bool strict)
{
    // Turns a section's outcome into kind, type, message and details for a test report. A match
    // leaves the case as it was constructed.
    CaseReport c;
    switch (s.status) {
    case SectionStatus::Match:
        break;
    case SectionStatus::Differs: {
        std::optional<FirstDifference> first = first_difference(s.diff);
        c = {CaseReport::Failure, "differs", first ? difference_text(*first) : "section differs", diff_text(s.diff)};
        break;
    }
    // Under --strict a known deviation is a failure and brings its diff; otherwise it is a skip
    // that gives the listed reasons and no details.
    case SectionStatus::ExpectedDeviation:
        if (strict)
            c = {CaseReport::Failure, "expected deviation", "differs by an expected deviation (--strict)",
                 diff_text(s.diff)};
        else
            c = {CaseReport::Skip, "expected deviation",
                 fmt::format("expected deviation: {}", fmt::join(s.diff.deviation_reasons, "; ")), ""};
        break;
    case SectionStatus::NotBuilt:
        // The first error, not a line of context before it ("In function ...").
        c = {CaseReport::Error, "does not build",
             s.diagnostics.lines.empty() ? "does not build" : s.diagnostics.lines[first_error_line(s.diagnostics.lines)],
             excerpt_text(s.diagnostics)};
        // Hints go after the diagnostics, so the compiler's own words are read first.
        for (const auto &h : s.hints)
            c.details += fmt::format("hint: {}\n", h.advice);
        break;
    case SectionStatus::LeftOut:
        c = {CaseReport::Skip, "left out", "left out", ""};
        break;
    case SectionStatus::NotReached:
        c = {CaseReport::Skip, "not reached", "not reached: " + stopped_in(r, s.section), ""};
        break;
    case SectionStatus::OutputCut:
    case SectionStatus::Crashed:
    case SectionStatus::TimedOut: {
        // Details run from the particular to the general: the diff, then a last line that broke
        // off in the middle, then what the run wrote to stderr. The last two belong to the run and
        // may be shared by several sections.
        std::string details = diff_text(s.diff);
        if (const RunInfo *run = run_of(r, s.section)) {
            if (run->partial_line)
                details += "last line cut short: " + *run->partial_line + "\n";
            details += excerpt_text(run->stderr_excerpt);
        }
        // Cut output counts as a failure, while a crash or a timeout is an error, which puts them
        // under different counters in the JUnit suite.
        c = {s.status == SectionStatus::OutputCut ? CaseReport::Failure : CaseReport::Error,
             s.status == SectionStatus::Crashed ? "crash" : s.status == SectionStatus::TimedOut ? "timeout" : "output cut",
             stop_text(s), details};
        break;
    }
    }
    return c;
}

// A run that failed after its last section (a non-zero exit status, or a
// crash with every line printed) has no section to blame.
std::vector<const RunInfo *> unblamed_failures(const ConfigResult &r)
{
    // Complements the cases by section: a run is returned if it did not finish and none of its
    // sections has a stop, so a crash already told by a section is not reported twice. The
    // pointers lead into r.runs, which must stay as it is while they are used.
    std::vector<const RunInfo *> runs;
    for (const auto &run : r.runs) {
        if (run.finished())
            continue;
        bool blamed = std::any_of(run.sections.begin(), run.sections.end(), [&](const std::string &name) {
            const SectionResult *s = r.find(name);
            return s && s->stop;
        });
        if (!blamed)
            runs.push_back(&run);
    }
    return runs;
}
std::string render_report(const std::vector<ConfigResult> &results, Format format,
                          const ReportOptions &options)
{
    // The formats share the same results and options. HTML takes the detour through JSON text and
    // back, so a field meant for the page has to be in the JSON report first.
    switch (format) {
    case Format::Text: return render_text(results, options);
    case Format::Tap: return render_tap(results, options);
    case Format::Junit: return render_junit(results, options);
    case Format::Json: return render_json(results, options);
    case Format::Markdown: return render_markdown(results, options);
    case Format::Html: // rendered from the JSON report, which holds everything it shows
        return html::matrix_page(nlohmann::json::parse(render_json(results, options)), section_rows(results, options));
    }
    return {};
}

int exit_status(const std::vector<ConfigResult> &results, const ReportOptions &options)
{
    // With a baseline the comparison decides, and failures it already knew need not fail the run.
    // Empty results skip it on purpose of the check: they go to the overload below, which returns
    // 2, so a baseline cannot turn an empty run into a success.
    if (!options.baseline || results.empty())
        return exit_status(results, options.strict);
    return options.baseline->fails() ? 1 : 0;
}

int exit_status(const std::vector<ConfigResult> &results, bool strict)
{
    if (results.empty())
        return 2; // nothing was checked: not a success
    // One failing configuration is enough for status 1; how many failed is told by run_summary,
    // not by the status.
    return std::any_of(results.begin(), results.end(),
                       [&](const ConfigResult &r) { return config_fails(r, strict); })
               ? 1
               : 0;
}

} // namespace zarn
