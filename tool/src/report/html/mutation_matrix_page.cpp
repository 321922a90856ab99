/*
 * Builds a static HTML page from the JSON summary of a mutation run over several configurations: a
 * score table, a table of the configurations and, when some jobs gave no result, a list of those
 * jobs. One string is appended to from top to bottom. The configurations array sets the columns
 * and is walked again in the same order for each row, which keeps every cell under its heading.
 * Fields are read with at(), so an absent key throws and no partial page is returned, while null
 * marks a result, link or command that does not exist.
 */
#include "zarncheck/report/html/mutation_matrix_page.hpp"

#include "zarncheck/report/html/escape.hpp"

#include <fmt/format.h>

namespace zarn::html {

namespace {

using nlohmann::json;

// The page's policy admits this text by its hash. A hash covers a style element but not style
// attributes, so cells that must look different need a class, such as missing or total.
const char *const kStyle = R"(
body { margin: 0.5rem 1rem; font-family: system-ui, sans-serif; }
h1 { font-size: 1.3rem; }
table { border-collapse: collapse; margin: 0.5rem 0 1rem; font-variant-numeric: tabular-nums; }
th, td { border: 1px solid #bbb; padding: 0.1rem 0.5rem; }
td { text-align: right; }
th[scope=row] { text-align: left; font-weight: normal; font-family: monospace; white-space: nowrap; }
tr.total th, tr.total td { font-weight: bold; }
.missing { color: #a00; }
code { overflow-wrap: anywhere; }
.ctl { color: #a00; font-weight: bold; }
)";

// The value is taken as a percentage already and is not scaled: 66.666 gives "66.7%" and 0.5 gives
// "0.5%". Null gives "-", which the legend explains as no covered mutant.
std::string score(const json &v) { return v.is_number() ? fmt::format("{:.1f}%", v.get<double>()) : "-"; }

// Returns exactly one td on every path, because the caller adds nothing of its own and a skipped
// cell would shift the rest of the row to the left.
std::string section_cell(const json &config, const std::string &section)
{
    // This test must come before the lookup of the sections: at() on a null value throws.
    if (config.at("summary").is_null())
        return "<td class=\"missing\">no result</td>";
    // A linear search by the unescaped section name; the first match wins. The tooltip gives the
    // counts behind the percentage, for example 8 killed of 10 covered.
    for (const auto &r : config.at("summary").at("sections"))
        if (r.at("section") == section)
            return fmt::format("<td title=\"{} killed of {} covered\">{}</td>", r.at("killed").dump(),
                               r.at("covered").dump(), score(r.at("score_covered")));
    // The section is not listed for this configuration. That differs from a listed section whose
    // score is null, which shows "-".
    return "<td title=\"no mutant: not built in this configuration, or none there\">.</td>";
}

} // namespace

std::string mutation_matrix_page(const json &summary)
{
    const json &configs = summary.at("configurations");
    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // The hash is taken over kStyle, and the style element below holds kStyle with nothing around
    // it. Even a newline added between the tags would change the hashed content, and the browser
    // would then drop the styles.
    out += fmt::format("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src {}; "
                       "base-uri 'none'; form-action 'none'\">\n",
                       csp_hash(kStyle));
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<title>zarncheck mutate: matrix</title>\n";
    out += fmt::format("<style>{}</style>\n</head>\n<body>\n", kStyle);
    out += fmt::format("<h1>zarncheck mutate: a matrix of {} configurations</h1>\n", configs.size());
    // Decides both the notice here and the list at the end of the page, so the two appear together
    // or not at all.
    std::size_t missing = summary.at("missing_jobs").size();
    if (missing)
        out += fmt::format("<p class=\"missing\" id=\"incomplete\">{} jobs brought no result: the figures of the "
                           "configurations marked * cover part of their campaign.</p>\n",
                           missing);

    out += "<table id=\"matrix\"><caption>Score over the covered mutants (killed / (killed + survived)) by "
           "section</caption>\n<tr><th scope=\"col\">section</th>";
    for (const auto &c : configs) {
        // The name is escaped before it is wrapped in the link. Escaping afterwards would turn the
        // anchor tag itself into visible text. The address stands inside quotes and so goes
        // through attribute() instead.
        std::string name = text(c.at("name").get<std::string>());
        if (!c.at("report").is_null())
            name = fmt::format("<a href=\"{}\">{}</a>", attribute(c.at("report").get<std::string>()), name);
        out += fmt::format("<th scope=\"col\">{}{}</th>", name, c.at("missing_shards").empty() ? "" : " *");
    }
    out += "</tr>\n";
    // The rows come from the overall list of sections, not from one configuration, so a section
    // that only some configurations have still gets a row.
    for (const auto &s : summary.at("sections")) {
        std::string section = s.get<std::string>();
        out += fmt::format("<tr><th scope=\"row\">{}</th>", text(section));
        for (const auto &c : configs)
            out += section_cell(c, section);
        out += "</tr>\n";
    }
    // Adds one row of whole-configuration figures, taking the value at key from each
    // configuration's own summary. With is_score the value is shown as a percentage or "-";
    // otherwise the JSON number is printed as it stands.
    auto total = [&](const char *title, const char *key, bool is_score) {
        out += fmt::format("<tr class=\"total\"><th scope=\"row\">{}</th>", title);
        for (const auto &c : configs) {
            if (c.at("summary").is_null())
                out += "<td class=\"missing\">no result</td>";
            else
                out += "<td>" + (is_score ? score(c.at("summary").at(key)) : c.at("summary").at(key).dump()) + "</td>";
        }
        out += "</tr>\n";
    };
    total("all sections", "score_covered", true);
    total("score over valid", "score_valid", true);
    total("mutants", "mutants", false);
    total("survived", "survived", false);
    out += "</table>\n<p id=\"legend\">-: no covered mutant; .: no mutant (the section is not built in that "
           "configuration, or has none); *: shards missing. Each configuration's name links to its own page.</p>\n";

    out += "<table id=\"configurations\"><caption>Configurations</caption>\n<tr><th scope=\"col\">name</th>"
           "<th scope=\"col\">command</th><th scope=\"col\">shards merged</th></tr>\n";
    for (const auto &c : configs) {
        // Converting null to a string would throw, so a configuration without a command gets an
        // empty code element.
        std::string cc = c.at("cc").is_null() ? "" : c.at("cc").get<std::string>();
        // The first figure counts the entries of the shards array and the second is the planned
        // number, so three merged shards out of four read "3 of 4".
        out += fmt::format("<tr><th scope=\"row\">{}</th><td><code>{}</code></td><td>{} of {}</td></tr>\n",
                           text(c.at("name").get<std::string>()), text(cc), c.at("shards").size(),
                           c.at("shard_count").dump());
    }
    out += "</table>\n";

    if (missing) {
        out += "<section id=\"missing\"><h2>Jobs without a result</h2>\n<p>Rerun each alone, then merge "
               "again.</p>\n<ul>\n";
        for (const auto &j : summary.at("missing_jobs")) {
            out += fmt::format("<li>{} shard {}", text(j.at("name").get<std::string>()),
                               text(j.at("shard").get<std::string>()));
            // The command is optional: with null the item ends after the name and shard.
            if (!j.at("command").is_null())
                out += fmt::format(": <code>{}</code>", text(j.at("command").get<std::string>()));
            out += "</li>\n";
        }
        out += "</ul>\n</section>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

} // namespace zarn::html
