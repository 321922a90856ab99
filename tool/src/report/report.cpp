#include "zarncheck/report/report.hpp"
#include "zarncheck/report/html/matrix_page.hpp"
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

// ---- shared helpers ----

const char *signal_abbrev(int sig)
{
    static const std::map<int, const char *> names = {
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
        {SIGKILL, "SIGKILL"}, {SIGSEGV, "SIGSEGV"}, {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},
        {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"},
    };
    auto it = names.find(sig);
    return it == names.end() ? nullptr : it->second;
}

std::string signal_text(int sig)
{
    const char *name = signal_abbrev(sig);
    return name ? fmt::format("signal {} ({})", sig, name) : fmt::format("signal {}", sig);
}

std::string plural(std::size_t n, const char *one, const char *many)
{
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

bool config_fails(const ConfigResult &r, bool strict)
{
    switch (r.verdict) {
    case Verdict::Match: return strict && !r.stale_deviations.empty();
    case Verdict::ExpectedDeviation: return strict;
    default: return true;
    }
}

// "a", "a and b", "a, b and c".
std::string name_list(const std::vector<std::string> &names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

std::vector<std::string> sections_with(const ConfigResult &r, SectionStatus status)
{
    std::vector<std::string> names;
    for (const auto &s : r.sections)
        if (s.status == status)
            names.push_back(s.section);
    return names;
}

// Why a section's run stopped, with the line that never came: "crashed with
// signal 11 (SIGSEGV) at line 45 of longlong_test (line 1234 of the
// transcript), which reads "..."".
std::string stop_text(const SectionResult &s)
{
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
    std::string where;
    for (const auto &name : run.sections) {
        const SectionResult *s = r.find(name);
        if (s && (s->status == SectionStatus::Crashed || s->status == SectionStatus::TimedOut ||
                  s->status == SectionStatus::OutputCut))
            where = s->stop && !s->stop->after_section.empty()
                        ? fmt::format(" between {} and {}", s->stop->after_section, name)
                        : " in section " + name;
    }
    // A run that printed all its lines: with several runs, which one.
    if (where.empty() && r.runs.size() > 1 && !run.sections.empty())
        where = " after the last line of " + run.sections.back();
    switch (run.end) {
    case RunEnd::Exited: return fmt::format("exited with status {}{}", run.exit_code, where);
    case RunEnd::Signaled: return fmt::format("crashed with {}{}", signal_text(run.signal), where);
    case RunEnd::TimedOut: return "timed out" + where;
    case RunEnd::OutputCut: return fmt::format("output cut at {} bytes{}", run.output_limit, where);
    case RunEnd::NotStarted: return fmt::format("could not be started ({}){}", run.spawn_error, where);
    }
    return "";
}

// For sections that build only in parts: the first build that held them
// all and failed, whose diagnostics say why they do not build together.
const BuildAttempt *failed_whole_build(const ConfigResult &r)
{
    if (!r.built_apart)
        return nullptr;
    auto it = std::find_if(r.builds.begin(), r.builds.end(), [](const BuildAttempt &b) { return !b.ok; });
    return it == r.builds.end() ? nullptr : &*it;
}

std::string apart_message(const ConfigResult &r)
{
    return fmt::format("the sections build in {} parts, but not together", r.runs.size());
}

} // namespace

std::string summary_text(const ConfigResult &r)
{
    std::size_t wanted = r.wanted(), not_built = r.count(SectionStatus::NotBuilt);
    std::size_t left_out = r.count(SectionStatus::LeftOut);
    std::string left = left_out ? "; " + plural(left_out, "section", "sections") + " left out" : "";
    std::string ignored = r.switches_ignored.empty() ? "" : "; " + r.switches_ignored;
    if (wanted > 0 && not_built == wanted) {
        std::string why = r.builds.size() == 1        ? fmt::format(" ({})", r.builds[0].failure)
                          : !ignored.empty()          ? ""
                          : wanted > 1                ? ": no section builds"
                                                      : "";
        return "build failed" + why + left + ignored;
    }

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
    if (all_match && parts.empty() && !r.built_apart && ignored.empty())
        return "match" + left;
    if (!counts.empty())
        parts.push_back(fmt::format("{}", fmt::join(counts, ", ")));
    if (not_built) {
        std::vector<std::string> names = sections_with(r, SectionStatus::NotBuilt);
        parts.push_back(names.size() <= 4 ? name_list(names) + (names.size() == 1 ? " does not build" : " do not build")
                                          : fmt::format("{} sections do not build", names.size()));
    }
    if (r.built_apart)
        parts.push_back(fmt::format("they build in {} parts, but not together", r.runs.size()));
    std::string head = not_built ? fmt::format("{} of {} sections build: ", wanted - not_built, wanted) : "";
    return head + fmt::format("{}", fmt::join(parts, "; ")) + left + ignored;
}

namespace {

enum class Cell { Match, Differs, Expected, NotBuilt, LeftOut, Crash, Timeout, Cut, NotReached };

Cell cell_of(SectionStatus s)
{
    switch (s) {
    case SectionStatus::Match: return Cell::Match;
    case SectionStatus::Differs: return Cell::Differs;
    case SectionStatus::ExpectedDeviation: return Cell::Expected;
    case SectionStatus::NotBuilt: return Cell::NotBuilt;
    case SectionStatus::LeftOut: return Cell::LeftOut;
    case SectionStatus::Crashed: return Cell::Crash;
    case SectionStatus::TimedOut: return Cell::Timeout;
    case SectionStatus::OutputCut: return Cell::Cut;
    case SectionStatus::NotReached: return Cell::NotReached;
    }
    return Cell::NotReached;
}

// The sections a table or a test report lists: the run order.
std::vector<std::string> section_rows(const std::vector<ConfigResult> &results,
                                      const ReportOptions &options)
{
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

// The length of the well-formed UTF-8 sequence that starts at s[i] (no
// overlong forms, surrogates or code points beyond U+10FFFF), or 0.
std::size_t utf8_length(const unsigned char *s, std::size_t i, std::size_t n)
{
    unsigned char c = s[i];
    std::size_t len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    bool ok = len && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k)
        ok = (s[i + k] & 0xc0) == 0x80;
    if (ok && len == 3)
        ok = !(c == 0xe0 && s[i + 1] < 0xa0) && !(c == 0xed && s[i + 1] >= 0xa0);
    if (ok && len == 4)
        ok = !(c == 0xf0 && s[i + 1] < 0x90) && !(c == 0xf4 && s[i + 1] >= 0x90);
    return ok ? len : 0;
}

// The code point of a well-formed sequence of len bytes.
char32_t code_point(const unsigned char *s, std::size_t len)
{
    char32_t code = len == 2 ? s[0] & 0x1f : len == 3 ? s[0] & 0x0f : s[0] & 0x07;
    for (std::size_t k = 1; k < len; ++k)
        code = (code << 6) | (s[k] & 0x3f);
    return code;
}

// ---- text ----

struct Paint {
    bool on;
    std::string operator()(const std::string &text, const char *code) const
    {
        return on ? fmt::format("\033[{}m{}\033[0m", code, text) : text;
    }
};
constexpr const char *kGreen = "32", *kRed = "31", *kYellow = "33", *kCyan = "36", *kBold = "1";

const char *verdict_colour(const ConfigResult &r, bool strict)
{
    if (!config_fails(r, strict))
        return r.verdict == Verdict::Match ? kGreen : kYellow;
    return r.verdict == Verdict::ExpectedDeviation ? kYellow : kRed;
}

void quote_excerpt(std::string &out, const Excerpt &e, const char *indent)
{
    for (const auto &line : e.lines)
        out += fmt::format("{}| {}\n", indent, visible(line));
    if (e.left_out)
        out += fmt::format("{}| ... {} not shown\n", indent, plural(e.left_out, "more line", "more lines"));
}

// Advice for sections that do not build, quoted once for all of them:
// each hint with the sections it was given for.
void text_hints(std::string &out, const std::vector<const SectionResult *> &sections, const Paint &paint)
{
    std::vector<std::pair<const HintNote *, std::vector<std::string>>> hints;
    for (const SectionResult *s : sections)
        for (const auto &h : s->hints) {
            auto same = std::find_if(hints.begin(), hints.end(), [&](const auto &p) { return p.first->name == h.name; });
            if (same == hints.end())
                hints.push_back({&h, {s->section}});
            else
                same->second.push_back(s->section);
        }
    for (const auto &[h, names] : hints)
        out += fmt::format("  {}: {}\n", paint(fmt::format("hint for {}", fmt::join(names, ", ")), kYellow),
                           visible(h->advice));
}

void text_diff(std::string &out, const SectionDiff &d, const Paint &paint)
{
    for (const auto &line : d.lines) {
        const char *colour = line.empty()     ? nullptr
                             : line[0] == '-' ? kRed
                             : line[0] == '+' ? kGreen
                             : line[0] == '@' ? kCyan
                                              : nullptr;
        std::string shown = visible(with_visible_white_space(line));
        out += fmt::format("    {}\n", colour ? paint(shown, colour) : shown);
    }
}

// The lines of the whole transcript that a section's report cites: its
// differing expected lines and the line that never came.
std::vector<std::size_t> cited_in(const SectionResult &s)
{
    std::vector<std::size_t> cited = cited_lines(s.diff.lines);
    if (s.stop && std::find(cited.begin(), cited.end(), s.stop->line) == cited.end())
        cited.push_back(s.stop->line);
    return cited;
}

// Under a section's diff: the statement of zarntest.c that prints each
// cited line.
void text_sources(std::string &out, const SectionResult &s, const SourceMap *sources)
{
    if (!sources)
        return;
    for (std::size_t line : cited_in(s))
        if (const LineSource *source = sources->find(line - 1))
            out += fmt::format("    line {} is printed by {}\n", line, visible(describe(*source)));
}

bool same_excerpt(const Excerpt &a, const Excerpt &b) { return a.lines == b.lines && a.left_out == b.left_out; }

void text_config(std::string &out, const ConfigResult &r, const ReportOptions &options)
{
    Paint paint{options.color};
    // Names and commands come from the command line and matrix files: no
    // control character of theirs reaches the terminal.
    std::string command = visible(join_command(r.command)), name = visible(r.name);
    std::string title = name == command ? paint(name, kBold) : fmt::format("{} ({})", paint(name, kBold), command);
    out += fmt::format("{} [{}]: {}\n", title, identity_text(r),
                       paint(summary_text(r), verdict_colour(r, options.strict)));
    if (r.verdict == Verdict::ExpectedDeviation && options.strict)
        out += "  expected deviations count as failures (--strict)\n";

    // When every section fails with the same diagnostics (one failed build,
    // or a fault outside every section), they are quoted once.
    std::vector<const SectionResult *> not_built;
    for (const auto &s : r.sections)
        if (s.status == SectionStatus::NotBuilt)
            not_built.push_back(&s);
    bool quoted_once = not_built.size() > 1 && not_built.size() == r.wanted() &&
                       std::all_of(not_built.begin(), not_built.end(), [&](const SectionResult *s) {
                           return same_excerpt(s->diagnostics, not_built[0]->diagnostics);
                       });
    if (quoted_once) {
        quote_excerpt(out, not_built[0]->diagnostics, "  ");
        text_hints(out, not_built, paint);
    }
    if (const BuildAttempt *b = failed_whole_build(r)) {
        out += fmt::format("  {} ({}):\n", paint("the build of them all failed", kRed), visible(b->failure));
        quote_excerpt(out, b->diagnostics, "  ");
    }

    std::map<std::string, std::string> hinted; // hint name -> the section it was first given for
    for (const auto &s : r.sections) {
        switch (s.status) {
        case SectionStatus::Match:
        case SectionStatus::LeftOut:
        case SectionStatus::NotReached:
            break;
        case SectionStatus::NotBuilt:
            if (quoted_once)
                break;
            out += fmt::format("  section {}: does not build\n", paint(s.section, kRed));
            quote_excerpt(out, s.diagnostics, "    ");
            // A hint that an earlier section had is not spelt out again.
            for (const auto &h : s.hints) {
                auto first = hinted.emplace(h.name, s.section).first;
                out += fmt::format("    {}: {}\n", paint("hint", kYellow),
                                   first->second == s.section ? visible(h.advice)
                                                              : fmt::format("{}, as for {}", h.name, first->second));
            }
            break;
        case SectionStatus::ExpectedDeviation:
            out += fmt::format("  section {}: {}\n", s.section,
                               paint(fmt::format("expected deviation: {}", fmt::join(s.diff.deviation_reasons, "; ")),
                                     kYellow));
            text_diff(out, s.diff, paint);
            text_sources(out, s, options.sources);
            break;
        case SectionStatus::Differs:
            out += fmt::format("  section {}:\n", paint(s.section, kRed));
            text_diff(out, s.diff, paint);
            text_sources(out, s, options.sources);
            break;
        case SectionStatus::Crashed:
        case SectionStatus::TimedOut:
        case SectionStatus::OutputCut:
            out += fmt::format("  section {}: {}\n", paint(s.section, kRed), stop_text(s));
            text_diff(out, s.diff, paint);
            text_sources(out, s, options.sources);
            break;
        }
    }
    for (const auto &run : r.runs) {
        if (run.partial_line)
            out += fmt::format("  last line cut short: \"{}\"\n", visible(*run.partial_line));
        if (!run.finished() && !run.used_pty)
            out += "  (output went through a pipe: lines printed just before the end may be lost)\n";
        if (!run.stderr_excerpt.empty()) {
            out += "  standard error:\n";
            quote_excerpt(out, run.stderr_excerpt, "  ");
        }
    }
    for (const auto &stale : r.stale_deviations)
        out += fmt::format("  stale deviation: {}\n", stale);
    if (!r.stale_deviations.empty() && options.strict)
        out += "  stale deviations count as failures (--strict)\n";
}

struct CellLook {
    const char *word;   // in the table of a few configurations
    const char *symbol; // in the table of many
    const char *colour;
};

CellLook cell_look(Cell c)
{
    switch (c) {
    case Cell::Match: return {"match", ".", kGreen};
    case Cell::Differs: return {"differs", "D", kRed};
    case Cell::Expected: return {"expected", "e", kYellow};
    case Cell::NotBuilt: return {"no build", "B", kRed};
    case Cell::LeftOut: return {"left out", "s", nullptr};
    case Cell::Crash: return {"crash", "C", kRed};
    case Cell::Timeout: return {"timeout", "T", kRed};
    case Cell::Cut: return {"cut", "X", kRed};
    case Cell::NotReached: return {"-", "-", nullptr};
    }
    return {"?", "?", nullptr};
}

const char *result_word(const ConfigResult &r)
{
    switch (r.verdict) {
    case Verdict::Match: return "match";
    case Verdict::ExpectedDeviation: return "expected";
    case Verdict::Differs: return "differs";
    case Verdict::PartlyBuilt: return "partial";
    case Verdict::BuildFailed: return "no build";
    case Verdict::Crashed: return "crash";
    case Verdict::TimedOut: return "timeout";
    case Verdict::OutputCut: return "cut";
    case Verdict::SwitchesIgnored: return "no -D";
    }
    return "?";
}

// Tables wider than this use short column keys and one-character cells.
constexpr std::size_t kMaxTableWidth = 100;

void text_table(std::string &out, const std::vector<ConfigResult> &results,
                const ReportOptions &options)
{
    Paint paint{options.color};
    // Sections that every configuration left out get no row of their own.
    std::vector<std::string> rows, nowhere;
    for (const auto &name : section_rows(results, options)) {
        bool everywhere_left_out = std::all_of(results.begin(), results.end(), [&](const ConfigResult &r) {
            const SectionResult *s = r.find(name);
            return !s || s->status == SectionStatus::LeftOut;
        });
        (everywhere_left_out ? nowhere : rows).push_back(name);
    }
    std::size_t first_width = std::string("section").size();
    for (const auto &s : rows)
        first_width = std::max(first_width, s.size());

    std::size_t wide = first_width;
    for (const auto &r : results)
        wide += 2 + std::max<std::size_t>(visible(r.name).size(), 8); // 8: the longest cell word
    bool compact = wide > kMaxTableWidth;
    std::vector<std::string> heads;
    for (std::size_t i = 0; i < results.size(); ++i)
        heads.push_back(compact ? fmt::format("c{}", i + 1) : visible(results[i].name));
    std::vector<std::size_t> widths;
    for (const auto &h : heads)
        widths.push_back(compact ? h.size() : std::max<std::size_t>(h.size(), 8));

    auto cell = [&](const std::string &word, std::size_t width, const char *colour) {
        std::string padded = fmt::format("{:<{}}", word, width);
        return "  " + (colour ? paint(padded, colour) : padded);
    };
    auto finish = [](std::string line) {
        line.erase(line.find_last_not_of(' ') + 1);
        return line + "\n";
    };

    std::string header = fmt::format("{:<{}}", "section", first_width);
    for (std::size_t i = 0; i < results.size(); ++i)
        header += cell(heads[i], widths[i], nullptr);
    out += finish(header);
    for (const auto &s : rows) {
        std::string line = fmt::format("{:<{}}", s, first_width);
        for (std::size_t i = 0; i < results.size(); ++i) {
            const SectionResult *sr = results[i].find(s);
            CellLook look = cell_look(sr ? cell_of(sr->status) : Cell::LeftOut);
            line += cell(compact ? look.symbol : look.word, widths[i], look.colour);
        }
        out += finish(line);
    }
    std::string left_out_line =
        nowhere.empty() ? ""
                        : fmt::format("left out everywhere: {}\n", nowhere.size() <= 8 ? name_list(nowhere)
                                                                    : plural(nowhere.size(), "section", "sections"));
    if (!compact) {
        std::string summary = fmt::format("{:<{}}", "result", first_width);
        for (std::size_t i = 0; i < results.size(); ++i)
            summary += cell(result_word(results[i]), widths[i], verdict_colour(results[i], options.strict));
        out += finish(summary);
        out += "legend: match = same lines; differs = lines differ; expected = only listed deviations; "
               "no build = does not build; left out = not asked for; crash, timeout, cut (output cut) = "
               "stopped in this section; - = not reached\n";
        out += left_out_line;
        return;
    }
    out += "legend: . match, D differs, e expected deviation, B does not build, s left out,\n"
           "        C crash, T timeout, X output cut, - not reached\n";
    for (std::size_t i = 0; i < results.size(); ++i)
        out += fmt::format("{:>{}} = {}: {}\n", heads[i], heads.back().size(), visible(results[i].name),
                           paint(result_word(results[i]), verdict_colour(results[i], options.strict)));
    out += left_out_line;
}

std::string render_text(const std::vector<ConfigResult> &results, const ReportOptions &options)
{
    std::string out;
    for (const auto &r : results)
        text_config(out, r, options);
    if (results.size() > 1) {
        out += "\n";
        text_table(out, results, options);
    }
    return out;
}

// What a test report says of one section: passed, failed, an error, or
// skipped, with a message and details.
struct CaseReport {
    enum Kind { Pass, Failure, Error, Skip } kind = Pass;
    std::string type;    // "differs", "does not build", "crash", ...
    std::string message; // one line
    std::string details; // several lines
};

std::string excerpt_text(const Excerpt &e)
{
    std::string text;
    for (const auto &line : e.lines)
        text += line + "\n";
    if (e.left_out)
        text += fmt::format("... {} not shown\n", plural(e.left_out, "more line", "more lines"));
    return text;
}

std::string diff_text(const SectionDiff &d)
{
    std::string text;
    for (const auto &line : d.lines)
        text += line + "\n";
    return text;
}

// The run that held a section.
const RunInfo *run_of(const ConfigResult &r, const std::string &section)
{
    for (const auto &run : r.runs)
        if (std::find(run.sections.begin(), run.sections.end(), section) != run.sections.end())
            return &run;
    return nullptr;
}

std::string stopped_in(const ConfigResult &r, const std::string &section)
{
    const RunInfo *run = run_of(r, section);
    if (run)
        for (const auto &name : run->sections) {
            const SectionResult *s = r.find(name);
            if (s && s->stop)
                return "the run stopped in section " + name;
        }
    return "the run stopped before it";
}

CaseReport case_report(const ConfigResult &r, const SectionResult &s, bool strict)
{
    CaseReport c;
    switch (s.status) {
    case SectionStatus::Match:
        break;
    case SectionStatus::Differs:
        c = {CaseReport::Failure, "differs", "section differs", diff_text(s.diff)};
        break;
    case SectionStatus::ExpectedDeviation:
        if (strict)
            c = {CaseReport::Failure, "expected deviation", "differs by an expected deviation (--strict)",
                 diff_text(s.diff)};
        else
            c = {CaseReport::Skip, "expected deviation",
                 fmt::format("expected deviation: {}", fmt::join(s.diff.deviation_reasons, "; ")), ""};
        break;
    case SectionStatus::NotBuilt:
        c = {CaseReport::Error, "does not build",
             "does not build" + (s.diagnostics.lines.empty() ? "" : ": " + s.diagnostics.lines[0]),
             excerpt_text(s.diagnostics)};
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
        std::string details = diff_text(s.diff);
        if (const RunInfo *run = run_of(r, s.section)) {
            if (run->partial_line)
                details += "last line cut short: " + *run->partial_line + "\n";
            details += excerpt_text(run->stderr_excerpt);
        }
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

// ---- TAP ----

// A YAML double-quoted scalar that any YAML parser reads back, whatever
// bytes the program printed: what YAML does not allow in a document (C0
// and C1 controls, DEL, U+FEFF, U+FFFE, U+FFFF) is escaped, and bytes that
// are not UTF-8 become U+FFFD.
std::string yaml_string(const std::string &text)
{
    std::string out = "\"";
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\t') {
            out += "\\t";
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (std::size_t len = utf8_length(s, i, n)) {
            char32_t code = code_point(s + i, len);
            if (code < 0xa0 || code == 0xfeff || code == 0xfffe || code == 0xffff)
                out += fmt::format("\\u{:04x}", static_cast<unsigned>(code));
            else
                out.append(text, i, len);
            i += len;
        } else {
            out += "\xef\xbf\xbd"; // U+FFFD
            ++i;
        }
    }
    return out + "\"";
}

// A test point's description on one line, where '#' cannot start a directive.
std::string tap_description(const std::string &text)
{
    std::string out;
    for (char c : visible(text)) {
        if (c == '#' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string render_tap(const std::vector<ConfigResult> &results, const ReportOptions &options)
{
    std::vector<std::string> rows = section_rows(results, options);
    std::string points;
    std::size_t n = 0;
    for (const auto &r : results) {
        std::string config = tap_description(r.name);
        points += fmt::format("# {}: {}\n", config, tap_description(summary_text(r)));
        for (const auto &name : rows) {
            const SectionResult *s = r.find(name);
            if (!s)
                continue;
            CaseReport c = case_report(r, *s, options.strict);
            ++n;
            bool todo = s->status == SectionStatus::ExpectedDeviation && !options.strict;
            bool skip = c.kind == CaseReport::Skip && !todo;
            bool ok = c.kind == CaseReport::Pass || skip;
            points += fmt::format("{} {} - {}: {}{}\n", ok ? "ok" : "not ok", n, config, tap_description(name),
                                  todo   ? " # TODO " + tap_description(c.message)
                                  : skip ? " # SKIP " + tap_description(c.message)
                                         : "");
            if (ok || todo)
                continue;
            points += "  ---\n";
            points += fmt::format("  outcome: {}\n", yaml_string(status_name(s->status)));
            points += fmt::format("  message: {}\n", yaml_string(c.message));
            if (s->stop) {
                points += fmt::format("  line: {}\n  line_in_section: {}\n  expected: {}\n", s->stop->line,
                                      s->stop->line_in_section, yaml_string(s->stop->expected));
                if (s->signal)
                    points += fmt::format("  signal: {}\n", s->signal);
            }
            if (!c.details.empty())
                points += fmt::format("  details: {}\n", yaml_string(c.details));
            if (!s->hints.empty()) {
                points += "  hints:\n";
                for (const auto &h : s->hints) {
                    points += fmt::format("    - name: {}\n      advice: {}\n", yaml_string(h.name), yaml_string(h.advice));
                    if (!h.flag.empty())
                        points += fmt::format("      flag: {}\n", yaml_string(h.flag));
                }
            }
            points += "  ...\n";
        }
        for (const RunInfo *run : unblamed_failures(r)) {
            ++n;
            points += fmt::format("not ok {} - {}: exit\n  ---\n  message: {}\n  ...\n", n, config,
                                  yaml_string(run_problem(*run, r)));
        }
        if (!r.switches_ignored.empty()) {
            ++n;
            points += fmt::format("not ok {} - {}: switches\n  ---\n  message: {}\n  ...\n", n, config,
                                  yaml_string(r.switches_ignored));
        }
        if (const BuildAttempt *b = failed_whole_build(r)) {
            ++n;
            points += fmt::format("not ok {} - {}: build\n  ---\n  message: {}\n  details: {}\n  ...\n", n, config,
                                  yaml_string(apart_message(r)), yaml_string(b->failure + "\n" + excerpt_text(b->diagnostics)));
        }
        if (!r.stale_deviations.empty()) {
            ++n;
            points += fmt::format("{} {} - {}: deviations{}\n", options.strict ? "not ok" : "ok", n, config,
                                  options.strict ? "" : " # TODO listed deviations did not occur");
            points += "  ---\n  stale_deviations:\n";
            for (const auto &s : r.stale_deviations)
                points += fmt::format("    - {}\n", yaml_string(s));
            points += "  ...\n";
        }
    }
    return fmt::format("TAP version 14\n1..{}\n{}", n, points);
}

// ---- JUnit XML ----

// Text fit for an XML 1.0 document in UTF-8: markup characters escaped,
// control characters and bytes that are not UTF-8 shown as \xNN (XML cannot
// hold them at all). An attribute value keeps its line breaks and tabs only
// as character references.
std::string xml_escape(const std::string &text, bool attribute = true)
{
    std::string out;
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = s[i];
        switch (c) {
        case '&': out += "&amp;"; ++i; continue;
        case '<': out += "&lt;"; ++i; continue;
        case '>': out += "&gt;"; ++i; continue;
        case '"': out += "&quot;"; ++i; continue;
        case '\'': out += "&apos;"; ++i; continue;
        case '\n': out += attribute ? "&#10;" : "\n"; ++i; continue;
        case '\t': out += attribute ? "&#9;" : "\t"; ++i; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t len = utf8_length(s, i, n);
        if (len == 3 && c == 0xef && s[i + 1] == 0xbf && s[i + 2] >= 0xbe)
            len = 0; // U+FFFE and U+FFFF are not XML characters
        if (!len) {
            out += fmt::format("\\x{:02x}", c);
            ++i;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

std::string render_junit(const std::vector<ConfigResult> &results, const ReportOptions &options)
{
    std::vector<std::string> rows = section_rows(results, options);
    std::string suites;
    std::size_t all_tests = 0, all_failures = 0, all_errors = 0, all_skipped = 0;
    for (const auto &r : results) {
        std::string cases;
        std::size_t tests = 0, failures = 0, errors = 0, skipped = 0;
        std::string cls = xml_escape(r.name);
        auto add_case = [&](const std::string &name, const CaseReport &c) {
            ++tests;
            cases += fmt::format("    <testcase classname=\"{}\" name=\"{}\"", cls, xml_escape(name));
            switch (c.kind) {
            case CaseReport::Pass:
                cases += "/>\n";
                return;
            case CaseReport::Skip:
                ++skipped;
                cases += fmt::format(">\n      <skipped message=\"{}\"/>\n    </testcase>\n", xml_escape(c.message));
                return;
            case CaseReport::Failure:
            case CaseReport::Error: {
                const char *tag = c.kind == CaseReport::Failure ? "failure" : "error";
                ++(c.kind == CaseReport::Failure ? failures : errors);
                cases += fmt::format(">\n      <{} type=\"{}\" message=\"{}\">{}</{}>\n    </testcase>\n", tag,
                                     xml_escape(c.type), xml_escape(c.message), xml_escape(c.details, false), tag);
                return;
            }
            }
        };
        for (const auto &name : rows)
            if (const SectionResult *s = r.find(name))
                add_case(name, case_report(r, *s, options.strict));
        for (const RunInfo *run : unblamed_failures(r))
            add_case("exit", {CaseReport::Error, run->end == RunEnd::TimedOut ? "timeout" : "crash",
                              run_problem(*run, r), excerpt_text(run->stderr_excerpt)});
        if (!r.switches_ignored.empty())
            add_case("switches", {CaseReport::Error, "switches ignored", r.switches_ignored, ""});
        if (const BuildAttempt *b = failed_whole_build(r))
            add_case("build", {CaseReport::Error, "does not build together", apart_message(r),
                               b->failure + "\n" + excerpt_text(b->diagnostics)});
        // Under --strict the deviation list must be exact: a stale entry fails.
        std::string stale;
        for (const auto &s : r.stale_deviations)
            stale += "stale deviation: " + s + "\n";
        if (!stale.empty() && options.strict)
            add_case("deviations", {CaseReport::Failure, "stale deviation",
                                    "listed deviations did not occur (--strict)", stale});
        suites += fmt::format("  <testsuite name=\"{}\" tests=\"{}\" failures=\"{}\" errors=\"{}\" "
                              "skipped=\"{}\" time=\"{:.3f}\">\n",
                              cls, tests, failures, errors, skipped, r.build_seconds + r.run_seconds);
        suites += "    <properties>\n";
        suites += fmt::format("      <property name=\"command\" value=\"{}\"/>\n",
                              xml_escape(join_command(r.command)));
        suites += fmt::format("      <property name=\"compiler\" value=\"{}\"/>\n", xml_escape(identity_text(r)));
        suites += fmt::format("      <property name=\"verdict\" value=\"{}\"/>\n", verdict_name(r.verdict));
        suites += fmt::format("      <property name=\"summary\" value=\"{}\"/>\n", xml_escape(summary_text(r)));
        suites += "    </properties>\n";
        suites += cases;
        if (!stale.empty() && !options.strict)
            suites += fmt::format("    <system-out>{}</system-out>\n", xml_escape(stale, false));
        suites += "  </testsuite>\n";
        all_tests += tests, all_failures += failures, all_errors += errors, all_skipped += skipped;
    }
    return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<testsuites name=\"zarncheck\" tests=\"{}\" failures=\"{}\" errors=\"{}\" "
                       "skipped=\"{}\">\n{}</testsuites>\n",
                       all_tests, all_failures, all_errors, all_skipped, suites);
}

// ---- JSON ----

// The JSON report, version 2; tool/report-schema.json describes it. Fields
// are present only where they tell something that happened: a section that
// was not run has no diff, a build that worked no diagnostics, a run that
// exited no signal. Bytes that are not UTF-8 are replaced by U+FFFD.
using nlohmann::json;

json excerpt_json(const Excerpt &e) { return {{"lines", e.lines}, {"left_out", e.left_out}}; }

json site_json(const SourceSite &site)
{
    return {{"line", site.line}, {"text", site.text}, {"function", site.function}};
}

json section_json(const SectionResult &s, const SourceMap *sources)
{
    json j = {{"section", s.section},
              {"outcome", status_name(s.status)},
              {"first_line", s.first_line},
              {"line_count", s.line_count}};
    if (!s.diff.lines.empty())
        j["diff"] = s.diff.lines;
    if (s.status == SectionStatus::ExpectedDeviation)
        j["deviation_reasons"] = s.diff.deviation_reasons;
    if (s.status == SectionStatus::NotBuilt)
        j["diagnostics"] = excerpt_json(s.diagnostics);
    if (!s.hints.empty()) {
        json hints = json::array();
        for (const auto &h : s.hints) {
            json hint = {{"name", h.name}, {"advice", h.advice}};
            if (!h.flag.empty())
                hint["flag"] = h.flag;
            hints.push_back(hint);
        }
        j["hints"] = hints;
    }
    if (s.stop) {
        json stop = {{"line", s.stop->line},
                     {"line_in_section", s.stop->line_in_section},
                     {"expected", s.stop->expected}};
        if (s.signal)
            stop["signal"] = s.signal;
        if (s.exit_code)
            stop["exit_status"] = *s.exit_code;
        if (!s.stop->after_section.empty())
            stop["after_section"] = s.stop->after_section;
        j["stop"] = stop;
    }
    json cited = json::array();
    for (std::size_t line : sources ? cited_in(s) : std::vector<std::size_t>{})
        if (const LineSource *source = sources->find(line - 1)) {
            json entry = {{"line", line}, {"printed_at", site_json(source->printed_at)}};
            if (source->called_from)
                entry["called_from"] = site_json(*source->called_from);
            cited.push_back(entry);
        }
    if (!cited.empty())
        j["sources"] = cited;
    return j;
}

const char *run_end_name(RunEnd e)
{
    switch (e) {
    case RunEnd::Exited: return "exited";
    case RunEnd::Signaled: return "signal";
    case RunEnd::TimedOut: return "timed out";
    case RunEnd::OutputCut: return "output cut";
    case RunEnd::NotStarted: return "not started";
    }
    return "unknown";
}

json run_json(const RunInfo &run)
{
    json j = {{"sections", run.sections},
              {"end", run_end_name(run.end)},
              {"used_pty", run.used_pty},
              {"stderr", excerpt_json(run.stderr_excerpt)},
              {"seconds", run.seconds}};
    if (run.end == RunEnd::Exited)
        j["exit_status"] = run.exit_code;
    if (run.end == RunEnd::Signaled)
        j["signal"] = run.signal;
    if (run.end == RunEnd::OutputCut)
        j["output_limit"] = run.output_limit;
    if (run.end == RunEnd::NotStarted)
        j["spawn_error"] = run.spawn_error;
    if (run.partial_line)
        j["partial_line"] = *run.partial_line;
    return j;
}

json build_json(const BuildAttempt &b)
{
    json j = {{"sections", b.sections}, {"flags", b.flags}, {"split", b.split}, {"ok", b.ok}, {"seconds", b.seconds}};
    if (!b.ok) {
        j["failure"] = b.failure;
        j["diagnostics"] = excerpt_json(b.diagnostics);
        j["blamed"] = b.blamed;
    }
    return j;
}

std::string render_json(const std::vector<ConfigResult> &results, const ReportOptions &options)
{
    json configs = json::array();
    for (const auto &r : results) {
        json sections = json::array(), builds = json::array(), runs = json::array();
        for (const auto &s : r.sections)
            sections.push_back(section_json(s, options.sources));
        for (const auto &b : r.builds)
            builds.push_back(build_json(b));
        for (const auto &run : r.runs)
            runs.push_back(run_json(run));
        json compiler = json::object();
        if (!r.compiler_id.empty())
            compiler["id"] = r.compiler_id;
        if (!r.compiler_version_line.empty())
            compiler["version_line"] = r.compiler_version_line;
        json entry = {
            {"name", r.name},
            {"command", r.command},
            {"compiler", compiler},
            {"verdict", verdict_name(r.verdict)},
            {"summary", summary_text(r)},
            {"failed", config_fails(r, options.strict)},
            {"sections", sections},
            {"builds", builds},
            {"runs", runs},
            {"stale_deviations", r.stale_deviations},
            {"built_apart", r.built_apart},
            {"build_seconds", r.build_seconds},
            {"run_seconds", r.run_seconds},
        };
        if (!r.switches_ignored.empty())
            entry["switches_ignored"] = r.switches_ignored;
        if (r.mixed) {
            entry["mixed"] = {{"configuration", r.mixed->config},
                              {"tested_half", r.mixed->tested_half},
                              {"reference", r.mixed->reference}};
            if (!r.mixed->reference_id.empty())
                entry["mixed"]["reference_id"] = r.mixed->reference_id;
        }
        configs.push_back(std::move(entry));
    }
    json doc = {{"report", "zarncheck"},
                {"version", 2},
                {"strict", options.strict},
                {"exit_status", exit_status(results, options.strict)},
                {"configurations", configs}};
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace

std::string render_report(const std::vector<ConfigResult> &results, Format format,
                          const ReportOptions &options)
{
    switch (format) {
    case Format::Text: return render_text(results, options);
    case Format::Tap: return render_tap(results, options);
    case Format::Junit: return render_junit(results, options);
    case Format::Json: return render_json(results, options);
    case Format::Html: // rendered from the JSON report, which holds everything it shows
        return html::matrix_page(nlohmann::json::parse(render_json(results, options)), section_rows(results, options));
    }
    return {};
}

int exit_status(const std::vector<ConfigResult> &results, bool strict)
{
    if (results.empty())
        return 2; // nothing was checked: not a success
    return std::any_of(results.begin(), results.end(),
                       [&](const ConfigResult &r) { return config_fails(r, strict); })
               ? 1
               : 0;
}

} // namespace zarn
