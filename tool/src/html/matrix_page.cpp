/*
 * Renders the JSON report as one HTML page: a grid of sections against configurations, a table of
 * verdicts, and details for cells that need explaining. matrix_page settles the rows, works out an
 * outcome per configuration and row, and hands that table to grid, verdict_table and details,
 * which index it alike as outcomes[config][row]. Fragment ids tie the parts together: grid links
 * to ids that the other two write, so their numbering must agree. Outcome names pick symbol,
 * colour and wording through one table of looks.
 */
#include "zarncheck/html/matrix_page.hpp"

#include "zarncheck/html/escape.hpp"
#include "zarncheck/words.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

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

// The order here is also that of the legend and of the parts in verdict_summary. The outcome names
// are spelled out again in outcome_of, cell_details, verdict_look and has_details, so renaming one
// means changing it there too.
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

// Returns a reference to static storage, so callers may keep it. A name that matches no entry gets
// the fallback look rather than an error.
const Look &look(const std::string &outcome)
{
    for (const auto &l : kLooks)
        if (outcome == l.outcome)
            return l;
    static const Look unknown{"", "unknown", "?", "?", "unknown outcome", "unknown"};
    return unknown;
}

// The class names have to agree with the css members of kLooks and with the classes that
// diff_block and cell write. matrix_page hashes this exact text, leading newline included.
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
@media print {
  body { margin: 0; font-size: 10pt; }
  * { print-color-adjust: exact; -webkit-print-color-adjust: exact; }
  a { text-decoration: none; }
  .back { display: none; }
  tr, details summary { break-inside: avoid; }
  h2, h3 { break-after: avoid; }
}
)";

// The report's entry for one section of a configuration, or nullptr.
const json *section_of(const json &config, const std::string &section)
{
    // Iterates by reference, so the returned pointer leads into config and is valid only while the
    // report is unchanged. The first entry wins if a name occurs twice.
    for (const auto &s : config.at("sections"))
        if (s.value("section", "") == section)
            return &s;
    return nullptr;
}

// The outcome of one section in one configuration.
std::string outcome_of(const json &config, const std::string &section)
{
    const json *s = section_of(config, section);
    // An entry without an outcome is not the same as no entry: it gives an empty name, which
    // look() shows as unknown.
    return s ? s->value("outcome", "") : "left out";
}

// The run that held a section, or nullptr.
const json *run_of(const json &config, const std::string &section)
{
    if (!config.contains("runs"))
        return nullptr;
    // The inner value() does make a copy, but the pointer returned is to run, which is an element
    // of config and outlives that copy.
    for (const auto &run : config.at("runs")) // not value(), which would return a copy
        for (const auto &s : run.value("sections", json::array()))
            if (s == section)
                return &run;
    return nullptr;
}

// Joins the kept lines and adds a count of the dropped ones: lines a and b with left_out 3 give a,
// b and "... 3 more lines not shown". An empty object gives an empty string, which cell_details
// takes as nothing to show.
std::string excerpt_text(const json &excerpt)
{
    std::string text;
    for (const auto &line : excerpt.value("lines", json::array()))
        text += line.get<std::string>() + "\n";
    if (std::size_t left_out = excerpt.value("left_out", 0u))
        text += fmt::format("... {} more lines not shown\n", left_out);
    return text;
}

std::string pre_lines(const std::string &text)
{
    // The parameter hides the function text, hence the qualified call.
    return "<pre>" + html::text(text) + "</pre>\n";
}

// Picks the class from the first character alone: "-old" gets del, "@@ -1 +1 @@" gets hunk, and a
// context line that starts with a space gets no span.
std::string diff_block(const json &lines)
{
    std::string out = "<pre class=\"diff\">";
    for (const auto &l : lines) {
        std::string line = l.get<std::string>();
        const char *css = line.empty()     ? nullptr
                          : line[0] == '-' ? "del"
                          : line[0] == '+' ? "add"
                          : line[0] == '@' ? "hunk"
                          : line[0] == '\\' ? "note"
                                            : nullptr;
        out += css ? fmt::format("<span class=\"{}\">{}</span>\n", css, text(line)) : text(line) + "\n";
    }
    return out + "</pre>\n";
}

// Where a cell's details are: its own, or the one account of a whole build
// that failed.
std::string cell_id(const json &config, std::size_t index, std::size_t row)
{
    // Both the links in grid and the ids in details come from here, with zero-based positions.
    // Index 1 and row 4 give "c2-s5"; if that configuration's build failed, its rows share
    // "c2-build".
    if (config.value("verdict", "") == "build failed")
        return fmt::format("c{}-build", index + 1);
    return fmt::format("c{}-s{}", index + 1, row + 1);
}

// What there is to say about one cell that is not a match.
std::string cell_details(const json &config, const std::string &section, const std::string &outcome)
{
    std::string out;
    const json *s = section_of(config, section);
    if (!s)
        return out;
    // Reasons and diff depend on what the entry holds, not on the outcome, so a crashed section
    // can show them as well.
    for (const auto &r : s->value("deviation_reasons", std::vector<std::string>()))
        out += fmt::format("<p>Expected deviation: {}</p>\n", text(r));
    if (s->contains("diff"))
        out += diff_block(s->at("diff"));
    // With these outcomes the run ended inside this section, so the place where it stopped is told
    // here. The partial line and standard error belong to the run, not to the section's entry, and
    // are left out when run_of finds no run.
    if (outcome == "crashed" || outcome == "timed out" || outcome == "output cut") {
        if (s->contains("stop")) {
            const json &stop = s->at("stop");
            out += fmt::format("<p>First line that never came: line {} of {} (line {} of the transcript), "
                               "<code>{}</code></p>\n",
                               stop.value("line_in_section", 0), text(section), stop.value("line", 0),
                               text(stop.value("expected", "")));
        }
        if (const json *run = run_of(config, section)) {
            if (run->contains("partial_line"))
                out += fmt::format("<p>Last line cut short: <code>{}</code></p>\n",
                                   text(run->at("partial_line").get<std::string>()));
            std::string err = excerpt_text(run->value("stderr", json::object()));
            if (!err.empty())
                out += "<p>Standard error:</p>\n" + pre_lines(err);
        }
    }
    if (outcome == "does not build") {
        std::string diag = excerpt_text(s->value("diagnostics", json::object()));
        out += diag.empty() ? std::string("<p>The compiler printed nothing.</p>\n")
                            : "<p>Build diagnostics:</p>\n" + pre_lines(diag);
    }
    return out;
}

// The look of a configuration's verdict.
const Look &verdict_look(const std::string &verdict)
{
    // Verdicts have names of their own, mapped here to the outcome whose look they borrow: "build
    // failed" and "partly built" both look like "does not build". A verdict missing from the map
    // gets the unknown look.
    static const std::map<std::string, std::string> outcome = {
        {"match", "match"},           {"expected deviation", "expected deviation"},
        {"differs", "differs"},       {"build failed", "does not build"},
        {"crashed", "crashed"},       {"timed out", "timed out"},
        {"output cut", "output cut"}, {"partly built", "does not build"}};
    auto it = outcome.find(verdict);
    return look(it == outcome.end() ? std::string() : it->second);
}

// "differs: 3 differ (struct_assign_test, cast_test, longlong_test)": the
// verdict, then each kind of outcome that is not a match with its sections.
std::string verdict_summary(const json &config, const std::vector<std::string> &rows,
                            const std::vector<std::string> &outcomes)
{
    std::string verdict = config.value("verdict", "");
    // How a run ended (a signal, an exit status) is told by the cells of the
    // sections where it stopped.
    if (config.value("failed", false) && (verdict == "match" || verdict == "expected deviation"))
        verdict += " (a failure under --strict)";
    std::string parts;
    for (const auto &l : kLooks) {
        if (std::string(l.outcome) == "match")
            continue;
        // Collects the sections of this kind in row order. outcomes[r] belongs to rows[r], so the
        // two vectors need the same length.
        std::vector<std::string> named;
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (outcomes[r] == l.outcome)
                named.push_back(rows[r]);
        if (named.empty())
            continue;
        // With 6 sections of one kind, four are named and " and 2 more" follows.
        constexpr std::size_t shown = 4;
        std::string list;
        for (std::size_t k = 0; k < named.size() && k < shown; ++k)
            list += (k ? ", " : "") + named[k];
        if (named.size() > shown)
            list += fmt::format(" and {} more", named.size() - shown);
        // When one kind covers the whole grid the names add nothing: 12 of 12 give "all 12
        // sections do not build". A grid of one row still names its section, as in "1 does not
        // build (cast_test)", where the singular wording is the outcome's own name.
        if (named.size() == rows.size() && rows.size() > 1)
            parts += fmt::format("{}all {} sections {}", parts.empty() ? "" : "; ", rows.size(), l.counted);
        else
            parts += fmt::format("{}{} {} ({})", parts.empty() ? "" : "; ", named.size(),
                                 named.size() == 1 ? l.outcome : l.counted, list);
    }
    return parts.empty() ? verdict : verdict + ": " + parts;
}

// A symbol and a word: the word is for screen readers and for copying, the
// grid shows the symbol (the legend tells them apart).
std::string cell(const Look &l, const std::string &label, bool word_shown = true)
{
    // The symbol is hidden from screen readers, so the word stays in the markup even when it is
    // not shown: the class sr clips it instead of removing it. Callers pass label as plain text
    // and must not escape the result again.
    return fmt::format("<span class=\"sym\" aria-hidden=\"true\">{}</span><span class=\"{}\">{}</span>", l.symbol,
                       word_shown ? "word" : "word sr", text(label));
}

// Decides both whether grid links a cell and whether details has a block for it; separate tests
// could leave links without a target. An unknown outcome counts as having details.
bool has_details(const std::string &outcome)
{
    return outcome != "match" && outcome != "left out" && outcome != "not reached";
}

std::string grid(const json &configs, const std::vector<std::string> &rows,
                 const std::vector<std::vector<std::string>> &outcomes)
{
    std::string out = "<table class=\"grid\">\n<thead><tr><th scope=\"col\">section</th>";
    for (std::size_t i = 0; i < configs.size(); ++i)
        out += fmt::format("<th scope=\"col\" class=\"name config\"><a href=\"#c{}\">{}</a></th>", i + 1,
                           text(configs[i].value("name", "")));
    out += "</tr></thead>\n<tbody>\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += fmt::format("<tr><th scope=\"row\" class=\"name\">{}</th>", text(rows[r]));
        for (std::size_t i = 0; i < configs.size(); ++i) {
            const std::string &o = outcomes[i][r];
            const Look &l = look(o);
            std::string label = cell(l, l.word, false);
            // Only the symbol is visible in a cell, so the title spells out section, configuration
            // and outcome. data-outcome keeps the report's exact name even where the look is the
            // unknown one.
            out += fmt::format("<td class=\"{}\" data-outcome=\"{}\" title=\"{} in {}: {}\">{}</td>", l.css,
                               attribute(o), attribute(rows[r]), attribute(configs[i].value("name", "")),
                               attribute(o),
                               has_details(o) ? fmt::format("<a href=\"#{}\">{}</a>", cell_id(configs[i], i, r), label)
                                              : label);
        }
        out += "</tr>\n";
    }
    out += "</tbody>\n<tfoot><tr><th scope=\"row\">verdict</th>";
    for (std::size_t i = 0; i < configs.size(); ++i) {
        std::string verdict = configs[i].value("verdict", "");
        // The hidden word is the verdict itself, not the look's word, because two verdicts can
        // share a look.
        const Look &l = verdict_look(verdict);
        out += fmt::format("<td class=\"{}\" title=\"{}\"><a href=\"#c{}\">{}</a></td>", l.css, attribute(verdict),
                           i + 1, cell(l, verdict, false));
    }
    out += "</tr></tfoot>\n</table>\n<ul class=\"legend\">\n";
    // Walks the whole table, so the legend also explains outcomes that this report does not
    // contain; the unknown look is outside the table and gets no entry.
    for (const auto &l : kLooks)
        out += fmt::format("<li><span class=\"{}\">{}</span>: {}</li>\n", l.css, cell(l, l.word), l.meaning);
    return out + "</ul>\n";
}

std::string verdict_table(const json &configs, const std::vector<std::string> &rows,
                          const std::vector<std::vector<std::string>> &outcomes)
{
    std::string out = "<table class=\"verdicts\">\n<tr><th scope=\"col\">configuration</th><th scope=\"col\">"
                      "command</th><th scope=\"col\">compiler</th><th scope=\"col\">verdict</th></tr>\n";
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const json &c = configs[i];
        const Look &l = verdict_look(c.value("verdict", ""));
        // The ids c1, c2 and so on are the targets of the grid's column heads and verdict cells,
        // so both must count from 1.
        out += fmt::format("<tr id=\"c{}\"><th scope=\"row\" class=\"name\">{}</th><td><code>{}</code></td><td>{}"
                           "</td><td class=\"{}\">{}</td></tr>\n",
                           i + 1, text(c.value("name", "")),
                           text(join_command(c.value("command", std::vector<std::string>()))),
                           text(c.value("compiler", json::object()).value("version_line", "")), l.css, cell(l, verdict_summary(c, rows, outcomes[i])));
    }
    return out + "</table>\n";
}

std::string details(const json &configs, const std::vector<std::string> &rows,
                    const std::vector<std::vector<std::string>> &outcomes)
{
    std::string out;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const json &c = configs[i];
        // A failed build has one cause and one id for its rows. The first row with details fills
        // body, and that makes the loop skip the later ones, which would otherwise repeat the id.
        bool whole_build = c.value("verdict", "") == "build failed";
        std::string body;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const std::string &o = outcomes[i][r];
            if (!has_details(o) || (whole_build && !body.empty())) // a whole build that failed is told once
                continue;
            const Look &l = look(o);
            body += fmt::format("<details open id=\"{}\"><summary><span class=\"{}\">{}</span> {}</summary>\n{}"
                                "<p class=\"back\"><a href=\"#grid\">back to the grid</a></p>\n</details>\n",
                                cell_id(c, i, r), l.css, cell(l, o), text(whole_build ? "the build" : rows[r]),
                                cell_details(c, rows[r], o));
        }
        // This has to come after the loop over rows: a stale note already in body would make the
        // loop skip a failed build's only block. It can also give a configuration a place here
        // when none of its cells has details.
        for (const auto &s : c.value("stale_deviations", json::array()))
            body += fmt::format("<p>Stale deviation (listed, did not occur): {}</p>\n", text(s.get<std::string>()));
        // The numbered placeholders use the same position twice, so the section's label points to
        // its own heading.
        if (!body.empty())
            out += fmt::format("<section aria-labelledby=\"h{0}\"><h3 id=\"h{0}\">{1}</h3>\n{2}</section>\n", i + 1,
                               text(c.value("name", "")), body);
    }
    return out.empty() ? "<p>Nothing: every section of every configuration matches.</p>\n" : out;
}

} // namespace

std::string matrix_page(const json &report, const std::vector<std::string> &sections)
{
    const json &configs = report.at("configurations");
    std::vector<std::string> rows = sections;
    // Without a given list, the rows are the union of the sections in order of first appearance:
    // a, b in one configuration and b, c in the next give a, b, c. A given list keeps its order,
    // hides sections it does not name, and shows a name that no configuration has as left out.
    if (rows.empty())
        for (const auto &c : configs)
            for (const auto &s : c.at("sections"))
                if (std::find(rows.begin(), rows.end(), s.value("section", "")) == rows.end())
                    rows.push_back(s.value("section", ""));

    // Absent sections get an entry too, so each inner vector is as long as rows and the functions
    // below can index it without a check.
    std::vector<std::vector<std::string>> outcomes; // [config][row]
    for (const auto &c : configs) {
        outcomes.emplace_back();
        for (const auto &s : rows)
            outcomes.back().push_back(outcome_of(c, s));
    }
    // Missing keys count as failure: no exit_status shows as 1, and a configuration without a
    // failed flag is counted as failing.
    int status = report.value("exit_status", 1);
    std::size_t failed = std::count_if(configs.begin(), configs.end(),
                                       [](const json &c) { return c.value("failed", true); });

    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // The policy blocks scripts, images and other loads and admits only a style block whose text
    // matches the hash. A style attribute on an element would have no effect.
    out += fmt::format("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src {}; "
                       "base-uri 'none'; form-action 'none'\">\n",
                       csp_hash(kStyle));
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += fmt::format("<title>zarncheck: {} of {} configurations fail</title>\n", failed, configs.size());
    // kStyle is an argument because its braces would be read as placeholders in a format string.
    // Adding even a space around it inside the style element would break the match with the hash.
    out += fmt::format("<style>{}</style>\n</head>\n<body>\n", kStyle);
    out += "<h1>zarncheck report</h1>\n";
    out += fmt::format("<p id=\"summary\">{} of {} configurations fail; exit status {}{}.</p>\n", failed,
                       configs.size(), status, report.value("strict", false) ? " (--strict)" : "");
    out += "<h2 id=\"grid\">Sections against configurations</h2>\n" + grid(configs, rows, outcomes);
    out += "<h2 id=\"verdicts\">Verdicts</h2>\n" + verdict_table(configs, rows, outcomes);
    out += "<h2 id=\"details\">What went wrong</h2>\n" + details(configs, rows, outcomes);
    out += "</body>\n</html>\n";
    return out;
}

} // namespace zarn::html
