/*
 * Checks what the text, TAP, JUnit, Markdown, JSON and HTML reports say of a check's results, and
 * the exit status drawn from them. No compiler runs: result_of compares invented output with the
 * transcript of a toy program of four sections and eleven lines and records it as a run, and small
 * builders vary that into a match, a difference, a crash or a partial build. The verdict is stored
 * in the result, so a test that edits a result in a way that bears on the verdict must call
 * overall_verdict again before rendering. The builders return results by value, so the edits of
 * one test do not reach another.
 */
#include "zarncheck/report/report.hpp"
#include "zarncheck/report/common.hpp"

#include "zarncheck/check/check.hpp"
#include "zarncheck/check/compare.hpp"
#include "zarncheck/check/source_map.hpp"

#include "toy_transcript.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace zarn {
namespace {

using Lines = std::vector<std::string>;

// A configuration of the toy program whose run printed actual (all of it,
// or until it stopped as end says); sections outside built did not build,
// those outside asked were left out.
ConfigResult result_of(const std::string &name, const Lines &actual, RunEnd end = RunEnd::Exited,
                       Lines built = toy::transcript().names(), Lines asked = toy::transcript().names())
{
    Expected e = toy::transcript();
    ConfigResult r = blank_result({name, {"gcc", "-m32", "-O2"}}, e, asked);
    r.compiler_version_line = "gcc 12.2.0";
    r.compiler_id = "gcc 12.2.0";
    // A section that was not asked for keeps its LeftOut status even when it is not in built
    // either: being left out outranks not building.
    for (auto &s : r.sections)
        if (s.status != SectionStatus::LeftOut && std::find(built.begin(), built.end(), s.section) == built.end()) {
            s.status = SectionStatus::NotBuilt;
            s.diagnostics = {{"zarntest.c, line 7: no " + s.section}, 2};
        }
    // When nothing was built there is no run to record. The list of runs stays empty, which the
    // "build failed" cases and the JSON test rely on.
    if (!built.empty()) {
        RunInfo run;
        run.sections = built;
        run.end = end;
        // The signal and the output limit are set just for the end they belong to and are 0
        // otherwise. Signal 11 is the one the reports name SIGSEGV.
        run.signal = end == RunEnd::Signaled ? 11 : 0;
        run.output_limit = end == RunEnd::OutputCut ? 1024 : 0;
        // A program can print only the sections that were built into it, so the output is compared
        // with those alone. With alpha and delta built, a1 to a3 and d1 to d3 are a full match,
        // and the lines of beta and gamma are not missed.
        Expected part = restrict_to(e, built);
        // The last argument is false for a run that was stopped. The lines after the stop then
        // count as not reached instead of as differences.
        record_run(r, run, compare_transcripts(part, actual, end == RunEnd::Exited));
    }
    // This comes last because the verdict depends on the section statuses and on the run, both
    // filled in above.
    r.verdict = overall_verdict(r);
    return r;
}

Lines lines_but(std::function<void(Lines &)> edit)
{
    Lines l = toy::transcript().lines;
    edit(l);
    return l;
}

// Only the name varies. The command stays gcc -m32 -O2, so passing that very text as the name
// gives a configuration whose name is its command.
ConfigResult match(const std::string &name = "gcc-O2") { return result_of(name, toy::transcript().lines); }

// clang differs in beta and by a listed deviation in delta.
ConfigResult differing()
{
    ConfigResult r = result_of("clang-O0", lines_but([](Lines &l) { l[4] = "B2", l[8] = "D1"; }));
    r.command = {"clang", "-m32", "-O0"};
    r.compiler_id = r.compiler_version_line = "clang 14.0.6";
    SectionResult *delta = r.find("delta");
    // The comparison knows of no listed deviations here, so delta is turned into an expected one
    // by hand: the status, the flag in its diff and the reason have to agree.
    delta->status = SectionStatus::ExpectedDeviation;
    delta->diff.expected_deviation = true;
    delta->diff.deviation_reasons = {"clang prints D1"};
    // Gamma matches in this run, so a deviation listed for it is stale. That is reported, but
    // fails the configuration only under strict.
    r.stale_deviations = {"gamma: listed but did not occur"};
    // result_of took its verdict before delta was changed and the stale entry added, so it has to
    // be taken again.
    r.verdict = overall_verdict(r);
    return r;
}

// Crashed in gamma after its first line.
ConfigResult crashed()
{
    ConfigResult r = result_of("mycc", {"a1", "a2", "a3", "b1", "b2", "b3", "g1"}, RunEnd::Signaled);
    // The space inside the second argument makes the reports quote it when they print the command,
    // as '-DNAME=a b'.
    r.command = {"mycc", "-DNAME=a b"};
    // The compiler is not identified though it printed a version line. The text report still shows
    // that line, and the JSON has version_line but no id.
    r.compiler_id.clear();
    r.compiler_version_line = "mycc 0.9";
    return r;
}

// beta and gamma do not build; what built matches.
ConfigResult partly_built()
{
    // Beta and gamma are asked for but not in the built list, so they get the NotBuilt status and
    // a diagnostic each from result_of.
    return result_of("young", {"a1", "a2", "a3", "d1", "d2", "d3"}, RunEnd::Exited, {"alpha", "delta"});
}

// Colour, source map and metadata are left at their defaults; a test that wants one sets it on the
// copy it gets.
ReportOptions options(bool strict = false)
{
    ReportOptions o;
    o.strict = strict;
    o.all_sections = toy::transcript().names();
    return o;
}

// Without a newline find gives npos, and substr then returns the whole text.
std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

// Looks at the first line of each report alone; the sections and diffs below it have tests of
// their own.
TEST(TextReport, VerdictLineSumsUpEverySection)
{
    // Changes a finished result and takes its verdict anew, since edits to the exit code or the
    // list of builds come after result_of has settled it.
    auto with = [](ConfigResult r, auto edit) {
        edit(r);
        r.verdict = overall_verdict(r);
        return r;
    };
    // The section a run stopped in is named in the stop and not counted again. For crashed() the
    // line says 2 match and 1 not reached, and gamma is the fourth. The wording follows the count,
    // too: "1 differs" but "2 differ".
    struct Case {
        ConfigResult result;
        const char *line;
    } cases[] = {
        {match(), "gcc-O2 (gcc -m32 -O2) [gcc 12.2.0]: match"},
        {differing(), "clang-O0 (clang -m32 -O0) [clang 14.0.6]: 2 match, 1 differs, 1 expected deviation"},
        {result_of("x", lines_but([](Lines &l) { l[0] = "A1", l[4] = "B2"; })),
         "x (gcc -m32 -O2) [gcc 12.2.0]: 2 match, 2 differ"},
        {partly_built(), "young (gcc -m32 -O2) [gcc 12.2.0]: 2 of 4 sections build: 2 match; beta and gamma do not build"},
        {result_of("x", {"a1", "a2", "a3", "D1", "d2", "d3"}, RunEnd::Exited, {"alpha", "delta"}),
         "x (gcc -m32 -O2) [gcc 12.2.0]: 2 of 4 sections build: 1 match, 1 differs; beta and gamma do not build"},
        {with(result_of("x", {}, RunEnd::Exited, {}),
              [](ConfigResult &r) {
                  // A recorded build attempt supplies the reason in the parentheses. The next case
                  // has the same sections but no attempt on record, and so falls back to "no
                  // section builds".
                  BuildAttempt b;
                  b.failure = "exit status 1";
                  r.builds = {b};
              }),
         "x (gcc -m32 -O2) [gcc 12.2.0]: build failed (exit status 1)"},
        {result_of("x", {}, RunEnd::Exited, {}), "x (gcc -m32 -O2) [gcc 12.2.0]: build failed: no section builds"},
        {crashed(), "mycc (mycc '-DNAME=a b') [mycc 0.9]: crashed with signal 11 (SIGSEGV) in section gamma; "
                    "2 match, 1 not reached"},
        {with(match(), [](ConfigResult &r) { r.runs[0].exit_code = 3; }),
         "gcc-O2 (gcc -m32 -O2) [gcc 12.2.0]: exited with status 3; 4 match"},
        {result_of("x", {"a1", "a2", "a3", "b1", "B2"}, RunEnd::TimedOut),
         "x (gcc -m32 -O2) [gcc 12.2.0]: timed out in section beta; 1 match, 2 not reached"},
        {result_of("x", {"a1", "a2", "a3", "x", "x"}, RunEnd::OutputCut),
         "x (gcc -m32 -O2) [gcc 12.2.0]: output cut at 1024 bytes between alpha and beta; 1 match, 2 not reached"},
        {result_of("x", {"a1", "a2", "a3", "d1", "d2", "d3"}, RunEnd::Exited, {"alpha", "delta"}, {"alpha", "delta"}),
         "x (gcc -m32 -O2) [gcc 12.2.0]: match; 2 sections left out"},
        // A name that is its command is said once; an unknown compiler is said to be one.
        {with(match("gcc -m32 -O2"), [](ConfigResult &r) { r.compiler_version_line.clear(); }),
         "gcc -m32 -O2 [unknown compiler]: match"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(first_line(render_report({c.result}, Format::Text, options())), c.line);
}

TEST(TextReport, ShowsEachDifferingSectionWithItsDiff)
{
    EXPECT_EQ(render_report({differing()}, Format::Text, options()),
              "clang-O0 (clang -m32 -O0) [clang 14.0.6]: 2 match, 1 differs, 1 expected deviation\n"
              "  section beta:\n"
              "    @@ -4,3 +4,3 @@ line 1 of beta\n"
              "     b1\n"
              "    -b2\n"
              "    +B2\n"
              "     b3\n"
              "  section delta: expected deviation: clang prints D1\n"
              "    @@ -9,3 +9,3 @@ line 1 of delta\n"
              "    -d1\n"
              "    +D1\n"
              "     d2\n"
              "     d3\n"
              "  stale deviation: gamma: listed but did not occur\n"
              "summary: the configuration fails\n");
}

TEST(TextReport, RunsOfSeveralPartsSayWhichOneEndedBadly)
{
    // Builds the result by hand because result_of records one run at most, and this needs two.
    Expected e = toy::transcript();
    ConfigResult r = blank_result({"cc", {"cc"}}, e, e.names());
    // Each part is held against its own share of the transcript and matches it in full, so the
    // exit status 3 is all that is wrong. Calling record_run once per part adds both runs to the
    // same result, and the summary must place each bad end after the last section of its part.
    for (const Lines &part : {Lines{"alpha", "beta"}, Lines{"gamma", "delta"}}) {
        RunInfo run;
        run.sections = part;
        run.exit_code = 3;
        Expected held = restrict_to(e, part);
        record_run(r, run, compare_transcripts(held, held.lines, true));
    }
    // Neither run says that the parts would not build together; this flag stands for that, and the
    // summary's closing clause tells it.
    r.built_apart = true;
    r.verdict = overall_verdict(r);
    EXPECT_EQ(summary_text(r), "exited with status 3 after the last line of beta; exited with status 3 after the "
                               "last line of delta; 4 match; they build in 2 parts, but not together");
}

TEST(TextReport, ChangedLinesShowTabsAndTrailingSpaces)
{
    // Lines that differ only in white space a terminal does not show.
    ConfigResult r = result_of("cc", lines_but([](Lines &l) { l[4] = "b2 ", l[5] = "b\t3"; }));
    std::string text = render_report({r}, Format::Text, options());
    // Neighbouring changes are shown as a block, removed lines before added ones. The last line
    // reads as the escape \x09 for the tab followed by the character 3.
    EXPECT_NE(text.find("    -b2\n    -b3\n    +b2\\x20\n    +b\\x093\n"), std::string::npos) << text;
    EXPECT_NE(text.find("     b1\n"), std::string::npos) << text; // context lines as they are
}

TEST(TextReport, SectionsThatDoNotBuildShowTheirFirstDiagnostics)
{
    // The two sections have different diagnostics, so each is quoted under its own heading, with
    // the count of dropped lines from result_of.
    EXPECT_EQ(render_report({partly_built()}, Format::Text, options()),
              "young (gcc -m32 -O2) [gcc 12.2.0]: 2 of 4 sections build: 2 match; beta and gamma do not build\n"
              "  section beta: does not build\n"
              "    | zarntest.c, line 7: no beta\n"
              "    | ... 2 more lines not shown\n"
              "  section gamma: does not build\n"
              "    | zarntest.c, line 7: no gamma\n"
              "    | ... 2 more lines not shown\n"
              "summary: the configuration fails\n");

    // The same diagnostics for every section are quoted once.
    ConfigResult all = result_of("x", {}, RunEnd::Exited, {});
    // All four sections now carry the same text with nothing dropped. The report quotes it once,
    // directly under the configuration and without section headings, and shows the escape byte as
    // \x1b.
    for (auto &s : all.sections)
        s.diagnostics = {{"stdarg.h:1: error: \x1b[2Jbad"}, 0};
    EXPECT_EQ(render_report({all}, Format::Text, options()),
              "x (gcc -m32 -O2) [gcc 12.2.0]: build failed: no section builds\n"
              "  | stdarg.h:1: error: \\x1b[2Jbad\n"
              "summary: the configuration fails\n");
}

TEST(TextReport, ShowsWhereARunStoppedCutLinesAndStandardErrorSafely)
{
    ConfigResult crash = crashed();
    // The run broke off in the middle of a line, and that line holds a terminal sequence that
    // would clear the screen if printed raw.
    crash.runs[0].partial_line = "g\x1b[2J";
    // A raw carriage return would let the rest of the line overwrite its beginning on a terminal.
    // The 3 counts lines of standard error that were dropped.
    crash.runs[0].stderr_excerpt = {{"bad\rthing"}, 3};
    crash.runs[0].used_pty = false;
    std::string text = render_report({crash}, Format::Text, options());
    EXPECT_NE(text.find("  section gamma: crashed with signal 11 (SIGSEGV) before line 2 of gamma "
                        "(line 8 of the transcript): \"g2\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  last line cut short: \"g\\x1b[2J\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  | bad\\x0dthing\n  | ... 3 more lines not shown\n"), std::string::npos) << text;
    EXPECT_NE(text.find("through a pipe"), std::string::npos) << text;
    // Colour is off, so an escape byte in the report could only have come through from the
    // program's output.
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(TextReport, ColourOnlyWhenAsked)
{
    std::vector<ConfigResult> results = {match("gcc"), differing()};
    ReportOptions o = options();
    // Rendered with the default options, so this fails if colour is ever on without being asked
    // for.
    EXPECT_EQ(render_report(results, Format::Text, o).find('\x1b'), std::string::npos);
    o.color = true;
    std::string coloured = render_report(results, Format::Text, o);
    // Red (31) wraps the removed line with its sign and green (32) the added one. The reset stands
    // at the end of the line, so the colour does not run on into the next.
    EXPECT_NE(coloured.find("\x1b[31m-b2\x1b[0m"), std::string::npos);
    EXPECT_NE(coloured.find("\x1b[32m+B2\x1b[0m"), std::string::npos);
}

TEST(TextReport, SeveralConfigurationsEndWithAnAlignedTable)
{
    // Beta is missing from both lists. Were it missing from the built ones alone, its cell would
    // say "no build" instead of "left out", and the configuration would fail.
    ConfigResult skipped = result_of("gcc-O2", {"a1", "a2", "a3", "g1", "g2", "d1", "d2", "d3"}, RunEnd::Exited,
                                     {"alpha", "gamma", "delta"}, {"alpha", "gamma", "delta"});
    // Cutting the output to 7 lines and replacing the last, g1, leaves alpha and beta whole. The
    // run then ends in gamma, which gives "cut" there and "-" for delta.
    ConfigResult flood = result_of("flood", lines_but([](Lines &l) { l.resize(7), l[6] = "x"; }), RunEnd::OutputCut);
    std::string text = render_report({skipped, differing(), crashed(), partly_built(), flood}, Format::Text, options());
    // The search wants "section" at the start of a line, so the indented "  section beta:"
    // headings do not match; adding 1 skips the newline.
    std::string table = text.substr(text.find("\nsection") + 1);
    // The result row shows that a left-out section does not spoil a match: gcc-O2 is not among the
    // four that fail. Each column is padded to its widest entry.
    EXPECT_EQ(table,
              "section  gcc-O2    clang-O0  mycc      young     flood\n"
              "alpha    match     match     match     match     match\n"
              "beta     left out  differs   match     no build  match\n"
              "gamma    match     match     crash     no build  cut\n"
              "delta    match     expected  -         match     -\n"
              "result   match     differs   crash     partial   cut\n"
              "legend: match = same lines; differs = lines differ; expected = only listed deviations; "
              "no build = does not build; left out = not asked for; crash, timeout, cut (output cut) = "
              "stopped in this section; - = not reached\n"
              "summary: 4 of 5 configurations fail: clang-O0, mycc, young and flood\n");
    // With one configuration there is nothing to set side by side, so no table is printed.
    EXPECT_EQ(render_report({differing()}, Format::Text, options()).find("\nsection "), std::string::npos);

    // A section that every configuration left out has no row.
    Lines asked = {"alpha", "beta", "delta"};
    // Gamma is neither asked for nor printed. The copy under another name is there because a table
    // needs more than one configuration.
    ConfigResult a = result_of("a", {"a1", "a2", "a3", "b1", "b2", "b3", "d1", "d2", "d3"}, RunEnd::Exited, asked, asked);
    ConfigResult b = a;
    b.name = "b";
    text = render_report({a, b}, Format::Text, options());
    EXPECT_NE(text.find("\nbeta     match     match\ndelta    match     match\nresult   match     match\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" - = not reached\nleft out everywhere: gamma\n"), std::string::npos) << text;
}

TEST(TextReport, ManyConfigurationsGetShortColumnKeysAndAKey)
{
    std::vector<ConfigResult> results;
    // Each name is 23 characters long, so ten of them as column heads would take 230, far over the
    // limit of 100 checked below.
    for (int i = 0; i < 10; ++i)
        results.push_back(match(fmt::format("gcc-O{}-with-a-long-name", i)));
    // The last configuration differs from the rest, which shows that the letters B land in column
    // c10 and that the key gives it the right name.
    results[9] = partly_built();
    std::string text = render_report(results, Format::Text, options());
    std::string table = text.substr(text.find("\nsection") + 1);
    // The short table has no result row: the legend follows the last section, and each verdict
    // stands in the key next to the name.
    EXPECT_EQ(table.substr(0, table.find("legend")),
              "section  c1  c2  c3  c4  c5  c6  c7  c8  c9  c10\n"
              "alpha    .   .   .   .   .   .   .   .   .   .\n"
              "beta     .   .   .   .   .   .   .   .   .   B\n"
              "gamma    .   .   .   .   .   .   .   .   .   B\n"
              "delta    .   .   .   .   .   .   .   .   .   .\n");
    // The numbers in the key are aligned to the right, so c1 to c9 get a blank in front once there
    // is a c10.
    EXPECT_NE(table.find("\n c1 = gcc-O0-with-a-long-name: match\n"), std::string::npos) << table;
    EXPECT_NE(table.find("\nc10 = young: partial\n"), std::string::npos) << table;
    // The limit holds for the legend and the key as well as for the rows, since table runs to the
    // end of the report.
    for (const auto &line : split_lines(table))
        EXPECT_LE(line.size(), 100u) << line;
}

// The outcome of every section of the toy program in a test report:
// what the four test-point kinds look like for each outcome.
TEST(TapReport, OneTestPointPerConfigurationAndSection)
{
    std::vector<ConfigResult> results = {differing(), crashed(), partly_built()};
    std::string tap = render_report(results, Format::Tap, options());
    // rfind with position 0 finds the text only at the very start. The plan of 13 is four sections
    // for each of three configurations and one point for clang-O0's stale deviation. Points 1 to 5
    // are therefore clang-O0, 6 to 9 mycc and 10 to 13 young.
    EXPECT_EQ(tap.rfind("TAP version 13\n1..13\n# clang-O0: 2 match, 1 differs, 1 expected deviation\n"
                        "ok 1 - clang-O0: alpha\nnot ok 2 - clang-O0: beta\n  ---\n  outcome: \"differs\"\n",
                        0),
              0u)
        << tap;
    // Multi-line text as a literal block; the message is the first change.
    EXPECT_NE(tap.find("  message: \"line 5: expected \\\"b2\\\", got \\\"B2\\\"\"\n"
                       "  details: |\n    @@ -4,3 +4,3 @@ line 1 of beta\n     b1\n    -b2\n    +B2\n     b3\n  ...\n"),
              std::string::npos)
        << tap;
    EXPECT_NE(tap.find("not ok 4 - clang-O0: delta # TODO expected deviation: clang prints D1\n"), std::string::npos);
    // A stale deviation passes plainly: a TODO that passes is an unexpected
    // success to meson and tappy.
    EXPECT_NE(tap.find("ok 5 - clang-O0: deviations\n  ---\n  message: \"listed deviations did not occur\"\n"),
              std::string::npos)
        << tap;
    // The message is a quoted YAML string, so the quotes around g2 are escaped with a backslash in
    // the report itself, and once more in this literal.
    EXPECT_NE(tap.find("not ok 8 - mycc: gamma\n  ---\n  outcome: \"crashed\"\n"
                       "  message: \"crashed with signal 11 (SIGSEGV) before line 2 of gamma (line 8 of the "
                       "transcript): \\\"g2\\\"\"\n  line: 8\n  line_in_section: 2\n  expected: \"g2\"\n  signal: 11\n"),
              std::string::npos)
        << tap;
    EXPECT_NE(tap.find("ok 9 - mycc: delta # SKIP not reached: the run stopped in section gamma\n"), std::string::npos);
    EXPECT_NE(tap.find("not ok 11 - young: beta\n  ---\n  outcome: \"does not build\"\n"), std::string::npos) << tap;

    std::string strict = render_report(results, Format::Tap, options(true));
    EXPECT_NE(strict.find("not ok 4 - clang-O0: delta\n"), std::string::npos);
    EXPECT_NE(strict.find("not ok 5 - clang-O0: deviations\n"), std::string::npos);

    // A name cannot add a test point or a directive.
    std::string forged = render_report({match("x\nok 2 - injected # TODO")}, Format::Tap, options());
    // The newline is first shown as \x0a, whose backslash TAP then needs doubled, and the # is
    // escaped. The name thus stays on one line and within the description of point 1.
    EXPECT_NE(forged.find("ok 1 - x\\\\x0aok 2 - injected \\# TODO: alpha\n"), std::string::npos) << forged;
}

// What the test reports and the Markdown say of a differing section: its
// first changed line, whatever the change.
TEST(TestReports, FirstDifferenceNamesTheLineAndWhatCameInstead)
{
    struct Case {
        std::function<void(Lines &)> edit;
        std::string message;
    };
    // Taken in turn: a changed line, a lost one, an added one, a change in white space alone, and
    // two changes of which the first counts. The added line has no number in the transcript, so
    // the message gives the line before it, 4.
    const Case cases[] = {
        {[](Lines &l) { l[4] = "B2"; }, "line 5: expected \"b2\", got \"B2\""},
        {[](Lines &l) { l.erase(l.begin() + 4); }, "line 5: expected \"b2\", which is missing"},
        {[](Lines &l) { l.insert(l.begin() + 4, "x"); }, "after line 4: got \"x\", where no line was expected"},
        {[](Lines &l) { l[4] = "b2\t "; }, "line 5: expected \"b2\", got \"b2\\x09\\x20\""},
        {[](Lines &l) { l[3] = "B1", l[5] = "B3"; }, "line 4: expected \"b1\", got \"B1\""},
    };
    for (const auto &c : cases) {
        ConfigResult r = result_of("cc", lines_but(c.edit));
        const SectionResult *beta = r.find("beta");
        // Stops here if the change was not put down to beta, as the difference read below would
        // then be about nothing. The inserted line matters most, since it moves the lines that
        // follow it.
        ASSERT_EQ(beta->status, SectionStatus::Differs) << c.message;
        std::optional<FirstDifference> first = first_difference(beta->diff);
        ASSERT_TRUE(first) << c.message;
        EXPECT_EQ(difference_text(*first), c.message);
        // The test reports take their message from case_report, which must use the same words as
        // difference_text.
        EXPECT_EQ(case_report(r, *beta, false).message, c.message);
    }
}

// The Markdown summary: a line per configuration, a row per cell that is
// not a match, and nothing in a name or a line that ends a cell or starts
// HTML.
TEST(MarkdownReport, ARowPerCellThatIsNotAMatch)
{
    // The name holds a pipe, which would end a table cell, and a tag, which Markdown viewers may
    // pass through as HTML.
    ConfigResult odd = crashed();
    odd.name = "a|b<script>";
    ReportOptions o = options();
    // A SHA-256 in hexadecimal has 64 digits, hence the length. Fixed metadata keeps the footer
    // the same on each run.
    o.meta = {"1.0.0", std::string(64, 'f'), "2027-01-02T03:04:05Z"};
    std::string md = render_report({match(), differing(), odd}, Format::Markdown, o);
    // The first check refuses the heading with the raw name, and the second wants it at the very
    // start with the pipe and the angle brackets escaped.
    EXPECT_EQ(md.rfind("## zarncheck: 2 of 3 configurations fail: clang-O0 and a|b<script>\n", 0), std::string::npos);
    EXPECT_EQ(md.rfind("## zarncheck: 2 of 3 configurations fail: clang-O0 and a\\|b&lt;script&gt;\n\n", 0), 0u) << md;
    EXPECT_NE(md.find("| ✅ | gcc-O2 | gcc 12.2.0 | match |\n"), std::string::npos) << md;
    EXPECT_NE(md.find("| ❌ | a\\|b&lt;script&gt; | mycc 0.9 | "), std::string::npos) << md;
    EXPECT_NE(md.find("| beta | differs | line 5: expected \"b2\", got \"B2\" |  |\n"), std::string::npos) << md;
    // The row of an expected deviation gives both the listed reason and the actual difference, so
    // a reader can judge whether they belong together.
    EXPECT_NE(md.find("| delta | expected deviation | expected deviation: clang prints D1; line 9: expected \"d1\", "
                      "got \"D1\" |  |\n"),
              std::string::npos)
        << md;
    EXPECT_NE(md.find("| gamma | crashed | crashed with signal 11 (SIGSEGV) before line 2 of gamma"), std::string::npos)
        << md;
    EXPECT_NE(md.find("| delta | not reached | "), std::string::npos) << md;
    EXPECT_NE(md.find("| | stale deviation | gamma: listed but did not occur | |\n"), std::string::npos) << md;
    EXPECT_EQ(md.find("### ✅ gcc-O2"), std::string::npos) << "a configuration that matches gets no table";
    EXPECT_NE(md.find("\n<sub>zarncheck 1.0.0, zarntest.c sha256 ffff"), std::string::npos) << md;
    EXPECT_EQ(md.find("<script"), std::string::npos);
}

TEST(JunitReport, OneTestCasePerSectionAlwaysAllOfThem)
{
    // All four sections match and only the exit status is wrong. No section can carry that error,
    // so it gets a test case of its own, named "exit".
    ConfigResult exit3 = match("exit3");
    exit3.runs[0].exit_code = 3;
    exit3.verdict = overall_verdict(exit3);
    ConfigResult left = result_of("left", {"a1", "a2", "a3"}, RunEnd::Exited, {"alpha"}, {"alpha"});
    std::string xml = render_report({differing(), crashed(), partly_built(), exit3, left}, Format::Junit, options());

    // The 21 cases are four sections for each of five configurations and the "exit" case. The
    // failure is beta under clang-O0; the errors are the crash in gamma, the two sections that do
    // not build and the exit status 3.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"zarncheck\" tests=\"21\" "
                        "failures=\"1\" errors=\"4\">\n",
                        0),
              0u)
        << xml;
    // The stale deviation has no test case here, which keeps the count at 4. Delta, the expected
    // deviation, is the one skipped.
    EXPECT_NE(xml.find("<testsuite name=\"clang-O0\" tests=\"4\" failures=\"1\" errors=\"0\" skipped=\"1\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("    <testcase classname=\"clang-O0\" name=\"alpha\" file=\"lib/zarntest.c\"/>\n"),
              std::string::npos);
    EXPECT_NE(xml.find("<failure type=\"differs\" message=\"line 5: expected &quot;b2&quot;, got &quot;B2&quot;\">"
                       "@@ -4,3 +4,3 @@ line 1 of beta\n b1\n-b2\n"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<skipped message=\"expected deviation: clang prints D1\"/>"), std::string::npos);
    EXPECT_NE(xml.find("name=\"gamma\" file=\"lib/zarntest.c\">\n      <error type=\"crash\" message=\"crashed with signal 11 (SIGSEGV) "
                       "before line 2 of gamma (line 8 of the transcript): &quot;g2&quot;\">"),
              std::string::npos)
        << xml;
    // A section after the stop is skipped, not failed, so the crash is counted once.
    EXPECT_NE(xml.find("name=\"delta\" file=\"lib/zarntest.c\">\n      <skipped message=\"not reached: the run stopped in section gamma\"/>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<property name=\"command\" value=\"mycc &apos;-DNAME=a b&apos;\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<property name=\"compiler\" value=\"mycc 0.9\"/>"), std::string::npos) << xml;
    // The first error line is the message, and its line the case's.
    EXPECT_NE(xml.find("name=\"beta\" file=\"lib/zarntest.c\" line=\"7\">\n      <error type=\"does not build\" "
                       "message=\"zarntest.c, line 7: no beta\">zarntest.c, line 7: no beta\n... 2 more lines not shown\n</error>"),
              std::string::npos)
        << xml;
    // The exit status belongs to the whole run, so this case names no source file.
    EXPECT_NE(xml.find("classname=\"exit3\" name=\"exit\">\n      <error type=\"crash\" message=\"exited with status 3\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("classname=\"left\" name=\"beta\" file=\"lib/zarntest.c\">\n      <skipped message=\"left out\"/>"), std::string::npos);

    // Under --strict the expected deviation and the stale one fail too.
    std::string strict = render_report({differing()}, Format::Junit, options(true));
    // A fifth case, "deviations", joins the four sections. The failures are beta, delta and that
    // new case.
    EXPECT_NE(strict.find("tests=\"5\" failures=\"3\""), std::string::npos) << strict;
    EXPECT_NE(strict.find("name=\"deviations\">\n      <failure type=\"stale deviation\""), std::string::npos);
}

TEST(JunitReport, BytesThatXmlCannotHoldAreShownEscaped)
{
    ConfigResult r = differing();
    // Replaces the lines of a finished diff, since the renderer and not the comparison is under
    // test.
    r.find("beta")->diff.lines = {"-caf\xc3\xa9", "+caf\xe9\x01", "+\xed\xa0\x80"}; // UTF-8, Latin-1 and a control, a surrogate
    std::string xml = render_report({r}, Format::Junit, options());
    // The valid UTF-8 letter stays as it is. Bytes that are not UTF-8 are escaped one at a time,
    // so the surrogate gives three escapes; \x01 is valid UTF-8 but not allowed in XML 1.0.
    EXPECT_NE(xml.find("-caf\xc3\xa9\n+caf\\xe9\\x01\n+\\xed\\xa0\\x80\n"), std::string::npos) << xml;
}

// A right-to-left override or a C1 control in a differing line could make
// the expected and the actual line look alike: every report that a person
// reads shows them escaped.
TEST(Reports, InvisibleControlsAreShownEscapedInEveryFormat)
{
    ConfigResult r = differing();
    // The literal is split before the b because a hexadecimal escape takes in all hex digits that
    // follow, and b is one.
    r.find("beta")->diff.lines = {"-ab", "+a\xe2\x80\xae" "b\xc2\x85"};
    struct Case {
        Format format;
        const char *shown;
    };
    // HTML writes the code point in braces and the other formats write four digits, so the
    // expected text depends on the format.
    for (const Case &c : {Case{Format::Text, "+a\\u202eb\\u0085"}, Case{Format::Junit, "+a\\u202eb\\u0085"},
                          Case{Format::Tap, "+a\\u202eb\\u0085"}, Case{Format::Html, "\\u{202e}"}}) {
        std::string report = render_report({r}, c.format, options());
        EXPECT_NE(report.find(c.shown), std::string::npos) << static_cast<int>(c.format) << "\n" << report;
        // Finding the escaped form is not enough: the raw character must not remain anywhere else
        // in the report, such as in a message drawn from the same line.
        EXPECT_EQ(report.find("\xe2\x80\xae"), std::string::npos) << static_cast<int>(c.format) << "\n" << report;
    }
}

// Characters that show as nothing (or as a blank) make two differing lines
// look alike: each is shown escaped, in every format a person reads.
TEST(Reports, InvisibleCharactersAreShownEscapedInEveryFormat)
{
    struct Char {
        const char *utf8;
        const char *escaped; // as text, JUnit and TAP show it
        const char *in_html;
    };
    const Char invisible[] = {
        {"\xe2\x80\x8b", "\\u200b", "\\u{200b}"}, // zero-width space
        {"\xef\xbb\xbf", "\\ufeff", "\\u{feff}"}, // byte-order mark, zero-width no-break space
        {"\xef\xbf\xbe", "\\ufffe", "\\u{fffe}"}, // a noncharacter
        {"\xe2\x80\xa8", "\\u2028", "\\u{2028}"}, // line separator
        {"\xc2\xad", "\\u00ad", "\\u{00ad}"},     // soft hyphen
        {"\xe2\x81\xa0", "\\u2060", "\\u{2060}"}, // word joiner
    };
    for (const Char &c : invisible) {
        ConfigResult r = differing();
        // The character sits between two letters, so it is not escaped merely for being a blank at
        // the end of a line.
        r.find("beta")->diff.lines = {"-ab", std::string("+a") + c.utf8 + "b"};
        for (Format f : {Format::Text, Format::Junit, Format::Tap, Format::Html}) {
            std::string report = render_report({r}, f, options());
            // Each character is tried in all four formats, and the message names both, as a bare
            // failure in the loop would not tell which pair it was.
            EXPECT_NE(report.find(f == Format::Html ? c.in_html : c.escaped), std::string::npos)
                << c.escaped << " in format " << static_cast<int>(f) << "\n" << report;
            EXPECT_EQ(report.find(c.utf8), std::string::npos) << c.escaped << " in format " << static_cast<int>(f);
        }
    }
    // A no-break space looks like a blank: in a diff line it is shown, as a
    // tab and trailing blanks are, in the text and HTML reports.
    ConfigResult r = differing();
    r.find("beta")->diff.lines = {"-a b ", "+a\xc2\xa0" "b\xc2\xa0"};
    for (Format f : {Format::Text, Format::Html}) {
        std::string report = render_report({r}, f, options());
        // The ordinary blank inside the line stays and only the one at the end is escaped, while
        // the no-break space is escaped in both places. Here HTML shows the same form as text,
        // without braces.
        EXPECT_NE(report.find("-a b\\x20"), std::string::npos) << report;
        EXPECT_NE(report.find("+a\\u00a0b\\u00a0"), std::string::npos) << report;
    }
}

TEST(JsonReport, EverySectionHasAnOutcomeAndNothingPretendsToHaveRun)
{
    ConfigResult crash = crashed();
    // The JSON library throws by default when it has to write a string that is not UTF-8. One
    // stray byte from a program must not cost the whole report.
    crash.runs[0].partial_line = "g\xff";
    nlohmann::json doc =
        nlohmann::json::parse(render_report({differing(), crash, partly_built(), result_of("x", {}, RunEnd::Exited, {})},
                                            Format::Json, options()));
    EXPECT_EQ(doc["report"], "zarncheck");
    EXPECT_EQ(doc["version"], 2);
    EXPECT_EQ(doc["exit_status"], 1);
    const auto &clang = doc["configurations"][0];
    EXPECT_EQ(clang["verdict"], "differs");
    EXPECT_EQ(clang["command"], (Lines{"clang", "-m32", "-O0"}));
    EXPECT_EQ(clang["compiler"]["id"], "clang 14.0.6");
    ASSERT_EQ(clang["sections"].size(), 4u);
    EXPECT_EQ(clang["sections"][1]["outcome"], "differs");
    EXPECT_EQ(clang["sections"][1]["first_line"], 4);
    // Index 0 is the hunk header and index 1 the context line b1, so the removed line is at 2.
    EXPECT_EQ(clang["sections"][1]["diff"][2], "-b2");
    EXPECT_EQ(clang["sections"][3]["outcome"], "expected deviation");
    EXPECT_EQ(clang["sections"][3]["deviation_reasons"], Lines{"clang prints D1"});
    EXPECT_FALSE(clang["sections"][0].contains("diff"));
    EXPECT_EQ(clang["stale_deviations"].size(), 1u);

    const auto &mycc = doc["configurations"][1];
    EXPECT_EQ(mycc["verdict"], "crashed");
    EXPECT_FALSE(mycc["compiler"].contains("id")); // not proven
    EXPECT_EQ(mycc["compiler"]["version_line"], "mycc 0.9");
    EXPECT_EQ(mycc["sections"][2]["outcome"], "crashed");
    EXPECT_EQ(mycc["sections"][2]["stop"], (nlohmann::json{{"line", 8}, {"line_in_section", 2}, {"expected", "g2"}, {"signal", 11}}));
    EXPECT_EQ(mycc["sections"][3]["outcome"], "not reached");
    EXPECT_EQ(mycc["runs"][0]["end"], "signal");
    EXPECT_EQ(mycc["runs"][0]["signal"], 11);
    // A run ended by a signal has no exit status, and a 0 here would read as success.
    EXPECT_FALSE(mycc["runs"][0].contains("exit_status"));
    EXPECT_EQ(mycc["runs"][0]["partial_line"], "g\xef\xbf\xbd"); // the stray byte became U+FFFD

    const auto &young = doc["configurations"][2];
    EXPECT_EQ(young["verdict"], "partly built");
    EXPECT_EQ(young["summary"], "2 of 4 sections build: 2 match; beta and gamma do not build");
    EXPECT_EQ(young["sections"][1]["diagnostics"]["lines"][0], "zarntest.c, line 7: no beta");
    EXPECT_EQ(young["sections"][1]["diagnostics"]["left_out"], 2);

    const auto &none = doc["configurations"][3];
    EXPECT_EQ(none["verdict"], "build failed");
    EXPECT_TRUE(none["runs"].empty()); // nothing ran: no exit status, no pseudo-terminal
}

// A source map of the toy transcript: line i (1-based) printed at line 100 + i
// of zarntest.c, and gamma's lines by a helper that gamma_test calls.
SourceMap toy_sources()
{
    SourceMap map;
    for (int i = 1; i <= 11; ++i) {
        LineSource l;
        l.printed_at = {100 + i, fmt::format("stmt{};", i), i == 7 || i == 8 ? "helper" : "section"};
        if (i == 7 || i == 8)
            l.called_from = SourceSite{90, "helper();", "gamma_test"};
        map.lines.push_back(l);
    }
    return map;
}

TEST(Sources, TextAndJsonNameTheStatementOfEachCitedLine)
{
    SourceMap sources = toy_sources();
    ReportOptions with = options();
    // The options hold a pointer to the map, so the map must outlive each rendering that uses
    // them.
    with.sources = &sources;
    std::string text = render_report({differing(), crashed()}, Format::Text, with);
    EXPECT_NE(text.find("line 5 is printed by zarntest.c:105 stmt5;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("line 9 is printed by zarntest.c:109 stmt9;\n"), std::string::npos) << text; // a deviation
    EXPECT_NE(text.find("line 8 is printed by zarntest.c:108 stmt8; in helper, called from zarntest.c:90 helper();"),
              std::string::npos)
        << text; // the line that never came
    EXPECT_EQ(text.find("line 4 is printed"), std::string::npos) << "a context line is cited:\n" << text;
    // Without a source map the report leaves these lines out and does not guess.
    EXPECT_EQ(render_report({differing()}, Format::Text, options()).find("is printed by"), std::string::npos);

    nlohmann::json doc = nlohmann::json::parse(render_report({differing(), crashed()}, Format::Json, with));
    EXPECT_EQ(doc["configurations"][0]["sections"][1]["sources"],
              (nlohmann::json::parse(R"([{"line": 5, "printed_at": {"line": 105, "text": "stmt5;", "function": "section"}}])")));
    EXPECT_EQ(doc["configurations"][1]["sections"][2]["sources"][0]["called_from"],
              (nlohmann::json{{"line", 90}, {"text", "helper();"}, {"function", "gamma_test"}}));
    EXPECT_FALSE(doc["configurations"][0]["sections"][0].contains("sources"));
}

TEST(ExitStatus, FailsOnAnythingButMatchesAndExpectedDeviations)
{
    ConfigResult expected = differing();
    // Setting beta to Match and dropping the stale entry leaves delta's expected deviation as the
    // only thing out of the ordinary, so the case tests that alone.
    expected.find("beta")->status = SectionStatus::Match;
    expected.stale_deviations.clear();
    expected.verdict = overall_verdict(expected);
    ConfigResult stale = match("c");
    stale.stale_deviations = {"s: listed but did not occur"};
    ConfigResult left = result_of("left", {"a1", "a2", "a3"}, RunEnd::Exited, {"alpha"}, {"alpha"});
    // Normal and strict part ways for an expected and for a stale deviation, 0 against 1. One bad
    // configuration is enough to fail the rest, wherever it stands in the list, and no results at
    // all give 2, so an empty check does not pass for a success.
    struct Case {
        std::vector<ConfigResult> results;
        int normal, strict;
    } cases[] = {
        {{match()}, 0, 0},
        {{left}, 0, 0},
        {{match(), expected}, 0, 1},
        {{stale}, 0, 1},
        {{match(), differing()}, 1, 1},
        {{partly_built()}, 1, 1},
        {{crashed()}, 1, 1},
        {{result_of("t", {"a1"}, RunEnd::TimedOut), match()}, 1, 1},
        {{}, 2, 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(exit_status(c.results, false), c.normal) << c.results.size();
        EXPECT_EQ(exit_status(c.results, true), c.strict) << c.results.size();
    }
}

} // namespace
} // namespace zarn
