// The text report for people: a verdict line and the details of each
// configuration, then a table of sections against configurations.
#include "zarncheck/report/common.hpp"
#include "zarncheck/check/source_map.hpp"
#include "zarncheck/base/text.hpp"
#include "zarncheck/base/words.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace zarn {

namespace {

// The states a table cell can show. cell_of maps a section's status to one of these and cell_look
// maps that to a word, a symbol and a colour, so a new state needs a case in both switches and an
// entry in the two legends that text_table prints.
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
    // A status outside the cases above falls through to here and shows as "-". The switch has no
    // default, so a compiler that checks enum switches can report a missing case.
    return Cell::NotReached;
}


// Wraps text in a terminal colour sequence and a reset, or returns it as it is when colour is off:
// "match" with "32" becomes ESC[32mmatch ESC[0m without the blank. The added bytes count in the
// string's size, so text is made visible and padded first and painted last.
struct Paint {
    bool on;
    std::string operator()(const std::string &text, const char *code) const
    {
        return on ? fmt::format("\033[{}m{}\033[0m", code, text) : text;
    }
};
constexpr const char *kGreen = "32", *kRed = "31", *kYellow = "33", *kCyan = "36", *kBold = "1";

// config_fails decides first, the verdict second. A configuration that passes is green for a plain
// match and yellow for anything else; one that fails is red, except that expected deviations stay
// yellow even where strict makes them a failure.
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
    // left_out is the number of lines that the excerpt dropped; zero prints no closing line.
    if (e.left_out)
        out += fmt::format("{}| ... {} not shown\n", indent, plural(e.left_out, "more line", "more lines"));
}

// Advice for sections that do not build, quoted once for all of them:
// each hint with the sections it was given for.
void text_hints(std::string &out, const std::vector<const SectionResult *> &sections, const Paint &paint)
{
    // A vector with a linear search, not a map, so that hints come out in the order in which the
    // sections first gave them. The pointers refer to hints inside the sections, which must
    // outlive this list.
    std::vector<std::pair<const HintNote *, std::vector<std::string>>> hints;
    for (const SectionResult *s : sections)
        for (const auto &h : s->hints) {
            // Hints are the same when their names are equal; the advice printed is that of the
            // first one found. If sections a and b both carry hint h, the result is one line,
            // "hint for a, b", followed by the advice from a.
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

// The first character of each raw line picks the colour: '-' red, '+' green, '@' cyan. Empty lines
// and lines with another first character stay unpainted.
void text_diff(std::string &out, const SectionDiff &d, const Paint &paint)
{
    for (const auto &line : d.lines) {
        const char *colour = line.empty()     ? nullptr
                             : line[0] == '-' ? kRed
                             : line[0] == '+' ? kGreen
                             : line[0] == '@' ? kCyan
                                              : nullptr;
        // White space is marked before visible() handles the rest, and the colour is added last,
        // so the colour codes themselves do not pass through visible().
        std::string shown = visible(with_visible_white_space(line));
        out += fmt::format("    {}\n", colour ? paint(shown, colour) : shown);
    }
}

// Under a section's diff: the statement of zarntest.c that prints each
// cited line.
void text_sources(std::string &out, const ConfigResult &r, const SectionResult &s, const SourceMap *sources)
{
    if (!sources)
        return;
    for (std::size_t line : cited_in(s))
        if (const LineSource *source = sources->find(line - 1))
            out += fmt::format("    line {} is printed by {}\n", line, visible(describe(*source)));
    if (auto call = crossing_call_of(r, s, sources))
        out += fmt::format("    the call that crosses the halves: {}\n", visible(describe(*call)));
}

// Drops leading blanks and tabs; a line of nothing else gives an empty string, since substr()
// would throw on npos.
std::string without_indent(const std::string &line)
{
    std::size_t start = line.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : line.substr(start);
}

// The count of dropped lines matters too: two excerpts with equal kept lines but different counts
// would print different closing lines.
bool same_excerpt(const Excerpt &a, const Excerpt &b) { return a.lines == b.lines && a.left_out == b.left_out; }

// What a section's details in one configuration say, as a key: two
// configurations with the same key say the same of that section.
std::string detail_key(const SectionResult &s)
{
    // The parts are joined by the control character 0x1f so that neighbours do not run together:
    // "ab" and "c" give another key than "a" and "bc". The section's name is part of the key, so
    // equal output in two differently named sections is not merged.
    std::string key = fmt::format("{}\x1f{}\x1f{}\x1f{}\x1f{}", s.section, status_name(s.status),
                                  fmt::join(s.diff.lines, "\n"), excerpt_text(s.diagnostics), stop_text(s));
    for (const auto &h : s.hints)
        key += "\x1f" + h.name;
    if (s.diagnostic_source)
        key += fmt::format("\x1f{}", s.diagnostic_source->line);
    return key;
}

// The three statuses excluded here are the ones for which text_config prints no block.
// shared_details and text_config both ask this function, so what is recorded as shared and what is
// looked up agree.
bool has_details(SectionStatus s)
{
    return s != SectionStatus::Match && s != SectionStatus::LeftOut && s != SectionStatus::NotReached;
}

// When every section fails with the same diagnostics (one failed build,
// or a fault outside every section), they are quoted once: those.
const Excerpt *quoted_once(const ConfigResult &r)
{
    std::vector<const SectionResult *> not_built;
    for (const auto &s : r.sections)
        if (s.status == SectionStatus::NotBuilt)
            not_built.push_back(&s);
    // Needs at least two failed sections, and as many as the configuration wanted: with three
    // wanted and two failed the answer is null and each section is reported by itself. The size
    // test comes first, so not_built[0] exists when the excerpts are compared.
    bool once = not_built.size() > 1 && not_built.size() == r.wanted() &&
                std::all_of(not_built.begin(), not_built.end(), [&](const SectionResult *s) {
                    return same_excerpt(s->diagnostics, not_built[0]->diagnostics);
                });
    // Points into r.sections, so it is valid only as long as r is neither changed nor destroyed.
    return once ? &not_built[0]->diagnostics : nullptr;
}

// The literal is split in two because a hex escape takes in every hex digit that follows, and the
// 'e' of "every" is one. Starting with the separator, where detail_key starts with a section's
// name, keeps the two kinds of key apart in the same map.
std::string whole_key(const Excerpt &e) { return "\x1f" "every section\x1f" + excerpt_text(e); }

// The details that several configurations share are shown once, under the
// first of them: for each key, the names of the configurations that have it.
using Shared = std::map<std::string, std::vector<std::string>>;

// Walks the results in report order, so the front of each list is the configuration that
// text_config prints first and that later ones refer back to. It has to cover all results before
// any is printed, because the first one also names those that come after it.
Shared shared_details(const std::vector<ConfigResult> &results)
{
    Shared shared;
    for (const auto &r : results) {
        for (const auto &s : r.sections)
            if (has_details(s.status) && !s.same_as_whole) // said as a mixed build's own line
                shared[detail_key(s)].push_back(r.name);
        // Recorded in addition to the keys of the single sections, so that a configuration where
        // everything failed alike can be matched as a whole with another such one.
        if (const Excerpt *once = quoted_once(r))
            shared[whole_key(*once)].push_back(r.name);
    }
    return shared;
}

// Appends one configuration's part of the report: title and verdict, diagnostics common to all its
// sections, a block per section, then notes on its runs and stale deviations. shared must come
// from shared_details over results that include r.
void text_config(std::string &out, const ConfigResult &r, const ReportOptions &options, const Shared &shared)
{
    Paint paint{options.color};
    // Names and commands come from the command line and matrix files: no
    // control character of theirs reaches the terminal.
    std::string command = visible(join_command(r.command)), name = visible(r.name);
    // A configuration whose name is just its command shows it once, without the repetition in
    // brackets.
    std::string title = name == command ? paint(name, kBold) : fmt::format("{} ({})", paint(name, kBold), command);
    out += fmt::format("{} [{}]: {}\n", title, identity_text(r),
                       paint(summary_text(r), verdict_colour(r, options.strict)));
    if (notable_setup(r.setup))
        out += fmt::format("  ran {}\n", setup_text(r.setup));
    if (r.verdict == Verdict::ExpectedDeviation && options.strict)
        out += "  expected deviations count as failures (--strict)\n";

    std::vector<const SectionResult *> not_built;
    for (const auto &s : r.sections)
        if (s.status == SectionStatus::NotBuilt)
            not_built.push_back(&s);
    const Excerpt *once = quoted_once(r);
    // From here on the name means this flag and hides the function, which is why the function is
    // called on the line before.
    bool quoted_once = once != nullptr;
    if (once) {
        // at() finds the key because shared_details stored it for each configuration where
        // quoted_once() gives an excerpt; with a map built from other results it would throw.
        const std::vector<std::string> &sharers = shared.at(whole_key(*once));
        if (sharers.front() != r.name) {
            out += fmt::format("  the same diagnostics as {}\n", visible(sharers.front()));
        } else {
            if (sharers.size() > 1) {
                std::vector<std::string> others;
                // Starts at the second name: the first is this configuration itself.
                for (auto name = sharers.begin() + 1; name != sharers.end(); ++name)
                    others.push_back(visible(*name));
                out += fmt::format("  the same in {}\n", name_list(others));
            }
            quote_excerpt(out, *once, "  ");
            text_hints(out, not_built, paint);
        }
    }
    if (const BuildAttempt *b = failed_whole_build(r)) {
        out += fmt::format("  {} ({}):\n", paint("the build of them all failed", kRed), visible(b->failure));
        quote_excerpt(out, b->diagnostics, "  ");
    }

    // Filled only by blocks printed for this configuration, since sections that point to another
    // one leave the loop earlier. An "as for" note therefore refers to advice that stands above it
    // in the same part of the report.
    std::map<std::string, std::string> hinted; // hint name -> the section it was first given for
    for (const auto &s : r.sections) {
        // These sections were covered by the excerpt and the hints quoted once above, or by the
        // reference to another configuration.
        if (quoted_once && s.status == SectionStatus::NotBuilt)
            continue;
        std::string block;
        const std::vector<std::string> *sharers = nullptr;
        if (has_details(s.status)) {
            auto it = shared.find(detail_key(s));
            // A list of one holds just this configuration, so sharers stays null and the block is
            // printed without a note.
            if (it != shared.end() && it->second.size() > 1)
                sharers = &it->second;
        }
        // Tested before sharers: shared_details leaves such sections out of the map, but another
        // configuration may have stored an equal key, and the comparison with the whole build is
        // what should be said here.
        if (s.same_as_whole && r.mixed) {
            out += fmt::format("  section {}: {}, the same as in its whole build {} (not a fault of the calls "
                               "between the halves)\n",
                               s.section, status_name(s.status), visible(r.mixed->config));
            continue;
        }
        // A later configuration gets one line that points back to the first with the same details,
        // in place of the whole block.
        if (sharers && sharers->front() != r.name) {
            out += fmt::format("  section {}: {}, the same as in {}\n", paint(s.section, kRed),
                                   status_name(s.status), visible(sharers->front()));
            continue;
        }
        switch (s.status) {
        case SectionStatus::Match:
        case SectionStatus::LeftOut:
        case SectionStatus::NotReached:
            break;
        case SectionStatus::NotBuilt:
            if (quoted_once)
                break;
            block += fmt::format("  section {}: does not build\n", paint(s.section, kRed));
            quote_excerpt(block, s.diagnostics, "    ");
            if (s.diagnostic_source)
                block += fmt::format("    the line it names: zarntest.c:{} {}\n", s.diagnostic_source->line,
                                   visible(without_indent(s.diagnostic_source->text)));
            // A hint that an earlier section had is not spelt out again.
            for (const auto &h : s.hints) {
                // emplace() leaves an existing entry alone, so first->second is the section that
                // had the hint first. If that is this section, the entry is new and the advice is
                // spelt out; otherwise just the hint's name and that section are given.
                auto first = hinted.emplace(h.name, s.section).first;
                block += fmt::format("    {}: {}\n", paint("hint", kYellow),
                                   first->second == s.section ? visible(h.advice)
                                                              : fmt::format("{}, as for {}", h.name, first->second));
            }
            break;
        case SectionStatus::ExpectedDeviation:
            block += fmt::format("  section {}: {}\n", s.section,
                               paint(fmt::format("expected deviation: {}", fmt::join(s.diff.deviation_reasons, "; ")),
                                     kYellow));
            text_diff(block, s.diff, paint);
            text_sources(block, r, s, options.sources);
            break;
        case SectionStatus::Differs:
            block += fmt::format("  section {}:\n", paint(s.section, kRed));
            text_diff(block, s.diff, paint);
            text_sources(block, r, s, options.sources);
            break;
        case SectionStatus::Crashed:
        case SectionStatus::TimedOut:
        case SectionStatus::OutputCut:
            block += fmt::format("  section {}: {}\n", paint(s.section, kRed), stop_text(s));
            text_diff(block, s.diff, paint);
            text_sources(block, r, s, options.sources);
            break;
        }
        if (sharers && !block.empty()) {
            std::vector<std::string> others;
            for (auto name = sharers->begin() + 1; name != sharers->end(); ++name)
                others.push_back(visible(*name));
            // The position after the first newline puts the note between the section's heading and
            // its details. The test for an empty block above matters, as there would be no heading
            // to follow.
            block.insert(block.find('\n') + 1, fmt::format("    the same in {}\n", name_list(others)));
        }
        out += block;
    }
    for (const auto &run : r.runs) {
        // The pointer is null both when the run did not follow a stop and when the section it
        // names is not found; either way the note is left out.
        if (const SectionResult *stopped = run.after_stop_in.empty() ? nullptr : r.find(run.after_stop_in))
            out += fmt::format("  {}\n", later_run_note(stopped->section, status_name(stopped->status), run.sections));
        if (run.partial_line)
            out += fmt::format("  last line cut short: \"{}\"\n", visible(*run.partial_line));
        // C's standard output is normally fully buffered on a pipe, so a program that ends
        // abnormally can take unwritten lines with it; on a terminal it is normally line buffered.
        // Hence the note is tied to an unfinished run without a pty.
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

// The strings are literals, so copies of this struct own nothing. A null colour means that the
// cell is not painted.
struct CellLook {
    const char *word;   // in the table of a few configurations
    const char *symbol; // in the table of many
    const char *colour;
};

// The words are at most eight characters long ("no build", "expected", "left out"), which the
// column width in text_table relies on. The symbols must be one character each and agree with the
// compact legend.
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

// The last row of the wide table puts these words in the same columns as the cell words, so they
// too must fit in eight characters.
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

// Lays out sections as rows and configurations as columns, in words if that fits kMaxTableWidth
// and in symbols if not. The compact form reads heads.back(), so results must not be empty;
// render_text calls this with two or more.
void text_table(std::string &out, const std::vector<ConfigResult> &results,
                const ReportOptions &options)
{
    Paint paint{options.color};
    // Sections that every configuration left out get no row of their own.
    std::vector<std::string> rows, nowhere;
    for (const auto &name : section_rows(results, options)) {
        // A section that a configuration does not know counts as left out, the same reading that
        // the cells below give it.
        bool everywhere_left_out = std::all_of(results.begin(), results.end(), [&](const ConfigResult &r) {
            const SectionResult *s = r.find(name);
            return !s || s->status == SectionStatus::LeftOut;
        });
        (everywhere_left_out ? nowhere : rows).push_back(name);
    }
    // Starts from the heading "section", which is also long enough for "result" in the last row.
    std::size_t first_width = std::string("section").size();
    for (const auto &s : rows)
        first_width = std::max(first_width, s.size());

    std::size_t wide = first_width;
    // The 2 is the gap that cell() puts before each column. With a first column of 10 and names of
    // up to 8, nine configurations take 10 + 9 * 10 = 100 and still fit; a tenth makes 110 and the
    // table turns compact.
    for (const auto &r : results)
        wide += 2 + std::max<std::size_t>(visible(r.name).size(), 8); // 8: the longest cell word
    bool compact = wide > kMaxTableWidth;
    std::vector<std::string> heads;
    // The keys c1, c2 and so on follow the order of results; the list under the compact table
    // gives the name for each.
    for (std::size_t i = 0; i < results.size(); ++i)
        heads.push_back(compact ? fmt::format("c{}", i + 1) : visible(results[i].name));
    std::vector<std::size_t> widths;
    for (const auto &h : heads)
        widths.push_back(compact ? h.size() : std::max<std::size_t>(h.size(), 8));

    // Pads before painting: the width is counted over the whole string, so colour codes inside it
    // would use up the padding and shift the columns.
    auto cell = [&](const std::string &word, std::size_t width, const char *colour) {
        std::string padded = fmt::format("{:<{}}", word, width);
        return "  " + (colour ? paint(padded, colour) : padded);
    };
    // Removes the blanks that pad an unpainted last column. On a line of blanks alone
    // find_last_not_of() gives npos, which plus one wraps to 0, and the whole line is erased.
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
    // Up to eight sections are listed by name; from nine on the line gives their count.
    std::string left_out_line =
        nowhere.empty() ? ""
                        : fmt::format("left out everywhere: {}\n", nowhere.size() <= 8 ? name_list(nowhere)
                                                                    : plural(nowhere.size(), "section", "sections"));
    // Only the wide form has a row of result words: compact columns are as narrow as their keys,
    // so there the results go into the list of configurations instead.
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
    // The last key has the highest number and so is the longest; aligning to its width puts " c1"
    // under the same right edge as "c12".
    for (std::size_t i = 0; i < results.size(); ++i)
        out += fmt::format("{:>{}} = {}: {}\n", heads[i], heads.back().size(), visible(results[i].name),
                           paint(result_word(results[i]), verdict_colour(results[i], options.strict)));
    out += left_out_line;
}


} // namespace

// Joins the parts of the report. The shared details are gathered over all results before the first
// configuration is printed; the table follows only when there are at least two configurations to
// compare, then the baseline groups if a baseline was given, and the closing line ends the report
// even when results is empty.
std::string render_text(const std::vector<ConfigResult> &results, const ReportOptions &options)
{
    std::string out;
    Shared shared = shared_details(results);
    for (const auto &r : results)
        text_config(out, r, options, shared);
    if (results.size() > 1) {
        out += "\n";
        text_table(out, results, options);
    }
    if (options.baseline) {
        out += fmt::format("\nagainst the baseline {}: {}\n", visible(options.baseline->file),
                           baseline_counts(*options.baseline));
        for (const auto &g : baseline_groups(*options.baseline))
            for (const auto &e : *g.entries)
                out += fmt::format("  {}: {}\n", g.name, visible(baseline_entry_text(e, g.group)));
    }
    return out + closing_line(results, options) + "\n";
}
} // namespace zarn
