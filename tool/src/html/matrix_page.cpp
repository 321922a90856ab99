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

const Look &look(const std::string &outcome)
{
    for (const auto &l : kLooks)
        if (outcome == l.outcome)
            return l;
    static const Look unknown{"", "unknown", "?", "?", "unknown outcome", "unknown"};
    return unknown;
}

const char *const kStyle = R"(
body { font-family: system-ui, sans-serif; margin: 1rem; color: #111; background: #fff; }
h1 { font-size: 1.4rem; } h2 { font-size: 1.2rem; margin-top: 1.5rem; } h3 { font-size: 1.05rem; }
code, pre, .name { font-family: ui-monospace, "DejaVu Sans Mono", monospace; }
table { border-collapse: collapse; }
th, td { border: 1px solid #999; padding: 0.15rem 0.4rem; text-align: left; vertical-align: top; }
.grid td { white-space: nowrap; }
.grid th[scope=row] { font-weight: normal; }
.grid thead th { vertical-align: bottom; }
a { color: inherit; }
a:focus, summary:focus { outline: 3px solid #0550ae; outline-offset: 1px; }
.sym { display: inline-block; width: 1.2em; font-weight: bold; }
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

// The outcome of one section in one configuration, from the report's
// verdict, sections, stop point and diffs.
std::string outcome_of(const json &config, const std::string &section)
{
    std::vector<std::string> held = config.value("sections", std::vector<std::string>());
    auto at = std::find(held.begin(), held.end(), section);
    std::string verdict = config.value("verdict", "");
    if (verdict == "build failed")
        return "does not build";
    if (at == held.end())
        return "left out";
    const json &stop = config.value("stop_section", json());
    if (stop.is_string()) {
        auto stopped = std::find(held.begin(), held.end(), stop.get<std::string>());
        if (at == stopped)
            return verdict == "timed out" ? "timed out" : verdict == "crashed" ? "crashed" : "output cut";
        if (at > stopped)
            return "not reached";
    }
    for (const auto &d : config.value("diffs", json::array()))
        if (d.value("section", "") == section)
            return d.value("expected_deviation", false) ? "expected deviation" : "differs";
    return "match";
}

const json *diff_of(const json &config, const std::string &section)
{
    for (const auto &d : config.at("diffs"))
        if (d.value("section", "") == section)
            return &d;
    return nullptr;
}

std::string pre_lines(const std::string &text)
{
    return "<pre>" + html::text(text) + "</pre>\n";
}

std::string diff_block(const json &diff)
{
    std::string out = "<pre class=\"diff\">";
    for (const auto &l : diff.value("lines", json::array())) {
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
    if (config.value("verdict", "") == "build failed")
        return fmt::format("c{}-build", index + 1);
    return fmt::format("c{}-s{}", index + 1, row + 1);
}

// What there is to say about one cell that is not a match.
std::string cell_details(const json &config, const std::string &section, const std::string &outcome)
{
    std::string out;
    if (const json *diff = diff_of(config, section)) {
        auto reasons = diff->value("deviation_reasons", std::vector<std::string>());
        for (const auto &r : reasons)
            out += fmt::format("<p>Expected deviation: {}</p>\n", text(r));
        out += diff_block(*diff);
    }
    if (outcome == "crashed" || outcome == "timed out" || outcome == "output cut") {
        if (config.value("stop_line_in_section", json()).is_number())
            out += fmt::format("<p>First line that never came: line {} of {}, <code>{}</code></p>\n",
                               config.at("stop_line_in_section").dump(), text(section),
                               text(config.value("stop_expected_line", "")));
        if (config.value("partial_line", json()).is_string())
            out += fmt::format("<p>Last line cut short: <code>{}</code></p>\n",
                               text(config.at("partial_line").get<std::string>()));
        std::string err = config.value("stderr_tail", "");
        if (!err.empty())
            out += "<p>Standard error:</p>\n" + pre_lines(err);
    }
    if (outcome == "does not build") {
        std::string diag = config.value("build_diagnostics_tail", "");
        out += diag.empty() ? std::string("<p>The compiler printed nothing.</p>\n")
                            : "<p>Build diagnostics:</p>\n" + pre_lines(diag);
    }
    return out;
}

// "differs: 35 match, 3 differ", from the row of outcomes.
std::string verdict_summary(const json &config, const std::vector<std::string> &outcomes)
{
    std::map<std::string, std::size_t> count;
    for (const auto &o : outcomes)
        ++count[o];
    std::string parts;
    for (const auto &l : kLooks)
        if (count[l.outcome])
            parts += fmt::format("{}{} {}", parts.empty() ? "" : ", ", count[l.outcome],
                                 count[l.outcome] == 1 ? l.outcome : l.counted);
    std::string verdict = config.value("verdict", "");
    int signal = config.value("signal", 0);
    if (verdict == "crashed")
        verdict += signal ? fmt::format(" (signal {})", signal)
                          : fmt::format(" (exit status {})", config.value("exit_code", 0));
    if (verdict == "build failed")
        verdict += fmt::format(" (exit status {})", config.value("build_status", 0));
    return parts.empty() ? verdict : verdict + ": " + parts;
}

std::string cell(const Look &l, const std::string &label)
{
    return fmt::format("<span class=\"sym\" aria-hidden=\"true\">{}</span>{}", l.symbol, text(label));
}

} // namespace

std::string matrix_page(const json &report, const std::vector<std::string> &sections)
{
    const json &configs = report.at("configurations");
    std::vector<std::string> rows = sections;
    if (rows.empty())
        for (const auto &c : configs)
            for (const auto &s : c.at("sections"))
                if (std::find(rows.begin(), rows.end(), s.get<std::string>()) == rows.end())
                    rows.push_back(s.get<std::string>());

    std::vector<std::vector<std::string>> outcomes; // [config][row]
    for (const auto &c : configs) {
        outcomes.emplace_back();
        for (const auto &s : rows)
            outcomes.back().push_back(outcome_of(c, s));
    }
    int status = report.value("exit_status", 1);
    std::size_t failed = std::count_if(configs.begin(), configs.end(),
                                       [](const json &c) { return c.value("failed", true); });

    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += fmt::format("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src {}; "
                       "base-uri 'none'; form-action 'none'\">\n",
                       csp_hash(kStyle));
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += fmt::format("<title>zarncheck: {} of {} configurations fail</title>\n", failed, configs.size());
    out += fmt::format("<style>{}</style>\n</head>\n<body>\n", kStyle);
    out += "<h1>zarncheck report</h1>\n";
    out += fmt::format("<p id=\"summary\">{} of {} configurations fail; exit status {}{}.</p>\n", failed,
                       configs.size(), status, report.value("strict", false) ? " (--strict)" : "");

    out += "<h2 id=\"verdicts\">Verdicts</h2>\n<table class=\"verdicts\">\n<tr><th scope=\"col\">configuration"
           "</th><th scope=\"col\">command</th><th scope=\"col\">compiler</th><th scope=\"col\">verdict</th></tr>\n";
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const json &c = configs[i];
        bool fails = c.value("failed", true);
        const Look &l = look(fails ? (c.value("verdict", "") == "build failed" ? "does not build" : "differs")
                                   : c.value("verdict", "") == "match" ? "match" : "expected deviation");
        out += fmt::format("<tr id=\"c{}\"><th scope=\"row\" class=\"name\">{}</th><td><code>{}</code></td><td>{}"
                           "</td><td class=\"{}\">{}</td></tr>\n",
                           i + 1, text(c.value("name", "")), text(join_command(c.value("command", std::vector<std::string>()))),
                           text(c.value("compiler_id", "")), l.css,
                           cell(l, verdict_summary(c, outcomes[i])));
    }
    out += "</table>\n";

    out += "<h2 id=\"grid\">Sections against configurations</h2>\n<table class=\"grid\">\n<thead><tr><th "
           "scope=\"col\">section</th>";
    for (const auto &c : configs)
        out += fmt::format("<th scope=\"col\" class=\"name\">{}</th>", text(c.value("name", "")));
    out += "</tr></thead>\n<tbody>\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += fmt::format("<tr><th scope=\"row\" class=\"name\">{}</th>", text(rows[r]));
        for (std::size_t i = 0; i < configs.size(); ++i) {
            const std::string &o = outcomes[i][r];
            const Look &l = look(o);
            std::string label = cell(l, l.word);
            bool linked = o != "match" && o != "left out" && o != "not reached";
            out += fmt::format("<td class=\"{}\" data-outcome=\"{}\" title=\"{}: {}\">{}</td>", l.css,
                               attribute(o), attribute(rows[r]), attribute(o),
                               linked ? fmt::format("<a href=\"#{}\">{}</a>", cell_id(configs[i], i, r), label) : label);
        }
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n<ul class=\"legend\">\n";
    for (const auto &l : kLooks)
        out += fmt::format("<li><span class=\"{}\">{}</span>: {}</li>\n", l.css, cell(l, l.word), l.meaning);
    out += "</ul>\n";

    out += "<h2 id=\"details\">What went wrong</h2>\n";
    bool any = false;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const json &c = configs[i];
        std::string body;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const std::string &o = outcomes[i][r];
            if (o == "match" || o == "left out" || o == "not reached")
                continue;
            // A whole build that failed is told once.
            bool whole_build = c.value("verdict", "") == "build failed";
            if (whole_build && body.size())
                continue;
            const Look &l = look(o);
            std::string what = whole_build ? std::string("the build") : rows[r];
            body += fmt::format("<details open id=\"{}\"><summary><span class=\"{}\">{}</span> {}</summary>\n{}"
                                "<p class=\"back\"><a href=\"#grid\">back to the grid</a></p>\n</details>\n",
                                cell_id(c, i, r), l.css, cell(l, o), text(what), cell_details(c, rows[r], o));
        }
        for (const auto &s : c.value("stale_deviations", json::array()))
            body += fmt::format("<p>Stale deviation (listed, did not occur): {}</p>\n", text(s.get<std::string>()));
        if (body.empty())
            continue;
        any = true;
        out += fmt::format("<section aria-labelledby=\"h{0}\"><h3 id=\"h{0}\">{1}</h3>\n{2}</section>\n", i + 1,
                           text(c.value("name", "")), body);
    }
    if (!any)
        out += "<p>Nothing: every section of every configuration matches.</p>\n";
    out += "</body>\n</html>\n";
    return out;
}

} // namespace zarn::html
