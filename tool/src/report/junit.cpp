// JUnit XML: a test suite per configuration, a test case per section.
#include "zarncheck/report/common.hpp"
#include "zarncheck/base/utf8.hpp"
#include "zarncheck/base/words.hpp"

#include <fmt/format.h>

namespace zarn {

namespace {

// Text fit for an XML 1.0 document in UTF-8: markup characters escaped,
// control characters and bytes that are not UTF-8 shown as \xNN (XML cannot
// hold them at all). An attribute value keeps its line breaks and tabs only
// as character references.
std::string xml_escape(const std::string &text, bool attribute = true)
{
    // The scan goes byte by byte, and a branch advances i by what it consumed: one byte for an
    // escape or plain ASCII, len bytes for a decoded character. A branch that left i alone would
    // loop forever.
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '&': out += "&amp;"; ++i; continue;
        case '<': out += "&lt;"; ++i; continue;
        case '>': out += "&gt;"; ++i; continue;
        case '"': out += "&quot;"; ++i; continue;
        case '\'': out += "&apos;"; ++i; continue;
        // A parser turns a raw line break or tab in an attribute value into a space, so there the
        // character reference is written; in element text the raw character survives.
        case '\n': out += attribute ? "&#10;" : "\n"; ++i; continue;
        case '\t': out += attribute ? "&#9;" : "\t"; ++i; continue;
        default: break;
        }
        // Line breaks and tabs were dealt with above, so what is left here is the rest of the C0
        // range and DEL. A carriage return, 0x0d, comes out as the four characters \x0d.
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
        auto decoded = decode_utf8(text, i);
        // One byte is consumed on failure, so decoding tries again at the next byte and valid text
        // after a stray byte is kept. A lone byte 0xff becomes \xff.
        if (!decoded || decoded->first == 0xfffe || decoded->first == 0xffff) { // not XML characters
            out += fmt::format("\\x{:02x}", c);
            ++i;
            continue;
        }
        auto [cp, len] = *decoded;
        if (is_hidden_control(cp))
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
        else
            out.append(text, i, len);
        i += len;
    }
    return out;
}


} // namespace

std::string render_junit(const std::vector<ConfigResult> &results, const ReportOptions &options)
{
    // One row order serves the whole report, so the suites list their shared sections in the same
    // order.
    std::vector<std::string> rows = section_rows(results, options);
    std::string suites;
    std::size_t all_tests = 0, all_failures = 0, all_errors = 0;
    for (const auto &r : results) {
        // The cases are collected apart from suites, because the opening testsuite element carries
        // the counts, which are known only once the last case has been added.
        std::string cases;
        std::size_t tests = 0, failures = 0, errors = 0, skipped = 0;
        std::string cls = xml_escape(r.name);
        // A section's case names the file it stands in, and the line when
        // the report knows it (GitLab shows them).
        auto add_case = [&](const std::string &name, const CaseReport &c, const SectionResult *s = nullptr) {
            // Counts the case and opens its element; the switch below must close it and raise the
            // counter that fits its kind. A pass raises no further counter, so passes are tests
            // less the other three.
            ++tests;
            cases += fmt::format("    <testcase classname=\"{}\" name=\"{}\"", cls, xml_escape(name));
            if (s) {
                cases += " file=\"lib/zarntest.c\"";
                // A line of 0 means that no line is known, and the attribute is then left out.
                if (std::size_t line = source_line_of(*s, options.sources))
                    cases += fmt::format(" line=\"{}\"", line);
            }
            switch (c.kind) {
            case CaseReport::Pass:
                cases += "/>\n";
                return;
            case CaseReport::Skip:
                ++skipped;
                cases += c.details.empty()
                             ? fmt::format(">\n      <skipped message=\"{}\"/>\n    </testcase>\n", xml_escape(c.message))
                             : fmt::format(">\n      <skipped message=\"{}\">{}</skipped>\n    </testcase>\n",
                                           xml_escape(c.message), xml_escape(c.details, false));
                return;
            case CaseReport::Failure:
            case CaseReport::Error: {
                const char *tag = c.kind == CaseReport::Failure ? "failure" : "error";
                // The conditional yields the counter itself, not a copy, so the increment lands in
                // failures or errors.
                ++(c.kind == CaseReport::Failure ? failures : errors);
                cases += fmt::format(">\n      <{} type=\"{}\" message=\"{}\">{}</{}>\n    </testcase>\n", tag,
                                     xml_escape(c.type), xml_escape(c.message), xml_escape(c.details, false), tag);
                return;
            }
            }
        };
        // With a baseline, what fails as it did is known: skipped, with why,
        // so that a CI that reads the cases agrees with the exit status.
        auto known = [&](const std::string &section, CaseReport c) {
            // Takes the case by value and hands back either that or a skip with the same type and
            // details. It must run before add_case, which counts by kind: a known failure then
            // adds to skipped and not to failures.
            if ((c.kind == CaseReport::Failure || c.kind == CaseReport::Error) && options.baseline &&
                options.baseline->group_of(r.name, section) == BaselineComparison::Group::StillFailing)
                c = {CaseReport::Skip, c.type, "still failing, as in the baseline: " + c.message, c.details};
            return c;
        };
        // A section that this configuration has no result for gets no case here, so the tests
        // count can differ from suite to suite.
        for (const auto &name : rows)
            if (const SectionResult *s = r.find(name))
                add_case(name, known(name, case_report(r, *s, options.strict)), s);
        // Failures that no section accounts for get a case of their own, or the suite would look
        // passed. They are looked up in the baseline under the section name "(run)". A timeout has
        // its own type; the other ends, a non-zero exit status included, go under "crash".
        for (const RunInfo *run : unblamed_failures(r))
            add_case("exit", known("(run)", {CaseReport::Error, run->end == RunEnd::TimedOut ? "timeout" : "crash",
                                             run_problem(*run, r), excerpt_text(run->stderr_excerpt)}));
        if (!r.switches_ignored.empty())
            add_case("switches", known("(run)", {CaseReport::Error, "switches ignored", r.switches_ignored, ""}));
        // The message says in how many parts the sections build; the details give the failure and
        // the compiler's words from the build that held them together.
        if (const BuildAttempt *b = failed_whole_build(r))
            add_case("build", known("(run)", {CaseReport::Error, "does not build together", apart_message(r),
                                              b->failure + "\n" + excerpt_text(b->diagnostics)}));
        // Under --strict the deviation list must be exact: a stale entry fails.
        std::string stale;
        for (const auto &s : r.stale_deviations)
            stale += "stale deviation: " + s + "\n";
        if (!stale.empty() && options.strict)
            add_case("deviations", {CaseReport::Failure, "stale deviation",
                                    "listed deviations did not occur (--strict)", stale});
        std::string timestamp =
            options.meta.timestamp.empty() ? "" : fmt::format(" timestamp=\"{}\"", xml_escape(options.meta.timestamp));
        // The time is building plus running, in seconds with three decimals: 1.25 and 0.5 give
        // 1.750.
        suites += fmt::format("  <testsuite name=\"{}\" tests=\"{}\" failures=\"{}\" errors=\"{}\" "
                              "skipped=\"{}\" time=\"{:.3f}\"{}>\n",
                              cls, tests, failures, errors, skipped, r.build_seconds + r.run_seconds, timestamp);
        suites += "    <properties>\n";
        auto property = [&](const char *name, const std::string &value) {
            // An empty value writes no property, so an unused wrapper or an empty section list
            // leaves no trace. The four properties written directly below do not pass through this
            // test.
            if (!value.empty())
                suites += fmt::format("      <property name=\"{}\" value=\"{}\"/>\n", name, xml_escape(value));
        };
        property("zarncheck_version", options.meta.tool_version);
        property("program_sha256", options.meta.program_sha256);
        property("exec_wrapper", join_command(r.setup.exec_wrapper));
        // An unset timeout is written as "none", which tells a run without a limit from a property
        // that was left out.
        property("timeout", r.setup.timeout_seconds ? fmt::format("{:g}", *r.setup.timeout_seconds) : "none");
        property("only", fmt::format("{}", fmt::join(r.setup.only, ",")));
        property("skip", fmt::format("{}", fmt::join(r.setup.skip, ",")));
        suites += fmt::format("      <property name=\"command\" value=\"{}\"/>\n",
                              xml_escape(join_command(r.command)));
        suites += fmt::format("      <property name=\"compiler\" value=\"{}\"/>\n", xml_escape(identity_text(r)));
        suites += fmt::format("      <property name=\"verdict\" value=\"{}\"/>\n", verdict_name(r.verdict));
        suites += fmt::format("      <property name=\"summary\" value=\"{}\"/>\n", xml_escape(summary_text(r)));
        suites += "    </properties>\n";
        suites += cases;
        // Without --strict the stale entries are told but fail nothing. The element follows the
        // cases, where the JUnit schema expects it.
        if (!stale.empty() && !options.strict)
            suites += fmt::format("    <system-out>{}</system-out>\n", xml_escape(stale, false));
        suites += "  </testsuite>\n";
        all_tests += tests, all_failures += failures, all_errors += errors;
    }
    // <testsuites> carries no skipped count: Jenkins' xUnit schema
    // rejects it there (each <testsuite> has its own).
    return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<testsuites name=\"zarncheck\" tests=\"{}\" failures=\"{}\" errors=\"{}\">\n{}"
                       "</testsuites>\n",
                       all_tests, all_failures, all_errors, suites);
}
} // namespace zarn
