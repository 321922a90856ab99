/*
 * Builds the HTML page of one mutation campaign: a header with scores and warnings, the
 * interactive viewer, and tables by section and by operator. The figures come from the campaign
 * JSON and are written as plain HTML, while the mutation report is embedded as data for the
 * viewer. At the end of the body come the data, the viewer bundle and the starting line, in that
 * order, because the last one needs both others. Apart from the campaign's summary, absent fields
 * fall back to a dash, zero or an empty value.
 */
#include "zarncheck/report/html/mutation_page.hpp"

#include "zarncheck/report/html/escape.hpp"
#include "zarncheck/report/html/viewer_bundle.hpp"

#include <fmt/format.h>

namespace zarn::html {

namespace {

using nlohmann::json;

// The page's own rules are limited to the zarn class, apart from body and ctl, so that they do not
// style the viewer's tables and headings. In print the viewer is hidden and the header and tables
// remain.
const char *const kStyle = R"(
body { margin: 0; font-family: system-ui, sans-serif; }
.zarn { padding: 0.5rem 1rem; }
.zarn h1 { font-size: 1.3rem; margin: 0.3rem 0; }
.zarn table { border-collapse: collapse; margin: 0.5rem 0 1rem; font-variant-numeric: tabular-nums; }
.zarn th, .zarn td { border: 1px solid #bbb; padding: 0.1rem 0.5rem; }
.zarn td { text-align: right; }
.zarn th[scope=row] { text-align: left; font-weight: normal; font-family: monospace; white-space: nowrap; }
.ctl { color: #a00; font-weight: bold; }
@media print { mutation-test-report-app { display: none; } }
)";

// Shows the embedded report in the viewer once the viewer's element is defined.
const char *const kStart = R"(
"use strict";
document.querySelector("mutation-test-report-app").report =
  JSON.parse(document.getElementById("mutation-report").textContent);
)";

// An absent key and a value that is not a number both give "-", which keeps an unknown figure
// apart from a real 0. value() returns a temporary, and binding it to a const reference keeps it
// alive until the function returns.
std::string number(const json &j, const char *key)
{
    const json &v = j.value(key, json());
    return v.is_number() ? v.dump() : "-";
}

// Unlike number(), this gives an absent key as 0, so that the results can be added. A null stored
// under the key would throw.
std::size_t count(const json &j, const char *key) { return j.value(key, std::size_t(0)); }

// Expects a percentage, not a fraction: 87.5 becomes "87.5%". Absent or null gives "-".
std::string score(const json &tally, const char *key)
{
    const json &s = tally.value(key, json());
    return s.is_number() ? fmt::format("{:.1f}%", s.get<double>()) : "-";
}

// The key has two uses: it heads the first column, and it names the field of each row that holds
// the label. The nine titles and the nine figures after the label are matched by position only, so
// a new column needs a change in both lists and in the row's format string.
std::string figures_table(const char *caption, const char *key, const json &rows)
{
    std::string out = fmt::format("<table><caption>{}</caption>\n<tr><th scope=\"col\">{}</th>", caption, key);
    for (const char *title : {"mutants", "killed", "survived", "no coverage", "compile error", "ignored",
                              "same code or duplicate", "score over covered", "score over valid"})
        out += fmt::format("<th scope=\"col\">{}</th>", title);
    out += "</tr>\n";
    // Two counts share one column: 3 mutants with the same code and 2 duplicates show as 5. If
    // neither field is present the cell shows 0, where the other counts would show "-".
    for (const auto &row : rows)
        out += fmt::format("<tr><th scope=\"row\">{}</th><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>"
                           "<td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n",
                           text(row.value(key, "")), number(row, "mutants"), number(row, "killed"),
                           number(row, "survived"), number(row, "no_coverage"), number(row, "compile_error"),
                           number(row, "ignored"), count(row, "same_code") + count(row, "duplicate"),
                           score(row, "score_covered"), score(row, "score_valid"));
    return out + "</table>\n";
}

} // namespace

// The summary is required and at() throws without it. The command may be absent, which leaves the
// title and heading without one.
std::string mutation_page(const json &campaign, const json &mutation_report)
{
    const json &summary = campaign.at("summary");
    std::string cc = campaign.value("cc", "");
    // Only the viewer and our one line that starts it may run. The viewer
    // sets style attributes whose values depend on the data, which no hash
    // can list: styles are allowed inline (styles run no code).
    std::string csp = fmt::format("default-src 'none'; script-src {} {}; style-src 'unsafe-inline'; "
                                  "img-src data:; base-uri 'none'; form-action 'none'",
                                  csp_hash(viewer_bundle()), csp_hash(kStart));

    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += fmt::format("<meta http-equiv=\"Content-Security-Policy\" content=\"{}\">\n", csp);
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += fmt::format("<title>zarncheck mutate: {}</title>\n", text(cc));
    out += fmt::format("<style>{}</style>\n</head>\n<body>\n", kStyle);

    out += "<header class=\"zarn\">\n";
    out += fmt::format("<h1>zarncheck mutate: <code>{}</code></h1>\n", text(cc));
    // The arguments are matched to the placeholders by position. The two last scores are read from
    // the summary under their own keys; nothing is computed here.
    out += fmt::format("<p id=\"score\">Mutation score {} over the {} covered mutants (killed {}, {} survived) "
                       "and {} over all {} valid mutants ({} never run); with the {} ignored counted as survived: "
                       "{} and {}.</p>\n",
                       score(summary, "score_covered"), number(summary, "covered"), number(summary, "killed"),
                       number(summary, "survived"), score(summary, "score_valid"), number(summary, "valid"),
                       number(summary, "no_coverage"), number(summary, "ignored"),
                       score(summary, "score_covered_ignored_as_survived"),
                       score(summary, "score_valid_ignored_as_survived"));
    out += fmt::format("<p>Not counted: {} compile errors, {} ignored (proven equivalent: the viewer gives each "
                       "one's reason), {} with the original machine code, {} duplicates.</p>\n",
                       number(summary, "compile_error"), number(summary, "ignored"), number(summary, "same_code"),
                       number(summary, "duplicate"));
    // Joins the reasons with commas, for example "a 3, b 2". It stays empty when there are none,
    // and then the paragraph is left out.
    std::string why;
    const json ignored_by = summary.value("ignored_by", json::object()); // items() must not outlive it
    for (const auto &[name, n] : ignored_by.items())
        why += fmt::format("{}{} {}", why.empty() ? "" : ", ", text(name), n.is_number() ? n.dump() : "-");
    if (!why.empty())
        out += fmt::format("<p id=\"ignored-by\">Ignored by: {}.</p>\n", why);
    // Operators marked apart get a sentence each in the header. The operator table below does not
    // filter on that mark, so they are listed there too.
    for (const auto &row : summary.value("operators", json::array()))
        if (row.value("apart", false))
            out += fmt::format("<p class=\"apart\">Counted apart, {}: {} mutants, {} killed, {} survived, {} never "
                               "run, {} ignored; {} over covered.</p>\n",
                               text(row.value("operator", "")), number(row, "mutants"), number(row, "killed"),
                               number(row, "survived"), number(row, "no_coverage"), number(row, "ignored"),
                               score(row, "score_covered"));
    for (const auto &w : campaign.value("warnings", json::array()))
        out += fmt::format("<p class=\"warning\">warning: {}</p>\n", text(w.get<std::string>()));
    out += "</header>\n";

    // The element is empty and not yet defined when the parser reaches it. The bundle below
    // defines it, and the last script then hands it the report.
    out += "<mutation-test-report-app title-postfix=\"zarncheck mutate\"></mutation-test-report-app>\n";

    out += "<section class=\"zarn\" id=\"figures\">\n";
    out += figures_table("By section", "section", summary.value("sections", json::array()));
    out += figures_table("By operator", "operator", summary.value("operators", json::array()));
    out += fmt::format("<p>Viewer: mutation-testing-elements {} (Apache License 2.0).</p>\n</section>\n",
                       text(viewer_version()));

    // A block of type application/json is not executed, so script-src needs no hash for it. The id
    // must match the one that kStart looks up. The report goes through script_json() and not
    // text(), because character references are not decoded inside a script element and JSON.parse
    // would see them literally.
    out += fmt::format("<script type=\"application/json\" id=\"mutation-report\">{}</script>\n",
                       script_json(mutation_report));
    // The bundle stands between the tags with nothing added, since the policy's hash was taken
    // over exactly these bytes. A stray newline would keep the viewer from running.
    out += "<script>";
    out += viewer_bundle();
    out += "</script>\n";
    // Must come after the data and the bundle: scripts without defer or async run in document
    // order, and this one reads the data block and sets a property on the viewer's element.
    out += fmt::format("<script>{}</script>\n</body>\n</html>\n", kStart);
    return out;
}

} // namespace zarn::html
