// TAP: a test point per configuration and section, with YAML details.
#include "zarncheck/report/common.hpp"
#include "zarncheck/base/text.hpp"
#include "zarncheck/base/utf8.hpp"

#include <fmt/format.h>

#include <vector>

namespace zarn {

namespace {

// A YAML double-quoted scalar that any YAML parser reads back, whatever
// bytes the program printed: what YAML does not allow in a document (C0
// and C1 controls, DEL, U+FEFF, U+FFFE, U+FFFF) is escaped, and bytes that
// are not UTF-8 become U+FFFD.
std::string yaml_string(const std::string &text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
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
        } else if (auto decoded = decode_utf8(text, i)) {
            auto [code, len] = *decoded;
            if (code < 0xa0 || is_hidden_control(code) || code == 0xfeff || code == 0xfffe || code == 0xffff)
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

// A quoted scalar as an item of a YAML sequence: TAP::Parser's YAMLish
// takes "- word: ..." for a mapping even within quotes, so a blank after a
// colon is written as an escape.
std::string yaml_item(const std::string &text)
{
    std::string quoted = yaml_string(text), out;
    for (std::size_t i = 0; i < quoted.size(); ++i)
        out += quoted[i] == ' ' && i > 0 && quoted[i - 1] == ':' ? std::string("\\x20") : std::string(1, quoted[i]);
    return out;
}

// A value in a YAML block at the given indentation: multi-line text as a
// literal block scalar, which every YAML reader of TAP takes (TAP::Parser's
// YAMLish reads no multi-line quoted scalars); text that such a block cannot
// hold as it is (a control character, a blank line, a first line that
// starts with a blank and so would read as indentation, a missing or
// doubled newline at its end) as a quoted scalar.
std::string yaml_value(const std::string &text, std::size_t indent)
{
    std::vector<std::string> lines;
    bool block = text.size() > 1 && text.back() == '\n' && text[0] != ' ';
    for (std::size_t start = 0; block && start < text.size();) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        // Only what the quoted form leaves as it is, apart from its own quotes.
        std::string plain;
        for (char c : line)
            plain += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        bool marker = line.find_first_not_of('.') == std::string::npos || line.find_first_not_of('-') == std::string::npos;
        block = !line.empty() && !marker && yaml_string(line) == "\"" + plain + "\"";
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (!block || lines.size() < 2)
        return yaml_string(text) + "\n";
    std::string out = "|\n", pad(indent + 2, ' ');
    for (const auto &line : lines)
        out += pad + line + "\n";
    return out;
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


} // namespace

std::string render_tap(const std::vector<ConfigResult> &results, const ReportOptions &options)
{
    std::vector<std::string> rows = section_rows(results, options);
    std::string points;
    std::size_t n = 0;
    for (const auto &r : results) {
        std::string config = tap_description(r.name);
        points += fmt::format("# {}: {}\n", config, tap_description(summary_text(r)));
        if (notable_setup(r.setup))
            points += fmt::format("# {}: ran {}\n", config, tap_description(setup_text(r.setup)));
        for (const auto &name : rows) {
            const SectionResult *s = r.find(name);
            if (!s)
                continue;
            CaseReport c = case_report(r, *s, options.strict);
            ++n;
            // With a baseline, a section that fails as it did is a known
            // failure: a TODO, which fails no harness.
            bool still = options.baseline && c.kind != CaseReport::Pass && c.kind != CaseReport::Skip &&
                         options.baseline->group_of(r.name, name) == BaselineComparison::Group::StillFailing;
            if (still)
                c.message = "still failing, as in the baseline: " + c.message;
            bool todo = (s->status == SectionStatus::ExpectedDeviation && !options.strict) || still;
            bool skip = c.kind == CaseReport::Skip && !todo;
            bool ok = c.kind == CaseReport::Pass || skip;
            points += fmt::format("{} {} - {}: {}{}\n", ok ? "ok" : "not ok", n, config, tap_description(name),
                                  todo   ? " # TODO " + tap_description(c.message)
                                  : skip ? " # SKIP " + tap_description(c.message)
                                         : "");
            if (ok || (todo && !still))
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
                points += "  details: " + yaml_value(c.details, 2);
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
        // The run's own failures, which no section is blamed for: known
        // ones with a baseline that has them too.
        std::string run_todo = options.baseline && options.baseline->group_of(r.name, "(run)") ==
                                                       BaselineComparison::Group::StillFailing
                                   ? " # TODO still failing, as in the baseline"
                                   : "";
        for (const RunInfo *run : unblamed_failures(r)) {
            ++n;
            points += fmt::format("not ok {} - {}: exit{}\n  ---\n  message: {}\n  ...\n", n, config, run_todo,
                                  yaml_string(run_problem(*run, r)));
        }
        if (!r.switches_ignored.empty()) {
            ++n;
            points += fmt::format("not ok {} - {}: switches{}\n  ---\n  message: {}\n  ...\n", n, config, run_todo,
                                  yaml_string(r.switches_ignored));
        }
        if (const BuildAttempt *b = failed_whole_build(r)) {
            ++n;
            points += fmt::format("not ok {} - {}: build{}\n  ---\n  message: {}\n  details: {}  ...\n", n, config,
                                  run_todo, yaml_string(apart_message(r)),
                                  yaml_value(b->failure + "\n" + excerpt_text(b->diagnostics), 2));
        }
        if (!r.stale_deviations.empty()) {
            ++n;
            // A plain pass unless --strict: a TODO that passes reads to
            // meson and tappy as an unexpected success, a failure of its own.
            points += fmt::format("{} {} - {}: deviations\n", options.strict ? "not ok" : "ok", n, config);
            points += fmt::format("  ---\n  message: {}\n  stale_deviations:\n",
                                  yaml_string(options.strict ? "listed deviations did not occur (--strict)"
                                                             : "listed deviations did not occur"));
            for (const auto &s : r.stale_deviations)
                points += fmt::format("    - {}\n", yaml_item(s));
            points += "  ...\n";
        }
    }
    // Version 13: nothing here needs 14, which TAP::Parser 3.44 (prove, as
    // most distributions ship it) rejects.
    std::string meta = meta_text(options.meta);
    return fmt::format("TAP version 13\n1..{}\n{}{}", n, meta.empty() ? "" : "# " + tap_description(meta) + "\n",
                       points);
}
} // namespace zarn
