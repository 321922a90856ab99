/*
 * Turns a list of configuration results into one report, as text, TAP, JUnit XML, JSON or HTML,
 * and derives the process exit status from the same list. render_report picks a renderer, which
 * builds the whole report in a string and returns it; nothing is kept between calls except a
 * constant table of signal names. Wording and pass or fail come from verdict_text and
 * config_fails, while section_rows and section_cell give the text table and JUnit the same rows
 * and states. Each format has its own escaping: visible for text, tap_description and yaml_string
 * for TAP, xml_escape for JUnit, and the JSON library's for JSON. HTML is made from the finished
 * JSON, so a change to the JSON fields reaches that page too.
 */
#include "zarncheck/report.hpp"
#include "zarncheck/html/matrix_page.hpp"
#include "zarncheck/words.hpp"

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
    // Keyed by the platform's macros because some signal numbers differ between systems. The table
    // is built on the first call, and the returned pointers are to string literals, so callers may
    // keep them.
    static const std::map<int, const char *> names = {
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
        {SIGKILL, "SIGKILL"}, {SIGSEGV, "SIGSEGV"}, {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},
        {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"},
    };
    // Uses find rather than operator[], which a const map does not have. A signal outside the
    // table gives a null pointer, and the caller must test for it.
    auto it = names.find(sig);
    return it == names.end() ? nullptr : it->second;
}

// Gives "signal 11 (SIGSEGV)" where 11 is SIGSEGV, and just "signal 40" for a number signal_abbrev
// does not know.
std::string signal_text(int sig)
{
    const char *name = signal_abbrev(sig);
    return name ? fmt::format("signal {} ({})", sig, name) : fmt::format("signal {}", sig);
}

// Only a count of exactly 1 takes the singular, so 0 reads "0 sections". The verb is not covered:
// callers that need "differs" or "differ" choose it from the same count.
std::string plural(std::size_t n, const char *one, const char *many)
{
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Counts the diffs that no listed deviation explains. Expected ones are left out so that the
// number in a verdict is the number of sections that need attention.
std::size_t failing_diffs(const ConfigResult &r)
{
    return std::count_if(r.diffs.begin(), r.diffs.end(),
                         [](const SectionDiff &d) { return !d.expected_deviation; });
}

// The pass or fail rule behind the exit status, the TAP result and the JSON "failed" field.
// render_junit does not call it but applies the same --strict rules case by case, so a change here
// needs a matching one there.
bool config_fails(const ConfigResult &r, bool strict)
{
    switch (r.verdict) {
    // A match can still fail under --strict: a listed deviation that did not occur means the list
    // is out of date.
    case Verdict::Match: return strict && !r.stale_deviations.empty();
    case Verdict::ExpectedDeviation: return strict;
    // Differs, BuildFailed, Crashed and TimedOut fail with or without --strict. A new Verdict
    // value would also land here and count as a failure until it gets a case of its own.
    default: return true;
    }
}

// What happened to the run, in words, without the configuration's name.
std::string verdict_text(const ConfigResult &r)
{
    std::string text;
    switch (r.verdict) {
    case Verdict::Match: text = "match"; break;
    case Verdict::ExpectedDeviation:
        // Counts all diffs, not failing_diffs, which leaves out the expected ones and would
        // therefore not count the sections this text is about.
        text = fmt::format("match but for expected deviations in {}",
                           plural(r.diffs.size(), "section", "sections"));
        break;
    case Verdict::Differs: {
        std::size_t n = failing_diffs(r);
        text = fmt::format("{} {}", plural(n, "section", "sections"), n == 1 ? "differs" : "differ");
        break;
    }
    case Verdict::BuildFailed:
        // Returns at once, because the additions below describe a run and a failed build has none.
        return fmt::format("build failed (exit status {})", r.build_status);
    case Verdict::Crashed:
        // A signal of 0 means the program ended by itself, so the exit status is reported instead.
        text = r.signal ? fmt::format("crashed with {}", signal_text(r.signal))
                        : fmt::format("exited with status {}", r.exit_code);
        if (r.stop_section)
            text += fmt::format(" in section {}", *r.stop_section);
        break;
    case Verdict::TimedOut:
        text = "timed out";
        if (r.stop_section)
            text += fmt::format(" in section {}", *r.stop_section);
        break;
    }
    // Differences found before the program stopped are added to the reason for stopping. With
    // SIGSEGV as signal 11, stop section "io" and two unexpected diffs, the text is "crashed with
    // signal 11 (SIGSEGV) in section io, 2 sections differ before".
    if (r.verdict == Verdict::Crashed || r.verdict == Verdict::TimedOut) {
        std::size_t n = failing_diffs(r);
        if (n)
            text += fmt::format(", {} {} before", plural(n, "section", "sections"),
                                n == 1 ? "differs" : "differ");
    }
    // Appended to whatever the verdict said, since a cut can accompany different verdicts. A limit
    // of 0 is taken as unknown, and the number is then left out.
    if (r.output_truncated) {
        text += r.output_limit ? fmt::format("; output cut at {} bytes", r.output_limit)
                               : std::string("; output cut");
        // The crash and timeout cases have already named the stop section, so it is added here
        // only for the other verdicts; otherwise it would appear twice.
        if (r.stop_section && r.verdict != Verdict::Crashed && r.verdict != Verdict::TimedOut)
            text += fmt::format(" in section {}", *r.stop_section);
    }
    return text;
}

// Program output may hold any bytes: control characters are shown as \xNN
// so that they can neither move a terminal's cursor nor disappear.
std::string visible(const std::string &text)
{
    std::string out;
    // The unsigned type matters: where plain char is signed, bytes from 0x80 up would be negative,
    // pass the test for c < 0x20 and be escaped, which would break up UTF-8 text.
    for (unsigned char c : text) {
        // A tab is kept, but a newline becomes \x0a. Text of several lines must therefore go
        // through split_text first, with visible applied to each line.
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            out += fmt::format("\\x{:02x}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// The length of the well-formed UTF-8 sequence that starts at s[i] (no
// overlong forms, surrogates or code points beyond U+10FFFF), or 0.
std::size_t utf8_length(const unsigned char *s, std::size_t i, std::size_t n)
{
    unsigned char c = s[i];
    // The length follows from the lead byte. 0xc0 and 0xc1 could only start overlong forms and
    // 0xf5 and above would exceed U+10FFFF, so they get 0, as do ASCII and continuation bytes.
    // Callers deal with ASCII before calling.
    std::size_t len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    // The length check comes before the loop reads on, so a sequence cut off at the end of the
    // text gives 0 instead of a read past it.
    bool ok = len && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k)
        ok = (s[i + k] & 0xc0) == 0x80;
    // The second byte decides the three-byte exceptions: after 0xe0 a value below 0xa0 encodes
    // something under U+0800, which is overlong, and after 0xed a value from 0xa0 up is a
    // surrogate, starting at U+D800.
    if (ok && len == 3)
        ok = !(c == 0xe0 && s[i + 1] < 0xa0) && !(c == 0xed && s[i + 1] >= 0xa0);
    // Likewise for four bytes: after 0xf0 a value below 0x90 stays under U+10000 and is overlong,
    // and after 0xf4 a value from 0x90 up passes U+10FFFF.
    if (ok && len == 4)
        ok = !(c == 0xf0 && s[i + 1] < 0x90) && !(c == 0xf4 && s[i + 1] >= 0x90);
    return ok ? len : 0;
}

// The code point of a well-formed sequence of len bytes.
char32_t code_point(const unsigned char *s, std::size_t len)
{
    // The mask strips the length bits of the lead byte, then each further byte adds six bits. For
    // e2 82 ac: 0x2, then 0x82, then 0x20ac. The length must come from utf8_length, as nothing is
    // checked here.
    char32_t code = len == 2 ? s[0] & 0x1f : len == 3 ? s[0] & 0x0f : s[0] & 0x07;
    for (std::size_t k = 1; k < len; ++k)
        code = (code << 6) | (s[k] & 0x3f);
    return code;
}

// Splits at newlines and drops them. A final newline adds no empty last line, but empty lines in
// between are kept: "a\n\nb\n" gives "a", "" and "b", and empty text gives no lines.
std::vector<std::string> split_text(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        // On the last line without a newline, npos is passed as the count, which substr takes as
        // "to the end".
        lines.push_back(text.substr(start, nl == std::string::npos ? nl : nl - start));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

// The sections a table or a test report lists: the given run order, or the
// sections of the configurations in order of first appearance.
std::vector<std::string> section_rows(const std::vector<ConfigResult> &results,
                                      const ReportOptions &options)
{
    // A given list is used whole, so a section that no configuration ran still gets a row, and
    // section_cell reports it as Absent.
    if (!options.all_sections.empty())
        return options.all_sections;
    // With configurations that ran {x, z} and {x, y, z}, the rows are x, z, y: a section first
    // seen later goes to the end, not to its place in the run.
    std::vector<std::string> rows;
    for (const auto &r : results)
        for (const auto &s : r.sections)
            if (std::find(rows.begin(), rows.end(), s) == rows.end())
                rows.push_back(s);
    return rows;
}

// Absent covers three situations that render_junit tells apart again for its skip messages: not
// built, not in this build, and not reached.
enum class Cell { Match, Differs, Expected, Crash, Timeout, Cut, Absent };

// The state of one section in one configuration.
Cell section_cell(const ConfigResult &r, const std::string &section)
{
    if (r.verdict == Verdict::BuildFailed ||
        std::find(r.sections.begin(), r.sections.end(), section) == r.sections.end())
        return Cell::Absent;
    // Position in the run order decides. With sections a, b, c, d and a crash in c, c is Crash and
    // d is Absent, while a and b go on to the diffs below. The stop section is settled before the
    // diffs are searched, so a partial diff there does not turn a crash into Differs.
    if (r.stop_section) {
        auto held = std::find(r.sections.begin(), r.sections.end(), section);
        auto stop = std::find(r.sections.begin(), r.sections.end(), *r.stop_section);
        if (held == stop)
            return r.verdict == Verdict::TimedOut ? Cell::Timeout
                   : r.verdict == Verdict::Crashed ? Cell::Crash
                                                   : Cell::Cut; // output cut, run stopped by us
        if (held > stop)
            return Cell::Absent;
    }
    // Reached only by sections that ran to their end as far as the stop section tells, so having
    // no diff entry here means the lines matched.
    for (const auto &d : r.diffs)
        if (d.section == section)
            return d.expected_deviation ? Cell::Expected : Cell::Differs;
    return Cell::Match;
}

// ---- text ----

struct Paint {
    // When false, the call operator returns the text unchanged, so callers can paint without
    // testing for colour themselves.
    bool on;
    std::string operator()(const std::string &text, const char *code) const
    {
        return on ? fmt::format("\033[{}m{}\033[0m", code, text) : text;
    }
};
// Parameters of the terminal's colour and bold sequences, placed between "\033[" and "m" by Paint.
constexpr const char *kGreen = "32", *kRed = "31", *kYellow = "33", *kCyan = "36", *kBold = "1";

// Green is kept for a match that passes. Expected deviations are yellow whether or not --strict
// makes them fail, and a match that fails through stale deviations is red.
const char *verdict_colour(const ConfigResult &r, bool strict)
{
    if (!config_fails(r, strict))
        return r.verdict == Verdict::Match ? kGreen : kYellow;
    return r.verdict == Verdict::ExpectedDeviation ? kYellow : kRed;
}

// Appends one configuration's block to out: a headline, then details indented beneath it. Text
// from the program or the compiler goes through visible before any colour is added, because
// visible would turn the escape codes themselves into \x1b.
void text_config(std::string &out, const ConfigResult &r, const ReportOptions &options)
{
    Paint paint{options.color};
    std::string id = r.compiler_id.empty() ? "" : fmt::format(" [{}]", r.compiler_id);
    out += fmt::format("{} ({}){}: {}\n", paint(r.name, kBold), join_command(r.command), id,
                       paint(verdict_text(r), verdict_colour(r, options.strict)));
    if (r.verdict == Verdict::ExpectedDeviation && options.strict)
        out += "  expected deviations count as failures (--strict)\n";
    if (r.verdict == Verdict::BuildFailed) {
        for (const auto &line : split_text(r.build_diagnostics_tail))
            out += fmt::format("  | {}\n", visible(line));
        // The lines below are about a run, so a failed build ends after its diagnostics.
        return;
    }
    if (r.stop_section)
        out += fmt::format("  first line that never came: line {} of {}, \"{}\"\n",
                           r.stop_line_in_section, *r.stop_section, visible(r.stop_expected_line));
    if (r.partial_line)
        out += fmt::format("  last line cut short: \"{}\"\n", visible(*r.partial_line));
    // Programs commonly buffer whole blocks when writing to a pipe, and a buffer not yet flushed
    // is lost when the process is killed. The real stopping point may thus lie later than the
    // output suggests.
    if ((r.verdict == Verdict::Crashed || r.verdict == Verdict::TimedOut) && !r.used_pty)
        out += "  (output went through a pipe: lines printed just before the end may be lost)\n";
    for (const auto &d : r.diffs) {
        if (d.expected_deviation)
            out += fmt::format("  section {}: {}\n", d.section,
                               paint(fmt::format("expected deviation: {}",
                                                 fmt::join(d.deviation_reasons, "; ")),
                                     kYellow));
        else
            out += fmt::format("  section {}:\n", paint(d.section, kRed));
        // The first character of a unified-diff line sets its colour: red for '-', green for '+',
        // cyan for the '@' of a hunk header. Context lines and empty ones stay plain.
        for (const auto &line : d.lines) {
            const char *colour = line.empty()  ? nullptr
                                 : line[0] == '-' ? kRed
                                 : line[0] == '+' ? kGreen
                                 : line[0] == '@' ? kCyan
                                                  : nullptr;
            std::string shown = visible(line);
            out += fmt::format("    {}\n", colour ? paint(shown, colour) : shown);
        }
    }
    for (const auto &stale : r.stale_deviations)
        out += fmt::format("  stale deviation: {}\n", stale);
    if (!r.stale_deviations.empty() && options.strict)
        out += "  stale deviations count as failures (--strict)\n";
    if (!r.stderr_tail.empty()) {
        out += "  standard error:\n";
        for (const auto &line : split_text(r.stderr_tail))
            out += fmt::format("  | {}\n", visible(line));
    }
}

// Words for the table, explained by the legend in text_table. A word longer than 8 characters
// would need a larger minimum column width there.
const char *cell_word(Cell c)
{
    switch (c) {
    case Cell::Match: return "match";
    case Cell::Differs: return "differs";
    case Cell::Expected: return "expected";
    case Cell::Crash: return "crash";
    case Cell::Timeout: return "timeout";
    case Cell::Cut: return "cut";
    case Cell::Absent: return "-";
    }
    return "?";
}

// A null pointer means no colour, which the cell lambda in text_table tests for. The default makes
// crash, timeout, cut and differs red.
const char *cell_colour(Cell c)
{
    switch (c) {
    case Cell::Match: return kGreen;
    case Cell::Expected: return kYellow;
    case Cell::Absent: return nullptr;
    default: return kRed;
    }
}

// The short form of a verdict for the table's last row; verdict_text gives the long one.
const char *result_word(const ConfigResult &r)
{
    switch (r.verdict) {
    case Verdict::Match: return "match";
    case Verdict::ExpectedDeviation: return "expected";
    case Verdict::Differs: return "differs";
    case Verdict::BuildFailed: return "no build";
    case Verdict::Crashed: return "crash";
    case Verdict::TimedOut: return "timeout";
    }
    return "?";
}

void text_table(std::string &out, const std::vector<ConfigResult> &results,
                const ReportOptions &options)
{
    Paint paint{options.color};
    // Row names and column widths are settled before anything is printed, since the first line
    // already needs the final widths.
    std::vector<std::string> rows = section_rows(results, options);
    std::size_t first_width = std::string("section").size();
    for (const auto &s : rows)
        first_width = std::max(first_width, s.size());
    std::vector<std::size_t> widths;
    for (const auto &r : results)
        widths.push_back(std::max<std::size_t>(r.name.size(), 8)); // 8: the longest cell word

    // Padding is done before painting. The colour codes add 9 characters to a word, so a painted
    // "match" would count as 14 and get no padding in a column of 8.
    auto cell = [&](const std::string &word, std::size_t width, const char *colour) {
        std::string padded = fmt::format("  {:<{}}", word, width);
        return colour ? "  " + paint(fmt::format("{:<{}}", word, width), colour) : padded;
    };
    auto finish = [](std::string line) {
        // Removes the padding after the last word. If the line holds only spaces, find_last_not_of
        // gives npos, and npos + 1 wraps to 0, so the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        return line + "\n";
    };

    std::string header = fmt::format("{:<{}}", "section", first_width);
    for (std::size_t i = 0; i < results.size(); ++i)
        header += cell(results[i].name, widths[i], nullptr);
    out += finish(header);
    for (const auto &s : rows) {
        std::string line = fmt::format("{:<{}}", s, first_width);
        for (std::size_t i = 0; i < results.size(); ++i) {
            Cell c = section_cell(results[i], s);
            line += cell(cell_word(c), widths[i], cell_colour(c));
        }
        out += finish(line);
    }
    std::string summary = fmt::format("{:<{}}", "result", first_width);
    for (std::size_t i = 0; i < results.size(); ++i)
        summary += cell(result_word(results[i]), widths[i],
                        verdict_colour(results[i], options.strict));
    out += finish(summary);
    out += "legend: match = same lines; differs = lines differ; expected = only listed deviations; "
           "crash, timeout, cut (output cut) = stopped in this section; - = not built or not reached\n";
}

std::string render_text(const std::vector<ConfigResult> &results, const ReportOptions &options)
{
    std::string out;
    for (const auto &r : results)
        text_config(out, r, options);
    // The table compares configurations side by side, so a single one gets only its own block.
    if (results.size() > 1) {
        out += "\n";
        text_table(out, results, options);
    }
    return out;
}

// ---- TAP ----

// A test line's description: control characters shown as \xNN (a newline
// would start a line of its own), '#' and '\' escaped (an unescaped '#'
// starts a directive such as TODO, which would turn a failure into none).
std::string tap_description(const std::string &name)
{
    std::string out;
    // Escaping runs on the output of visible, so the backslashes visible adds are doubled as well:
    // a newline becomes \x0a and then \\x0a, while "#1" becomes "\#1".
    for (char c : visible(name)) {
        if (c == '#' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// A YAML double-quoted scalar that any YAML parser reads back, whatever
// bytes the program printed: what YAML does not allow in a document (C0
// and C1 controls, DEL, U+FEFF, U+FFFE, U+FFFF) is escaped, and bytes that
// are not UTF-8 become U+FFFD.
std::string yaml_string(const std::string &text)
{
    std::string out = "\"";
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    std::size_t n = text.size();
    // The loop header has no step, because each branch advances i itself by one byte or by a whole
    // UTF-8 sequence.
    for (std::size_t i = 0; i < n;) {
        unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            // A raw line break inside a double-quoted scalar would be folded by the YAML parser,
            // so it is written as an escape and the scalar stays on one line.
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
            // Moves on by one byte only, so a valid character right after a bad byte is still
            // recognised.
            ++i;
        }
    }
    return out + "\"";
}

// Joins the diff lines with a newline after each, including the last. The result is unescaped, so
// callers pass it through yaml_string or xml_escape.
std::string diff_text(const SectionDiff &d)
{
    std::string text;
    for (const auto &line : d.lines)
        text += line + "\n";
    return text;
}

std::string render_tap(const std::vector<ConfigResult> &results, const ReportOptions &options)
{
    // The plan line promises one test per configuration, so the loop must print exactly one result
    // line for each; an empty list gives "1..0".
    std::string out = fmt::format("TAP version 14\n1..{}\n", results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        const ConfigResult &r = results[i];
        bool fails = config_fails(r, options.strict);
        // An expected deviation is a known failure: TODO keeps it visible
        // without failing the run; under --strict it is a plain failure.
        bool todo = r.verdict == Verdict::ExpectedDeviation && !options.strict;
        out += fmt::format("{} {} - {}{}\n", fails || todo ? "not ok" : "ok", i + 1, tap_description(r.name),
                           todo ? " # TODO expected deviations" : "");
        // A plain match needs no details. With stale deviations the YAML block is still written,
        // even under an "ok" line, so that they can be seen without --strict.
        if (r.verdict == Verdict::Match && r.stale_deviations.empty())
            continue;
        // The block belongs to the test line above it: it is indented by two spaces, opens with
        // "---" and must be closed by "...". Values that come from the results go through
        // yaml_string, so they cannot end it early.
        out += "  ---\n";
        out += fmt::format("  verdict: {}\n", yaml_string(verdict_text(r)));
        out += fmt::format("  command: {}\n", yaml_string(join_command(r.command)));
        if (!r.compiler_id.empty())
            out += fmt::format("  compiler: {}\n", yaml_string(r.compiler_id));
        if (r.stop_section)
            out += fmt::format("  stop_section: {}\n", yaml_string(*r.stop_section));
        if (r.verdict == Verdict::BuildFailed)
            out += fmt::format("  diagnostics: {}\n", yaml_string(r.build_diagnostics_tail));
        if (r.partial_line)
            out += fmt::format("  partial_line: {}\n", yaml_string(*r.partial_line));
        if (!r.stderr_tail.empty())
            out += fmt::format("  stderr: {}\n", yaml_string(r.stderr_tail));
        if (!r.diffs.empty()) {
            out += "  sections:\n";
            for (const auto &d : r.diffs) {
                out += fmt::format("    - section: {}\n", yaml_string(d.section));
                if (d.expected_deviation)
                    out += fmt::format("      expected_deviation: {}\n",
                                       yaml_string(fmt::format("{}", fmt::join(d.deviation_reasons, "; "))));
                out += fmt::format("      diff: {}\n", yaml_string(diff_text(d)));
            }
        }
        if (!r.stale_deviations.empty()) {
            out += "  stale_deviations:\n";
            for (const auto &s : r.stale_deviations)
                out += fmt::format("    - {}\n", yaml_string(s));
        }
        out += "  ...\n";
    }
    return out;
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
        // A parser turns raw line breaks and tabs in an attribute into spaces, so they are written
        // as references there. In element content they stay raw and readable.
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
        // These are the bytes ef bf be and ef bf bf. With len at 0 each byte is shown on its own,
        // as \xef\xbf\xbe, because the two continuation bytes are not valid lead bytes either.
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
    // Suites are collected apart from the root element, because its opening tag carries totals
    // known only after the last configuration. Within a suite, cases is kept back for the same
    // reason.
    std::string suites;
    std::size_t all_tests = 0, all_failures = 0, all_errors = 0, all_skipped = 0;
    for (const auto &r : results) {
        std::string cases;
        std::size_t tests = 0, failures = 0, errors = 0, skipped = 0;
        // Already escaped here, so it goes into the test case and suite attributes as it is;
        // escaping it again would turn "&amp;" into "&amp;amp;".
        std::string cls = xml_escape(r.name);
        // Opens the tag and counts the test in one step, so the tests total cannot drift from the
        // cases written. The caller must close the tag, with "/>" or with ">" and a body.
        auto open_case = [&](const std::string &name) {
            ++tests;
            return fmt::format("    <testcase classname=\"{}\" name=\"{}\"", cls, xml_escape(name));
        };
        auto skip = [&](const std::string &name, const std::string &why) {
            ++skipped;
            cases += open_case(name) +
                     fmt::format(">\n      <skipped message=\"{}\"/>\n    </testcase>\n", xml_escape(why));
        };
        // When the build failed, section_cell gives Absent for each row, so this extra case
        // carries the error. With three rows the suite has 4 tests, 1 error and 3 skipped.
        if (r.verdict == Verdict::BuildFailed) {
            ++errors;
            cases += open_case("build") +
                     fmt::format(">\n      <error type=\"build failed\" message=\"{}\">{}</error>\n    "
                                 "</testcase>\n",
                                 xml_escape(verdict_text(r)), xml_escape(r.build_diagnostics_tail, false));
        }
        for (const auto &s : rows) {
            Cell c = section_cell(r, s);
            // Stays null when the section has no diff, which is normal for a match and possible
            // for the section where the run stopped; the cases that use it there test for null.
            const SectionDiff *diff = nullptr;
            for (const auto &d : r.diffs)
                if (d.section == s)
                    diff = &d;
            switch (c) {
            case Cell::Match:
                cases += open_case(s) + "/>\n";
                break;
            case Cell::Absent:
                skip(s, r.verdict == Verdict::BuildFailed ? "not built"
                        : std::find(r.sections.begin(), r.sections.end(), s) == r.sections.end()
                            ? "not in this build"
                            : "not reached");
                break;
            case Cell::Expected:
                if (!options.strict) {
                    // The pointer can be used without a test: section_cell returns Expected only
                    // after finding a diff for this section.
                    skip(s, fmt::format("expected deviation: {}", fmt::join(diff->deviation_reasons, "; ")));
                    break;
                }
                // Under --strict an expected deviation is reported as a failure with its diff, in
                // step with config_fails.
                [[fallthrough]];
            case Cell::Differs:
            case Cell::Cut:
                ++failures;
                cases += open_case(s) +
                         fmt::format(">\n      <failure type=\"{}\" message=\"{}\">{}</failure>\n    "
                                     "</testcase>\n",
                                     c == Cell::Expected ? "expected deviation"
                                     : c == Cell::Cut    ? "output cut"
                                                         : "differs",
                                     xml_escape(c == Cell::Expected ? "differs by an expected deviation (--strict)"
                                                : c == Cell::Cut    ? verdict_text(r)
                                                                    : "section differs"),
                                     diff ? xml_escape(diff_text(*diff), false) : std::string());
                break;
            case Cell::Crash:
            case Cell::Timeout: {
                // Crashes and timeouts count as errors, not failures. The body gathers what helps
                // to find the cause: the diff up to the stop, the unfinished last line and the end
                // of standard error.
                ++errors;
                std::string details = diff ? diff_text(*diff) : std::string();
                if (r.partial_line)
                    details += "last line cut short: " + *r.partial_line + "\n";
                details += r.stderr_tail;
                cases += open_case(s) +
                         fmt::format(">\n      <error type=\"{}\" message=\"{}\">{}</error>\n    "
                                     "</testcase>\n",
                                     c == Cell::Crash ? "crash" : "timeout", xml_escape(verdict_text(r)),
                                     xml_escape(details, false));
                break;
            }
            }
        }
        // A run that failed after its last section (non-zero exit status, or
        // a crash with every line printed) has no section to blame.
        bool blamed = r.verdict == Verdict::BuildFailed || r.stop_section;
        // Without this extra "exit" case, a run whose sections all match but which ends with
        // status 1 would show no error in the suite at all.
        if ((r.verdict == Verdict::Crashed || r.verdict == Verdict::TimedOut) && !blamed) {
            ++errors;
            cases += open_case("exit") +
                     fmt::format(">\n      <error type=\"{}\" message=\"{}\">{}</error>\n    "
                                 "</testcase>\n",
                                 r.verdict == Verdict::Crashed ? "crash" : "timeout",
                                 xml_escape(verdict_text(r)), xml_escape(r.stderr_tail, false));
        }
        // Under --strict the deviation list must be exact: a stale entry fails.
        std::string stale;
        // Collected with and without --strict: it becomes the body of a failed "deviations" case
        // in the first situation and the suite's system-out in the second.
        for (const auto &s : r.stale_deviations)
            stale += "stale deviation: " + s + "\n";
        if (!stale.empty() && options.strict) {
            ++failures;
            cases += open_case("deviations") +
                     fmt::format(">\n      <failure type=\"stale deviation\" message=\"listed deviations "
                                 "did not occur (--strict)\">{}</failure>\n    </testcase>\n",
                                 xml_escape(stale, false));
        }
        // Written only now, when the counters are final. The time is the build and the run
        // together, in seconds with three decimals.
        suites += fmt::format("  <testsuite name=\"{}\" tests=\"{}\" failures=\"{}\" errors=\"{}\" "
                              "skipped=\"{}\" time=\"{:.3f}\">\n",
                              cls, tests, failures, errors, skipped, r.build_seconds + r.run_seconds);
        suites += "    <properties>\n";
        suites += fmt::format("      <property name=\"command\" value=\"{}\"/>\n",
                              xml_escape(join_command(r.command)));
        if (!r.compiler_id.empty())
            suites += fmt::format("      <property name=\"compiler\" value=\"{}\"/>\n", xml_escape(r.compiler_id));
        suites += fmt::format("      <property name=\"verdict\" value=\"{}\"/>\n", verdict_name(r.verdict));
        suites += "    </properties>\n";
        suites += cases;
        // Placed after the test cases, as the usual JUnit layout has properties first, then cases,
        // then system-out.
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

// The JSON report, version 1:
// { "report": "zarncheck", "version": 1, "strict": bool, "exit_status": 0|1,
//   "configurations": [ {
//     "name", "command" [words], "compiler_id", "verdict" (verdict_name:
//     "match", "expected deviation", "differs", "build failed", "crashed",
//     "timed out"), "failed" (bool, as exit_status counts it),
//     "sections" [run order], "diffs" [ { "section", "lines" [unified-diff
//     body], "expected_deviation" (bool), "deviation_reasons" [strings] } ],
//     "stale_deviations" [strings], "build_status", "build_diagnostics_tail",
//     "exit_code", "signal", "stop_section" (string or null),
//     "stop_line_in_section" (number or null), "stop_expected_line" (string
//     or null): the first expected line that never came,
//     "partial_line" (string or null), "output_truncated", "output_limit",
//     "used_pty", "stderr_tail", "build_seconds", "run_seconds" } ] }
// Bytes that are not UTF-8 are replaced by U+FFFD.
std::string render_json(const std::vector<ConfigResult> &results, const ReportOptions &options)
{
    using nlohmann::json;
    json configs = json::array();
    for (const auto &r : results) {
        // Starts as an explicit array so that a configuration without diffs gives [] and not null.
        json diffs = json::array();
        for (const auto &d : r.diffs)
            diffs.push_back({{"section", d.section},
                             {"lines", d.lines},
                             {"expected_deviation", d.expected_deviation},
                             {"deviation_reasons", d.deviation_reasons}});
        // Keeps a missing value apart from an empty string: the first becomes null, the second "".
        auto optional = [](const std::optional<std::string> &v) { return v ? json(*v) : json(nullptr); };
        configs.push_back({
            {"name", r.name},
            {"command", r.command},
            {"compiler_id", r.compiler_id},
            {"verdict", verdict_name(r.verdict)},
            {"failed", config_fails(r, options.strict)},
            {"sections", r.sections},
            {"diffs", diffs},
            {"stale_deviations", r.stale_deviations},
            {"build_status", r.build_status},
            {"build_diagnostics_tail", r.build_diagnostics_tail},
            {"exit_code", r.exit_code},
            {"signal", r.signal},
            {"stop_section", optional(r.stop_section)},
            {"stop_line_in_section", r.stop_section ? nlohmann::json(r.stop_line_in_section) : nlohmann::json()},
            {"stop_expected_line", r.stop_section ? nlohmann::json(r.stop_expected_line) : nlohmann::json()},
            {"partial_line", optional(r.partial_line)},
            {"output_truncated", r.output_truncated},
            {"output_limit", r.output_limit},
            {"used_pty", r.used_pty},
            {"stderr_tail", r.stderr_tail},
            {"build_seconds", r.build_seconds},
            {"run_seconds", r.run_seconds},
        });
    }
    // The object type sorts its keys, so they are printed in alphabetical order, not in the order
    // written here. Readers should look fields up by name.
    json doc = {{"report", "zarncheck"},
                {"version", 1},
                {"strict", options.strict},
                {"exit_status", exit_status(results, options.strict)},
                {"configurations", configs}};
    // With the library's default error handler, dump throws on a string that is not UTF-8, and one
    // stray byte printed by a program would cost the whole report.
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
        // The rows are passed separately because the JSON holds each configuration's own sections
        // but not the full list in options. Going through the dumped text also means that the page
        // receives strings in which bad bytes are already replaced.
        return html::matrix_page(nlohmann::json::parse(render_json(results, options)), section_rows(results, options));
    }
    // Reached only if format holds a value outside the listed ones; the result is then an empty
    // string.
    return {};
}

int exit_status(const std::vector<ConfigResult> &results, bool strict)
{
    // This needs its own test, because any_of is false for an empty list and the result would
    // otherwise be 0. The JSON report stores the same value as "exit_status".
    if (results.empty())
        return 2; // nothing was checked: not a success
    return std::any_of(results.begin(), results.end(),
                       [&](const ConfigResult &r) { return config_fails(r, strict); })
               ? 1
               : 0;
}

} // namespace zarn
