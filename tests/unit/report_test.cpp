/*
 * Checks how results of checking compiler configurations are rendered as text, TAP, JUnit XML and
 * JSON, and which exit status they lead to. The fixtures build ConfigResult values by hand, so no
 * compiler runs; only the diffs in differing() come from real code, compare_transcripts on an
 * edited copy of the toy transcript. Each report test passes such results with options() to
 * render_report and compares the returned string, whole or by fragments. The fixtures return fresh
 * values, so a test can edit its copy without touching another test. Wording, spacing and counts
 * are matched literally, so a change in a renderer or in the toy transcript shows up here.
 */
#include "zarncheck/report.hpp"

#include "zarncheck/compare.hpp"

#include "toy_transcript.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zarn {
namespace {

using Lines = std::vector<std::string>;

// Claims all toy sections, whatever the verdict. Fields such as the signal, stop section and diffs
// keep their defaults, so a test must set what its verdict needs: a BuildFailed result reports
// exit status 0 until build_status is changed.
ConfigResult config(const std::string &name, Verdict verdict)
{
    ConfigResult r;
    r.name = name;
    r.command = {"gcc", "-m32", "-O2"};
    r.verdict = verdict;
    r.sections = toy::transcript().names();
    return r;
}

// gcc matches; clang differs in beta and by a listed deviation in delta.
ConfigResult differing()
{
    Expected e = toy::transcript();
    Lines act = e.lines;
    act[4] = "B2";
    act[8] = "D1";
    ConfigResult r = config("clang-O0", Verdict::Differs);
    r.command = {"clang", "-m32", "-O0"};
    r.compiler_id = "clang 14.0.6";
    r.diffs = compare_transcripts(e, act, true).diffs;
    // The diffs come in section order, so index 0 is beta and index 1 is delta. Tests below rely
    // on these positions when they erase, pop or edit an entry.
    r.diffs[1].expected_deviation = true;
    r.diffs[1].deviation_reasons = {"clang prints D1"};
    r.stale_deviations = {"gamma: listed but did not occur"};
    return r;
}

// Stops in the third of four sections, so one result covers sections passed (alpha, beta), the one
// that crashed (gamma) and one not reached (delta). The space inside the -D argument forces the
// shown command to be quoted.
ConfigResult crashed()
{
    ConfigResult r = config("mycc", Verdict::Crashed);
    r.command = {"mycc", "-DNAME=a b"};
    r.signal = 11;
    r.stop_section = "gamma";
    return r;
}

// all_sections supplies the full list of sections, independent of what a single result claims.
// This lets the table keep a beta row even for a configuration that leaves beta out.
ReportOptions options(bool strict = false)
{
    ReportOptions o;
    o.strict = strict;
    o.all_sections = toy::transcript().names();
    return o;
}

std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

TEST(TextReport, VerdictLineSaysWhatHappened)
{
    // Takes the result by value, edits that copy and returns it, so a variation on a fixture can
    // be written inside the table's initializer.
    auto with = [](ConfigResult r, auto edit) {
        edit(r);
        return r;
    };
    // The count in a header leaves out expected deviations: differing() holds two diffs but reads
    // "1 section differs", and clearing the flag on delta turns it into "2 sections differ".
    struct Case {
        ConfigResult result;
        const char *line;
    } cases[] = {
        {config("gcc-O2", Verdict::Match), "gcc-O2 (gcc -m32 -O2): match"},
        {differing(), "clang-O0 (clang -m32 -O0) [clang 14.0.6]: 1 section differs"},
        {with(differing(), [](ConfigResult &r) { r.diffs[1].expected_deviation = false; }),
         "clang-O0 (clang -m32 -O0) [clang 14.0.6]: 2 sections differ"},
        {with(differing(), [](ConfigResult &r) { r.diffs.erase(r.diffs.begin()); r.verdict = Verdict::ExpectedDeviation; }),
         "clang-O0 (clang -m32 -O0) [clang 14.0.6]: match but for expected deviations in 1 section"},
        {with(config("x", Verdict::BuildFailed), [](ConfigResult &r) { r.build_status = 1; }),
         "x (gcc -m32 -O2): build failed (exit status 1)"},
        {crashed(), "mycc (mycc '-DNAME=a b'): crashed with signal 11 (SIGSEGV) in section gamma"},
        {with(config("x", Verdict::Crashed), [](ConfigResult &r) { r.exit_code = 3; }),
         "x (gcc -m32 -O2): exited with status 3"},
        {with(config("x", Verdict::TimedOut), [](ConfigResult &r) { r.stop_section = "beta"; }),
         "x (gcc -m32 -O2): timed out in section beta"},
        {with(config("x", Verdict::TimedOut),
              [](ConfigResult &r) {
                  r.stop_section = "beta";
                  r.output_truncated = true;
                  r.output_limit = 1024;
                  r.diffs = differing().diffs;
                  // Drops delta and keeps beta, so exactly one section is counted beside the
                  // timeout.
                  r.diffs.pop_back();
              }),
         "x (gcc -m32 -O2): timed out in section beta, 1 section differs before; output cut at 1024 bytes"},
        {with(config("x", Verdict::Differs),
              [](ConfigResult &r) {
                  r.stop_section = "gamma";
                  // No output_limit is set here, and the cut is reported by its section; the
                  // timeout case above already names its section and so gives the byte limit
                  // instead.
                  r.output_truncated = true;
                  r.diffs = {{"beta", {"+x"}}};
              }),
         "x (gcc -m32 -O2): 1 section differs; output cut in section gamma"},
    };
    // Only the header is compared, because results with diffs go on to print them on further
    // lines.
    for (const auto &c : cases)
        EXPECT_EQ(first_line(render_report({c.result}, Format::Text, options())), c.line);
}

// Compares the complete text, so indentation and order count: sections with their diffs first,
// stale deviations last. The expected deviation still prints its diff, with the reason on the
// section line.
TEST(TextReport, ShowsEachDifferingSectionWithItsDiff)
{
    EXPECT_EQ(render_report({differing()}, Format::Text, options()),
              "clang-O0 (clang -m32 -O0) [clang 14.0.6]: 1 section differs\n"
              "  section beta:\n"
              "    @@ -4,3 +4,3 @@\n"
              "     b1\n"
              "    -b2\n"
              "    +B2\n"
              "     b3\n"
              "  section delta: expected deviation: clang prints D1\n"
              "    @@ -9,3 +9,3 @@\n"
              "    -d1\n"
              "    +D1\n"
              "     d2\n"
              "     d3\n"
              "  stale deviation: gamma: listed but did not occur\n");
}

TEST(TextReport, ShowsDiagnosticsCutLinesAndStandardErrorSafely)
{
    ConfigResult build = config("x", Verdict::BuildFailed);
    build.build_diagnostics_tail = "zarntest.c:3: error: bad\n1 error\n";
    EXPECT_EQ(render_report({build}, Format::Text, options()),
              "x (gcc -m32 -O2): build failed (exit status 0)\n"
              "  | zarntest.c:3: error: bad\n"
              "  | 1 error\n");

    // Program output may hold terminal control bytes. The escape byte must come out as the four
    // characters \x1b and the carriage return as \x0d, or printing the report could clear the
    // screen or overwrite a line. Colour is off here, so the final check can demand that no raw
    // escape byte appears at all.
    ConfigResult crash = crashed();
    crash.partial_line = "g\x1b[2J";
    crash.stderr_tail = "bad\rthing\n";
    crash.used_pty = false;
    std::string text = render_report({crash}, Format::Text, options());
    EXPECT_NE(text.find("  last line cut short: \"g\\x1b[2J\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  | bad\\x0dthing\n"), std::string::npos) << text;
    EXPECT_NE(text.find("through a pipe"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(TextReport, ColourOnlyWhenAsked)
{
    std::vector<ConfigResult> results = {config("gcc", Verdict::Match), differing()};
    ReportOptions o = options();
    EXPECT_EQ(render_report(results, Format::Text, o).find('\x1b'), std::string::npos);
    o.color = true;
    // The colour codes wrap each removed or added line separately and reset at its end, red (31)
    // for removed and green (32) for added.
    std::string coloured = render_report(results, Format::Text, o);
    EXPECT_NE(coloured.find("\x1b[31m-b2\x1b[0m"), std::string::npos);
    EXPECT_NE(coloured.find("\x1b[32m+B2\x1b[0m"), std::string::npos);
}

TEST(TextReport, SeveralConfigurationsEndWithAnAlignedTable)
{
    ConfigResult build = config("no-build", Verdict::BuildFailed);
    ConfigResult skipped = config("gcc-O2", Verdict::Match);
    // Leaves out beta, which must give "-" in that row rather than a match.
    skipped.sections = {"alpha", "gamma", "delta"};
    ConfigResult flood = config("flood", Verdict::Differs); // stopped by us at the output cap
    flood.output_truncated = true;
    flood.stop_section = "delta";
    flood.diffs = {{"gamma", {"+x"}}};
    std::string text = render_report({skipped, differing(), crashed(), build, flood}, Format::Text, options());
    // Section lines in the body are indented, so a newline directly followed by "section" finds
    // the table. If there were no table, npos + 1 wraps to 0 and the whole text is compared, which
    // fails and shows it.
    std::string table = text.substr(text.find("\nsection") + 1);
    // Configuration columns are eight characters wide plus two spaces, enough for "clang-O0" and
    // "expected", even under a short name such as mycc; the last column has no trailing spaces. In
    // the flood column the difference in gamma decides the result row, although delta is marked as
    // cut.
    EXPECT_EQ(table,
              "section  gcc-O2    clang-O0  mycc      no-build  flood\n"
              "alpha    match     match     match     -         match\n"
              "beta     -         differs   match     -         match\n"
              "gamma    match     match     crash     -         differs\n"
              "delta    match     expected  -         -         cut\n"
              "result   match     differs   crash     no build  differs\n"
              "legend: match = same lines; differs = lines differ; expected = only listed "
              "deviations; crash, timeout, cut (output cut) = stopped in this section; - = not built or not reached\n");
    // A single configuration gets no table.
    EXPECT_EQ(render_report({differing()}, Format::Text, options()).find("\nsection "),
              std::string::npos);
}

TEST(TapReport, OneTestPointPerConfigurationWithDiagnostics)
{
    ConfigResult expected_only = differing();
    expected_only.name = "clang-O1";
    expected_only.diffs.erase(expected_only.diffs.begin());
    expected_only.verdict = Verdict::ExpectedDeviation;
    std::vector<ConfigResult> results = {config("gcc", Verdict::Match), differing(), expected_only, crashed()};

    std::string tap = render_report(results, Format::Tap, options());
    // rfind with position 0 can match only at the start, so this tests for a prefix. The plan 1..4
    // must agree with the four results passed in.
    EXPECT_EQ(tap.rfind("TAP version 14\n1..4\nok 1 - gcc\nnot ok 2 - clang-O0\n  ---\n", 0), 0u) << tap;
    EXPECT_NE(tap.find("      diff: \"@@ -4,3 +4,3 @@\\n b1\\n-b2\\n+B2\\n b3\\n\"\n"), std::string::npos) << tap;
    EXPECT_NE(tap.find("not ok 3 - clang-O1 # TODO expected deviations\n"), std::string::npos);
    EXPECT_NE(tap.find("not ok 4 - mycc\n  ---\n  verdict: \"crashed with signal 11 (SIGSEGV) in section gamma\"\n"),
              std::string::npos) << tap;

    std::string strict = render_report(results, Format::Tap, options(true));
    EXPECT_NE(strict.find("not ok 3 - clang-O1\n"), std::string::npos);
}

TEST(JunitReport, OneTestCasePerSectionWithFailuresErrorsAndSkips)
{
    ConfigResult build = config("no-build", Verdict::BuildFailed);
    build.build_diagnostics_tail = "error: <bad> & \"worse\"\n";
    std::string xml = render_report({differing(), crashed(), build}, Format::Junit, options());

    // The 13 cases are four sections for each of the three configurations plus one for the failed
    // build. The failure is beta in clang-O0; the errors are the crash and the build; the six
    // skips are the expected deviation in delta, the unreached delta of mycc and the four sections
    // of no-build.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"zarncheck\" tests=\"13\" "
                        "failures=\"1\" errors=\"2\" skipped=\"6\">\n", 0), 0u) << xml;
    EXPECT_NE(xml.find("<testsuite name=\"clang-O0\" tests=\"4\" failures=\"1\" errors=\"0\" skipped=\"1\""),
              std::string::npos) << xml;
    EXPECT_NE(xml.find("    <testcase classname=\"clang-O0\" name=\"alpha\"/>\n"), std::string::npos);
    EXPECT_NE(xml.find("<failure type=\"differs\" message=\"section differs\">@@ -4,3 +4,3 @@\n b1\n-b2\n"),
              std::string::npos) << xml;
    EXPECT_NE(xml.find("<skipped message=\"expected deviation: clang prints D1\"/>"), std::string::npos);
    EXPECT_NE(xml.find("name=\"gamma\">\n      <error type=\"crash\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("name=\"delta\">\n      <skipped message=\"not reached\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<property name=\"command\" value=\"mycc &apos;-DNAME=a b&apos;\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find(">error: &lt;bad&gt; &amp; &quot;worse&quot;\n</error>"), std::string::npos) << xml;

    // Under --strict the expected deviation and the stale one fail too.
    std::string strict = render_report({differing()}, Format::Junit, options(true));
    // Strict mode adds a fifth case, "deviations", for the stale entry. It fails along with beta
    // and delta, giving three failures.
    EXPECT_NE(strict.find("tests=\"5\" failures=\"3\""), std::string::npos) << strict;
    EXPECT_NE(strict.find("name=\"deviations\">\n      <failure type=\"stale deviation\""), std::string::npos);
}

TEST(JunitReport, BytesThatXmlCannotHoldAreShownEscaped)
{
    ConfigResult r = differing();
    // Valid UTF-8 passes through unchanged. The lone \xe9 is not valid UTF-8, \x01 is not allowed
    // in XML 1.0, and the last three bytes encode a surrogate, which UTF-8 forbids; each such byte
    // is written as a visible \x escape.
    r.diffs[0].lines = {"-caf\xc3\xa9", "+caf\xe9\x01", "+\xed\xa0\x80"}; // UTF-8, Latin-1 and a control, a surrogate
    r.diffs[1].expected_deviation = false;
    std::string xml = render_report({r}, Format::Junit, options());
    EXPECT_NE(xml.find("-caf\xc3\xa9\n+caf\\xe9\\x01\n+\\xed\\xa0\\x80\n"), std::string::npos) << xml;
}

TEST(JsonReport, HoldsEveryFieldAndSurvivesAnyBytes)
{
    ConfigResult crash = crashed();
    crash.partial_line = "g\xff";
    // parse throws on malformed input, so getting past this line already shows that the stray \xff
    // did not break the document.
    nlohmann::json doc = nlohmann::json::parse(render_report({differing(), crash}, Format::Json, options()));
    EXPECT_EQ(doc["report"], "zarncheck");
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["exit_status"], 1);
    const auto &clang = doc["configurations"][0];
    EXPECT_EQ(clang["verdict"], "differs");
    EXPECT_EQ(clang["command"], (Lines{"clang", "-m32", "-O0"}));
    EXPECT_EQ(clang["diffs"][0]["section"], "beta");
    // Index 2 because the hunk header and the context line b1 come first.
    EXPECT_EQ(clang["diffs"][0]["lines"][2], "-b2");
    EXPECT_EQ(clang["diffs"][1]["expected_deviation"], true);
    EXPECT_EQ(clang["diffs"][1]["deviation_reasons"], Lines{"clang prints D1"});
    EXPECT_EQ(clang["stale_deviations"].size(), 1u);
    // A stop section that was not set is written as null, so readers can tell it from a section
    // name.
    EXPECT_TRUE(clang["stop_section"].is_null());
    const auto &mycc = doc["configurations"][1];
    EXPECT_EQ(mycc["verdict"], "crashed");
    EXPECT_EQ(mycc["signal"], 11);
    EXPECT_EQ(mycc["stop_section"], "gamma");
    EXPECT_EQ(mycc["partial_line"], "g\xef\xbf\xbd"); // the stray byte became U+FFFD
    // Checks presence only, so that these keys stay in the output even when the result left them
    // at their defaults.
    for (const char *key : {"name", "compiler_id", "failed", "sections", "build_status", "build_diagnostics_tail",
                            "exit_code", "output_truncated", "output_limit", "used_pty", "stderr_tail",
                            "build_seconds", "run_seconds"})
        EXPECT_TRUE(mycc.contains(key)) << key;
}

// Status 0 means success and 1 a failure, while 2 is kept for an empty list, so a run that checked
// nothing cannot pass. Strict mode also turns expected and stale deviations into 1, the latter
// even though the verdict is Match.
TEST(ExitStatus, FailsOnAnythingButMatchesAndExpectedDeviations)
{
    ConfigResult match = config("a", Verdict::Match);
    ConfigResult expected = config("b", Verdict::ExpectedDeviation);
    ConfigResult stale = config("c", Verdict::Match);
    stale.stale_deviations = {"s: listed but did not occur"};
    struct Case {
        std::vector<ConfigResult> results;
        int normal, strict;
    } cases[] = {
        {{match}, 0, 0},
        {{match, expected}, 0, 1},
        {{stale}, 0, 1},
        {{match, config("d", Verdict::Differs)}, 1, 1},
        {{config("e", Verdict::BuildFailed)}, 1, 1},
        {{config("f", Verdict::Crashed)}, 1, 1},
        {{config("g", Verdict::TimedOut), match}, 1, 1},
        {{}, 2, 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(exit_status(c.results, false), c.normal) << c.results.size();
        EXPECT_EQ(exit_status(c.results, true), c.strict) << c.results.size();
    }
}

} // namespace
} // namespace zarn
