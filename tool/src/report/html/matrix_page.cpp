/*
 * Turns the JSON report into one self-contained HTML page: a grid of sections against
 * configurations, a table of verdicts, and the details of what went wrong. read_config first
 * copies each configuration into a ConfigView, and the rendering functions below work from those
 * views and a shared list of rows. The parts are tied together by ids made from the positions of
 * configurations and rows, so they must be given the same two lists in the same order. Strings
 * from the report are escaped where they are put into markup, and helpers that return markup must
 * not have their result escaped again.
 */
#include "zarncheck/report/html/matrix_page.hpp"

#include "zarncheck/report/html/escape.hpp"
#include "zarncheck/report/common.hpp"
#include "zarncheck/base/text.hpp"
#include "zarncheck/base/words.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

namespace zarn::html {

namespace {

using nlohmann::json;

// How each outcome is shown: a symbol and a word as well as a colour, so that
// the grid reads without colour (and in print).
struct Look {
    const char *outcome; // the outcome's name in the JSON report
    const char *css;     // class of its cells
    const char *symbol;
    const char *word;    // short, for a grid cell
    const char *meaning; // for the legend
    const char *counted; // after a count above 1: "3 differ"
};

// The order here is the order of the legend and of the outcome counts in a verdict's summary. The
// css names must have rules in kStyle, and the outcome names must equal those in the report, as
// look compares them exactly.
const Look kLooks[] = {
    {"match", "match", "\u2713", "match", "its lines equal the expected ones", "match"},
    {"differs", "differs", "\u2717", "differs", "some of its lines differ", "differ"},
    {"expected deviation", "expected", "\u2248", "expected", "differs only by listed deviations of this compiler",
     "expected deviations"},
    {"does not build", "nobuild", "\u2298", "no build", "the compiler rejects its code", "do not build"},
    {"crashed", "crashed", "\u2620", "crashed", "the program crashed or exited while in it", "crashed"},
    {"timed out", "timedout", "\u25f7", "timed out", "the program was killed after the timeout while in it",
     "timed out"},
    {"output cut", "cut", "\u2702", "cut", "the run was stopped in it for printing too much", "output cut"},
    {"not reached", "notreached", "\u2026", "not reached", "built, but the run stopped before it", "not reached"},
    {"left out", "leftout", "\u2013", "left out", "not in this build", "left out"},
};

// An outcome the table does not have gets a question mark instead of an error, so a report with a
// new outcome still renders. The fallback is static because the result is a reference.
const Look &look(const std::string &outcome)
{
    for (const auto &l : kLooks)
        if (outcome == l.outcome)
            return l;
    static const Look unknown{"", "unknown", "?", "?", "unknown outcome", "unknown"};
    return unknown;
}

// matrix_page hashes this exact text for the page's content security policy. It can be edited
// freely, as the hash is computed afresh for each page, but what goes between the style tags must
// stay this string and nothing else.
const char *const kStyle = R"(
body { font-family: system-ui, sans-serif; margin: 1rem; color: #111; background: #fff; }
h1 { font-size: 1.4rem; } h2 { font-size: 1.2rem; margin-top: 1.5rem; } h3 { font-size: 1.05rem; }
code, pre, .name { font-family: ui-monospace, "DejaVu Sans Mono", monospace; }
table { border-collapse: collapse; }
th, td { border: 1px solid #999; padding: 0.15rem 0.4rem; text-align: left; vertical-align: top; }
.grid td { white-space: nowrap; text-align: center; }
.grid td a { display: block; text-decoration: none; }
.grid thead th.config { writing-mode: vertical-rl; transform: rotate(180deg); text-align: left; font-weight: normal; }
.grid thead th.config a { text-decoration: none; }
.grid.keyed thead th.config { writing-mode: horizontal-tb; transform: none; }
.grid tfoot th { text-align: left; }
.sr { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); white-space: nowrap; }
.legend { columns: 2 22rem; padding-left: 1.2rem; }
.grid th[scope=row] { font-weight: normal; }
.grid thead th { vertical-align: bottom; }
a { color: inherit; }
a:focus, summary:focus { outline: 3px solid #0550ae; outline-offset: 1px; }
.sym { display: inline-block; min-width: 1.2em; font-weight: bold; }
.match { background: #d8f5dd; } .differs { background: #ffd3d0; } .expected { background: #fff0b3; }
.nobuild { background: #e6d8ff; } .crashed { background: #ffb8b0; } .timedout { background: #ffd8a8; }
.cut { background: #ffe0c0; } .notreached { background: #e8e8e8; } .leftout { background: #f4f4f4; color: #555; }
.unknown { background: #fff; }
pre { background: #f6f6f6; border: 1px solid #ddd; padding: 0.4rem; white-space: pre-wrap; overflow-wrap: anywhere; }
pre .del { color: #a00; } pre .add { color: #060; } pre .hunk { color: #05a; } pre .note { color: #666; }
.ctl { color: #fff; background: #a00; border-radius: 2px; padding: 0 1px; }
details { margin: 0.4rem 0; }
summary { cursor: pointer; }
.back { font-size: 0.9rem; }
.hint { border-left: 4px solid #0550ae; padding-left: 0.5rem; }
.sources { margin: 0.4rem 0; font-size: 0.9rem; }
@media print {
  body { margin: 0; font-size: 10pt; }
  * { print-color-adjust: exact; -webkit-print-color-adjust: exact; }
  a { text-decoration: none; }
  .back { display: none; }
  tr, details summary { break-inside: avoid; }
  h2, h3 { break-after: avoid; }
}
)";

// ---- what the page shows, read from the JSON report ----

// A statement of zarntest.c.
struct Site {
    std::size_t line = 0;
    std::string text, function;
};

// Where a cited line of the transcript comes from.
struct Source {
    std::size_t line = 0; // in the whole expected transcript
    Site printed_at;
    std::optional<Site> called_from; // the section's call of the helper that printed it
};

// A signal of 0 means that no signal ended the program. An exit status is kept apart as an
// optional, since 0 is itself a possible status; with neither set, only the line that never came
// is told.
struct Stop {
    std::size_t line = 0;            // in the whole expected transcript
    std::size_t line_in_section = 0;
    std::string expected;
    int signal = 0;                  // crashed by a signal
    std::optional<int> exit_status;  // crashed by exiting
};

// One section in one configuration.
struct CellView {
    // The default matters: cell_of returns a default CellView for a section the configuration does
    // not list, and this makes it read as left out.
    std::string outcome = "left out";
    std::vector<std::string> diff;
    std::vector<std::string> deviation_reasons;
    std::vector<std::string> diagnostics; // does not build
    std::optional<Site> diagnostic_source; // the line its first diagnostic names
    bool same_as_whole = false;             // a mixed build's repeat of its whole build's outcome
    std::size_t diagnostics_left_out = 0;
    std::vector<std::pair<std::string, std::string>> hints; // advice and the flag that builds it
    std::vector<Source> sources;
    std::optional<Site> crossing_call; // the caller's line and statement; function: the callee
    std::optional<Stop> stop;             // crashed, timed out, output cut
    std::vector<std::string> stderr_lines; // of the run that stopped in it
    std::optional<std::string> partial_line;
};

struct ConfigView {
    std::string name, command, compiler, verdict, summary;
    std::string setup; // how it ran: wrapper, timeout, chosen sections
    // Fails by default, and read_config does the same, so a configuration whose report does not
    // say counts as failed and not as passed.
    bool failed = true;
    std::map<std::string, CellView> cells;
    // Kept beside cells because that map sorts by name and so loses the run order.
    std::vector<std::string> held; // sections in run order, as the report lists them
    std::vector<std::string> stale_deviations;
    // When the sections build only in parts: the failed build of them all.
    std::optional<std::string> whole_failure;
    std::vector<std::string> whole_diagnostics;
    std::size_t whole_left_out = 0;
    std::vector<std::string> later_runs; // what each later run past a stop was
};

// Gives an empty list when the key is absent, and drops elements that are not strings, so callers
// need no checks of their own for optional lists.
std::vector<std::string> strings(const json &j, const char *key)
{
    std::vector<std::string> out;
    for (const auto &v : j.value(key, json::array()))
        if (v.is_string())
            out.push_back(v.get<std::string>());
    return out;
}

// Declared ahead of its definition because read_config looks up the outcome of the section before
// a later run.
const CellView &cell_of(const ConfigView &c, const std::string &section);

// A configuration of the report: every section has its outcome and what goes
// with it; standard error and a last line cut short belong to the run that
// held the section.
ConfigView read_config(const json &c)
{
    ConfigView v;
    v.name = c.value("name", "");
    v.command = join_command(strings(c, "command"));
    // value returns a temporary, and binding it to a const reference keeps it alive to the end of
    // the function. The compiler's id is preferred, with its version line as the fallback.
    const json &compiler = c.value("compiler", json::object());
    v.compiler = compiler.value("id", compiler.value("version_line", ""));
    v.verdict = c.value("verdict", "");
    v.summary = c.value("summary", "");
    v.failed = c.value("failed", true);
    if (c.contains("setup")) {
        const json &j = c["setup"];
        RunSetup setup;
        setup.exec_wrapper = strings(j, "exec_wrapper");
        // Cleared first, so that a setup whose timeout is missing or not a number shows no timeout
        // at all, and not whatever RunSetup starts with.
        setup.timeout_seconds.reset();
        if (j.value("timeout_seconds", json()).is_number())
            setup.timeout_seconds = j["timeout_seconds"].get<double>();
        setup.only = strings(j, "only");
        setup.skip = strings(j, "skip");
        v.setup = setup_text(setup);
    }
    v.stale_deviations = strings(c, "stale_deviations");
    // For a configuration built in parts, the first build marked as not ok is taken as the failed
    // build of all its sections. A build that does not say counts as ok and is passed over.
    if (c.value("built_apart", false))
        for (const auto &b : c.value("builds", json::array()))
            if (!b.value("ok", true)) {
                v.whole_failure = b.value("failure", "");
                const json &d = b.value("diagnostics", json::object());
                v.whole_diagnostics = strings(d, "lines");
                v.whole_left_out = d.value("left_out", std::size_t(0));
                break;
            }
    for (const auto &s : c.value("sections", json::array())) {
        std::string name = s.value("section", "");
        CellView cell;
        // A listed section without an outcome gets an empty one, which look shows as unknown. That
        // keeps it apart from a section that is not listed, which reads as left out.
        cell.outcome = s.value("outcome", "");
        cell.diff = strings(s, "diff");
        cell.deviation_reasons = strings(s, "deviation_reasons");
        if (s.contains("diagnostics")) {
            cell.diagnostics = strings(s.at("diagnostics"), "lines");
            cell.diagnostics_left_out = s.at("diagnostics").value("left_out", std::size_t(0));
        }
        auto site = [](const json &j) {
            return Site{j.value("line", std::size_t(0)), j.value("text", ""), j.value("function", "")};
        };
        cell.same_as_whole = s.value("same_as_whole", false);
        if (s.contains("diagnostic_source"))
            cell.diagnostic_source = site(s.at("diagnostic_source"));
        for (const auto &src : s.value("sources", json::array())) {
            Source source{src.value("line", std::size_t(0)), site(src.value("printed_at", json::object())), {}};
            if (src.contains("called_from"))
                source.called_from = site(src.at("called_from"));
            cell.sources.push_back(source);
        }
        if (s.contains("crossing_call")) {
            const json &call = s.at("crossing_call");
            cell.crossing_call = Site{call.value("caller_line", std::size_t(0)), call.value("caller_text", ""),
                                      call.value("callee", "")};
        }
        for (const auto &h : s.value("hints", json::array()))
            cell.hints.emplace_back(h.value("advice", ""), h.value("flag", ""));
        if (s.contains("stop")) {
            const json &stop = s.at("stop");
            cell.stop = Stop{stop.value("line", std::size_t(0)), stop.value("line_in_section", std::size_t(0)),
                             stop.value("expected", ""), stop.value("signal", 0), std::nullopt};
            // Set only when the report has the key, so that a stop by signal or timeout is not
            // shown as an exit with status 0.
            if (stop.contains("exit_status"))
                cell.stop->exit_status = stop.value("exit_status", 0);
            // Finds the run that stopped while holding this section, as standard error is recorded
            // per run. A run that exited with status 0 did not stop and is passed over, even if it
            // held the section. If several stopped runs held it, the last one's standard error is
            // kept.
            for (const auto &run : c.value("runs", json::array())) {
                auto held = strings(run, "sections");
                bool stopped = run.value("end", "") != "exited" || run.value("exit_status", 0) != 0;
                if (!stopped || std::find(held.begin(), held.end(), name) == held.end())
                    continue;
                cell.stderr_lines = strings(run.value("stderr", json::object()), "lines");
                if (run.value("partial_line", json()).is_string())
                    cell.partial_line = run.at("partial_line").get<std::string>();
            }
        }
        // A section listed twice appears twice here, while the map keeps only its last cell.
        // matrix_page drops the repeats when it collects rows.
        v.held.push_back(name);
        v.cells[name] = cell;
    }
    // Must come after the loop over the sections: the note states the outcome of the section the
    // earlier run stopped in, and before that loop every section would read as left out.
    for (const auto &run : c.value("runs", json::array()))
        if (std::string after = run.value("after_stop_in", ""); !after.empty())
            v.later_runs.push_back(later_run_note(after, cell_of(v, after).outcome, strings(run, "sections")));
    return v;
}

// The static default lets the function return a reference for unknown sections too. That makes it
// usable for any pair of row and configuration without a check, even where configurations hold
// different sections.
const CellView &cell_of(const ConfigView &c, const std::string &section)
{
    static const CellView left_out;
    auto it = c.cells.find(section);
    return it == c.cells.end() ? left_out : it->second;
}

// ---- rendering ----

std::string pre_lines(const std::vector<std::string> &lines, std::size_t left_out = 0)
{
    // Each line is escaped on its own and ends in a newline, which the pre element shows as it
    // stands. The note on lines left out appears only for a count above 0.
    std::string out = "<pre>";
    for (const auto &l : lines)
        out += text(l) + "\n";
    if (left_out)
        out += fmt::format("<span class=\"note\">({} more lines left out)</span>\n", left_out);
    return out + "</pre>\n";
}

std::string diff_block(const std::vector<std::string> &diff)
{
    std::string out = "<pre class=\"diff\">";
    for (const auto &line : diff) {
        // The first character alone decides the colour, and it is read from the raw line before
        // white space is made visible and the line escaped. An empty line is tested first because
        // it has no first character; it and context lines get no span.
        const char *css = line.empty()     ? nullptr
                          : line[0] == '-' ? "del"
                          : line[0] == '+' ? "add"
                          : line[0] == '@' ? "hunk"
                          : line[0] == '\\' ? "note"
                                            : nullptr;
        std::string shown = text(with_visible_white_space(line));
        out += css ? fmt::format("<span class=\"{}\">{}</span>\n", css, shown) : shown + "\n";
    }
    return out + "</pre>\n";
}

// The grid links a cell exactly when this is true, and details writes the target of that link
// under the same test. Both must keep using it, or links would lead nowhere. An unknown outcome
// counts as having details.
bool has_details(const std::string &outcome)
{
    return outcome != "match" && outcome != "left out" && outcome != "not reached";
}

// Both positions count from 0 and the id from 1, so configuration 0 and row 2 give c1-s3. The
// plain form c1 is the id of a configuration's row in the verdict table.
std::string cell_id(std::size_t config, std::size_t row) { return fmt::format("c{}-s{}", config + 1, row + 1); }

// What there is to say about one cell that is not a match.
std::string cell_details(const CellView &cell, const std::string &section)
{
    std::string out;
    for (const auto &r : cell.deviation_reasons)
        out += fmt::format("<p>Expected deviation: {}</p>\n", text(r));
    if (!cell.diff.empty())
        out += diff_block(cell.diff);
    // A signal takes precedence over an exit status, so at most one of the two sentences is
    // printed. After a timeout or cut output neither need be set, and the paragraph on the missing
    // line follows alone.
    if (cell.stop && cell.stop->signal)
        out += fmt::format("<p>Crashed with {}.</p>\n", text(signal_text(cell.stop->signal)));
    else if (cell.stop && cell.stop->exit_status)
        out += fmt::format("<p>Exited with status {}.</p>\n", *cell.stop->exit_status);
    if (cell.stop)
        out += fmt::format("<p>First line that never came: line {} of {} (line {} of the transcript), "
                           "<code>{}</code></p>\n",
                           cell.stop->line_in_section, text(section), cell.stop->line, text(cell.stop->expected));
    if (!cell.sources.empty()) {
        auto site = [](const Site &at) {
            return fmt::format("zarntest.c:{} <code>{}</code> in {}", at.line, text(at.text), text(at.function));
        };
        out += "<table class=\"sources\">\n<tr><th scope=\"col\">transcript line</th><th scope=\"col\">printed by"
               "</th><th scope=\"col\">called from</th></tr>\n";
        // The last column stays empty for a line that has no recorded call from the section.
        for (const auto &src : cell.sources)
            out += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td></tr>\n", src.line, site(src.printed_at),
                               src.called_from ? site(*src.called_from) : std::string());
        out += "</table>\n";
    }
    if (cell.crossing_call)
        out += fmt::format("<p class=\"sources\">The call that crosses the halves: zarntest.c:{} <code>{}</code> "
                           "({} in the callees' half)</p>\n",
                           cell.crossing_call->line, text(cell.crossing_call->text), text(cell.crossing_call->function));
    if (cell.partial_line)
        out += fmt::format("<p>Last line cut short: <code>{}</code></p>\n", text(*cell.partial_line));
    if (!cell.stderr_lines.empty())
        out += "<p>Standard error:</p>\n" + pre_lines(cell.stderr_lines);
    // The compiler is said to have printed nothing only if no lines were kept and none were left
    // out. With no lines kept but 5 left out, the block holds just the note on the 5.
    if (cell.outcome == "does not build")
        out += cell.diagnostics.empty() && !cell.diagnostics_left_out
                   ? std::string("<p>The compiler printed nothing.</p>\n")
                   : "<p>Build diagnostics:</p>\n" + pre_lines(cell.diagnostics, cell.diagnostics_left_out);
    if (cell.diagnostic_source)
        out += fmt::format("<p class=\"sources\">The line it names: zarntest.c:{} <code>{}</code></p>\n",
                           cell.diagnostic_source->line, text(cell.diagnostic_source->text));
    // Advice without a flag is printed alone, with no empty brackets after it.
    for (const auto &[advice, flag] : cell.hints)
        out += fmt::format("<p class=\"hint\">Hint: {}{}</p>\n", text(advice),
                           flag.empty() ? std::string() : fmt::format(" (<code>{}</code>)", text(flag)));
    return out;
}

// The look of a configuration's verdict.
const Look &verdict_look(const std::string &verdict)
{
    // Verdicts have names of their own, and three of them share the look of a section that does
    // not build. A verdict missing here is looked up as the empty string, which matches no outcome
    // and so gives the unknown look.
    static const std::map<std::string, std::string> outcome = {
        {"match", "match"},           {"expected deviation", "expected deviation"},
        {"differs", "differs"},       {"build failed", "does not build"},
        {"crashed", "crashed"},       {"timed out", "timed out"},
        {"output cut", "output cut"}, {"partly built", "does not build"},
        {"switches ignored", "does not build"}};
    auto it = outcome.find(verdict);
    return look(it == outcome.end() ? std::string() : it->second);
}

// The verdict line of the report, then each kind of outcome that is not a
// match with its sections.
std::string verdict_summary(const ConfigView &c, const std::vector<std::string> &rows)
{
    std::string verdict = c.summary.empty() ? c.verdict : c.summary;
    // These two verdicts do not normally fail, so without the remark a failed configuration would
    // seem to contradict its own verdict.
    if (c.failed && (c.verdict == "match" || c.verdict == "expected deviation"))
        verdict += " (a failure under --strict)";
    std::string parts;
    for (const auto &l : kLooks) {
        if (std::string(l.outcome) == "match")
            continue;
        std::vector<std::string> named;
        for (const auto &row : rows)
            if (cell_of(c, row).outcome == l.outcome)
                named.push_back(row);
        if (named.empty())
            continue;
        // At most four sections are named. If 6 of 10 rows differ, this gives "6 differ (a, b, c,
        // d and 2 more)"; if all 10 do, "all 10 sections differ" with no names; a single one gives
        // "1 differs (a)", using the outcome's own name.
        constexpr std::size_t shown = 4;
        std::string list;
        for (std::size_t k = 0; k < named.size() && k < shown; ++k)
            list += (k ? ", " : "") + named[k];
        if (named.size() > shown)
            list += fmt::format(" and {} more", named.size() - shown);
        if (named.size() == rows.size() && rows.size() > 1)
            parts += fmt::format("{}all {} sections {}", parts.empty() ? "" : "; ", rows.size(), l.counted);
        else
            parts += fmt::format("{}{} {} ({})", parts.empty() ? "" : "; ", named.size(),
                                 named.size() == 1 ? l.outcome : l.counted, list);
    }
    // The result is markup with its texts already escaped, so it goes into cell as it is. A second
    // escaping would show the line break as text.
    return parts.empty() ? text(verdict) : fmt::format("{}<br><small>{}</small>", text(verdict), text(parts));
}

// A symbol and a word: the grid shows only the symbol (the legend tells them
// apart); its word stays for screen readers and for copying.
std::string cell(const Look &l, const std::string &label, bool word_shown = true)
{
    // The label is inserted as markup, so callers escape it first. The symbol is hidden from
    // screen readers, which read the word instead; the sr class hides that word from sight without
    // removing it.
    return fmt::format("<span class=\"sym\" aria-hidden=\"true\">{}</span><span class=\"{}\">{}</span>", l.symbol,
                       word_shown ? "word" : "word sr", label);
}

// Long names (commands, mixed builds) would make the grid's header taller
// than the grid: then every column is headed c1, c2, ... and the verdict
// table below gives each key its name.
bool keyed_columns(const std::vector<ConfigView> &configs)
{
    // One name over 24 bytes is enough to key every column, since the columns share one header.
    // The size is counted in bytes, so letters outside ASCII reach the limit sooner.
    constexpr std::size_t longest_header = 24;
    return std::any_of(configs.begin(), configs.end(),
                       [](const ConfigView &c) { return c.name.size() > longest_header; });
}

std::string column_label(const std::vector<ConfigView> &configs, std::size_t i)
{
    return keyed_columns(configs) ? fmt::format("c{}", i + 1) : configs[i].name;
}

std::string grid(const std::vector<ConfigView> &configs, const std::vector<std::string> &rows)
{
    std::string out = fmt::format("<table class=\"grid{}\">\n<thead><tr><th scope=\"col\">section</th>",
                                  keyed_columns(configs) ? " keyed" : "");
    // The title carries the full name even when the heading is just a key, and the heading links
    // to the configuration's row in the verdict table, whose id is made from the same position.
    for (std::size_t i = 0; i < configs.size(); ++i)
        out += fmt::format("<th scope=\"col\" class=\"name config\" title=\"{}\"><a href=\"#c{}\">{}</a></th>",
                           attribute(configs[i].name), i + 1, text(column_label(configs, i)));
    out += "</tr></thead>\n<tbody>\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += fmt::format("<tr><th scope=\"row\" class=\"name\">{}</th>", text(rows[r]));
        for (std::size_t i = 0; i < configs.size(); ++i) {
            // The reference points into the views or to cell_of's static default, both of which
            // outlive the loop. A section this configuration does not hold is drawn as left out.
            const std::string &o = cell_of(configs[i], rows[r]).outcome;
            const Look &l = look(o);
            std::string label = cell(l, text(l.word), false);
            out += fmt::format("<td class=\"{}\" data-outcome=\"{}\" title=\"{} in {}: {}\">{}</td>", l.css,
                               attribute(o), attribute(rows[r]), attribute(configs[i].name), attribute(o),
                               has_details(o)
                                   ? fmt::format("<a href=\"#{}\">{}</a>", cell_id(i, r), label)
                                   : label);
        }
        out += "</tr>\n";
    }
    out += "</tbody>\n<tfoot><tr><th scope=\"row\">verdict</th>";
    for (std::size_t i = 0; i < configs.size(); ++i) {
        // The footer takes its look from the verdict and not from the cells above it, and it links
        // to the verdict table in every column, including those of configurations that match.
        const Look &l = verdict_look(configs[i].verdict);
        out += fmt::format("<td class=\"{}\" title=\"{}\"><a href=\"#c{}\">{}</a></td>", l.css,
                           attribute(configs[i].verdict), i + 1, cell(l, text(configs[i].verdict), false));
    }
    out += "</tr></tfoot>\n</table>\n<ul class=\"legend\">\n";
    // Here the word is left visible, unlike in the grid, because this list is what explains the
    // symbols.
    for (const auto &l : kLooks)
        out += fmt::format("<li><span class=\"{}\">{}</span>: {}</li>\n", l.css, cell(l, text(l.word)), l.meaning);
    return out + "</ul>\n";
}

std::string verdict_table(const std::vector<ConfigView> &configs, const std::vector<std::string> &rows)
{
    // Uses the same test as the grid, so the column of keys appears just when the grid's headings
    // are keys and need explaining.
    bool keyed = keyed_columns(configs);
    std::string out = fmt::format("<table class=\"verdicts\">\n<tr>{}<th scope=\"col\">configuration</th>"
                                  "<th scope=\"col\">command</th><th scope=\"col\">compiler</th><th scope=\"col\">"
                                  "verdict</th></tr>\n",
                                  keyed ? "<th scope=\"col\">column</th>" : "");
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const ConfigView &c = configs[i];
        const Look &l = verdict_look(c.verdict);
        std::string setup = c.setup.empty() ? "" : "<br><small class=\"setup\">ran " + text(c.setup) + "</small>";
        // The arguments are numbered because the first is the target id and the setup, passed
        // last, is printed inside the command's cell. A new argument has to be numbered too, as
        // fmt does not allow both styles in one string. The setup already holds markup and only
        // its text was escaped.
        out += fmt::format("<tr id=\"c{0}\">{1}<th scope=\"row\" class=\"name\">{2}</th><td><code>{3}</code>{7}</td>"
                           "<td>{4}</td><td class=\"{5}\">{6}</td></tr>\n",
                           i + 1, keyed ? fmt::format("<td class=\"name\">c{}</td>", i + 1) : "", text(c.name),
                           text(c.command), text(c.compiler), l.css, cell(l, verdict_summary(c, rows)), setup);
    }
    return out + "</table>\n";
}

// What a cell's details say, as a key: cells of one section with the same
// key say the same.
std::string detail_key(const CellView &cell)
{
    std::string key = cell.outcome;
    // The separator keeps neighbouring fields apart. Without it, a cell with the diff line "x" and
    // no reasons would get the same key as one with no diff and the reason "x".
    for (const auto *lines : {&cell.diff, &cell.deviation_reasons, &cell.diagnostics, &cell.stderr_lines})
        key += fmt::format("\x1e{}", fmt::join(*lines, "\n"));
    key += fmt::format("\x1e{}", cell.diagnostics_left_out);
    if (cell.stop)
        key += fmt::format("\x1e{} {} {}", cell.stop->line, cell.stop->signal, cell.stop->exit_status.value_or(0));
    if (cell.diagnostic_source)
        key += fmt::format("\x1e{}", cell.diagnostic_source->line);
    for (const auto &[advice, flag] : cell.hints)
        key += "\x1e" + advice;
    return key + "\x1e" + cell.partial_line.value_or("");
}

std::string details(const std::vector<ConfigView> &configs, const std::vector<std::string> &rows)
{
    // The details that several configurations share are shown under the
    // first of them, which names the others; the others link to it.
    std::map<std::pair<std::size_t, std::string>, std::vector<std::size_t>> sharing; // (row, key) -> configs
    // A full pass comes first because the first configuration of a group must name those after it.
    // Configurations are visited in order, so each list is ascending and its front is the one that
    // shows the details. Cells marked same_as_whole stay out, as they get a sentence of their own.
    for (std::size_t i = 0; i < configs.size(); ++i)
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (const CellView &cv = cell_of(configs[i], rows[r]); has_details(cv.outcome) && !cv.same_as_whole)
                sharing[{r, detail_key(cv)}].push_back(i);
    std::string out;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const ConfigView &c = configs[i];
        std::string body;
        if (c.whole_failure)
            body += fmt::format("<p>The sections build in parts, but the build of them all failed ({}):</p>\n{}",
                                text(*c.whole_failure), pre_lines(c.whole_diagnostics, c.whole_left_out));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const CellView &cv = cell_of(c, rows[r]);
            if (!has_details(cv.outcome))
                continue;
            const Look &l = look(cv.outcome);
            // Only a cell marked same_as_whole can find an empty list here, because the first pass
            // skipped it and entered every other cell with details. Its text does not use the
            // list.
            std::vector<std::size_t> &sharers = sharing[{r, detail_key(cv)}];
            if (sharers.empty())
                sharers.push_back(i);
            std::string said;
            if (cv.same_as_whole) {
                said = "<p class=\"shared\">The same as in its whole build (not a fault of the calls between the "
                       "halves).</p>\n";
            } else if (sharers.front() != i) {
                // With sharers 0, 2 and 3, configurations 2 and 3 print only this link to the cell
                // of configuration 0.
                said = fmt::format("<p class=\"shared\">The same as in <a href=\"#{}\">{}</a>.</p>\n",
                                   cell_id(sharers.front(), r), text(configs[sharers.front()].name));
            } else {
                std::vector<std::string> others;
                // Starts at 1 because entry 0 is this configuration. With sharers 0, 2 and 3 it
                // links to the third and fourth configurations, whose ids start with c3 and c4.
                for (std::size_t k = 1; k < sharers.size(); ++k)
                    others.push_back(fmt::format("<a href=\"#{}\">{}</a>", cell_id(sharers[k], r),
                                                 text(configs[sharers[k]].name)));
                if (!others.empty())
                    said = fmt::format("<p class=\"shared\">The same in {}.</p>\n", fmt::join(others, ", "));
                said += cell_details(cv, rows[r]);
            }
            // The element is written for shared cells too, since the grid links to each cell by
            // its own id. It starts open, so a printed page shows the text without a click.
            body += fmt::format("<details open id=\"{}\"><summary><span class=\"{}\">{}</span> {}</summary>\n{}"
                                "<p class=\"back\"><a href=\"#grid\">back to the grid</a></p>\n</details>\n",
                                cell_id(i, r), l.css, cell(l, text(cv.outcome)), text(rows[r]), said);
        }
        for (const auto &note : c.later_runs)
            body += fmt::format("<p class=\"later\">{}</p>\n", text(note));
        for (const auto &s : c.stale_deviations)
            body += fmt::format("<p>Stale deviation (listed, did not occur): {}</p>\n", text(s));
        // A configuration with nothing to say gets no heading. If that holds for all of them, the
        // sentence at the end takes the place of the sections.
        if (!body.empty())
            out += fmt::format("<section aria-labelledby=\"h{0}\"><h3 id=\"h{0}\">{1}</h3>\n{2}</section>\n", i + 1,
                               text(c.name), body);
    }
    return out.empty() ? "<p>Nothing: every section of every configuration matches.</p>\n" : out;
}

} // namespace

// The report must have a list of configurations, as at throws when the key is absent. The sections
// give the rows and their order; an empty list means that the rows are taken from the report.
std::string matrix_page(const json &report, const std::vector<std::string> &sections)
{
    std::vector<ConfigView> configs;
    for (const auto &c : report.at("configurations"))
        configs.push_back(read_config(c));
    std::vector<std::string> rows = sections;
    // Collects the sections in the order they are first met: configurations holding a, c and then
    // a, b give the rows a, c, b.
    if (rows.empty())
        for (const auto &c : configs)
            for (const auto &s : c.held)
                if (std::find(rows.begin(), rows.end(), s) == rows.end())
                    rows.push_back(s);
    // Sections that every configuration left out get a line, not a row.
    std::vector<std::string> left_out_everywhere;
    auto everywhere_left_out = [&](const std::string &row) {
        return std::all_of(configs.begin(), configs.end(),
                           [&](const ConfigView &c) { return cell_of(c, row).outcome == "left out"; });
    };
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(left_out_everywhere), everywhere_left_out);
    // Rows are removed only if some remain. When every section was left out everywhere, or there
    // are no configurations, the grid keeps its rows and the separate line is dropped. This has to
    // happen before rendering, because row positions become part of the ids that the grid and the
    // details share.
    if (left_out_everywhere.size() < rows.size())
        rows.erase(std::remove_if(rows.begin(), rows.end(), everywhere_left_out), rows.end());
    else
        left_out_everywhere.clear();
    int status = report.value("exit_status", 1);
    std::size_t failed =
        std::count_if(configs.begin(), configs.end(), [](const ConfigView &c) { return c.failed; });

    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // The policy admits this one style block by its hash and blocks everything else, so a script,
    // an outside file or a style attribute added to the page would have no effect.
    out += fmt::format("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src {}; "
                       "base-uri 'none'; form-action 'none'\">\n",
                       csp_hash(kStyle));
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += fmt::format("<title>zarncheck: {} of {} configurations fail</title>\n", failed, configs.size());
    // The style sheet is passed as an argument and not as part of the format string, where its
    // braces would be read as fields. No space or newline may be added beside it, or the hash
    // would no longer match.
    out += fmt::format("<style>{}</style>\n</head>\n<body>\n", kStyle);
    out += "<h1>zarncheck report</h1>\n";
    out += fmt::format("<p id=\"summary\">{} of {} configurations fail; exit status {}{}.</p>\n", failed,
                       configs.size(), status, report.value("strict", false) ? " (--strict)" : "");
    // Each entry is escaped as it is added and may hold markup, so the joined text is printed as
    // it is. Keys the report lacks are simply not mentioned.
    std::vector<std::string> provenance;
    if (report.contains("tool_version"))
        provenance.push_back("zarncheck " + text(report.value("tool_version", "")));
    if (report.contains("program_sha256"))
        provenance.push_back("zarntest.c sha256 <code>" + text(report.value("program_sha256", "")) + "</code>");
    if (report.contains("timestamp"))
        provenance.push_back(text(report.value("timestamp", "")));
    if (!provenance.empty())
        out += fmt::format("<p id=\"provenance\">{}</p>\n", fmt::join(provenance, "; "));
    if (report.contains("baseline") && report["baseline"].is_object()) {
        const json &b = report["baseline"];
        out += fmt::format("<h2 id=\"baseline\">Against the baseline {}</h2>\n<ul class=\"baseline\">\n",
                           text(b.value("file", "")));
        // These are the report's own keys, in the order shown; a heading is made from each by
        // turning underscores into spaces. An empty or missing group is still listed, with a count
        // of 0.
        for (const char *group : {"newly_failing", "changed", "newly_fixed", "still_failing"}) {
            std::string names;
            for (const auto &e : b.value(group, json::array())) {
                std::string section = e.value("section", "");
                // An entry reads "A: s (differs)" for section s of configuration A, and "A
                // (crashed)" when the run itself is meant, since "(run)" is no section's name.
                names += (names.empty() ? "" : ", ") + text(e.value("configuration", "")) +
                         (section == "(run)" ? "" : ": " + text(section)) + " (" + text(e.value("outcome", "")) + ")";
            }
            std::string title = group;
            std::replace(title.begin(), title.end(), '_', ' ');
            out += fmt::format("<li>{} {}{}</li>\n", b.value(group, json::array()).size(), title,
                               names.empty() ? "" : ": " + names);
        }
        out += "</ul>\n";
    }
    // The id is the target of the links back from each detail, and the two tables and the details
    // below all get the same configs and rows.
    out += "<h2 id=\"grid\">Sections against configurations</h2>\n" + grid(configs, rows);
    if (!left_out_everywhere.empty()) {
        std::string names;
        for (const auto &s : left_out_everywhere)
            names += (names.empty() ? "" : ", ") + text(s);
        out += fmt::format("<p id=\"left-out\">Left out of every configuration: {}.</p>\n", names);
    }
    out += "<h2 id=\"verdicts\">Verdicts</h2>\n" + verdict_table(configs, rows);
    out += "<h2 id=\"details\">What went wrong</h2>\n" + details(configs, rows);
    out += "</body>\n</html>\n";
    return out;
}

} // namespace zarn::html
