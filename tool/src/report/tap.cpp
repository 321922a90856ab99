// TAP: a test point per configuration and section, with YAML details.
#include "zarncheck/report/common.hpp"
#include "zarncheck/base/text.hpp"
#include "zarncheck/base/utf8.hpp"

#include <fmt/format.h>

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
} // namespace zarn
