/*
 * Compares a small expected transcript with altered copies of its lines and checks which sections
 * are blamed, what the hunks show and where a run stopped. Most tests pass lists of lines to
 * compare_transcripts; the CompareOutput tests pass raw text to compare_output, where newlines
 * matter too. The last argument tells whether the run finished: if not, expected lines after the
 * last one that came are a stop, not differences. Diffs and the stop are reported apart, so one
 * result can hold both.
 */
#include "zarncheck/check/compare.hpp"

#include "toy_transcript.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace zarn {
namespace {

using Lines = std::vector<std::string>;

// Keeps the order of the diffs and does not merge repeats, so a section reported twice would fail
// the comparison with the expected list.
Lines section_names(const Comparison &c)
{
    Lines names;
    for (const auto &d : c.diffs)
        names.push_back(d.section);
    return names;
}

// The '-' and '+' lines of all diffs, in order.
Lines changes(const Comparison &c)
{
    // The first character decides: hunk headers start with '@', context with a space and notes
    // with a backslash, so they are all left out.
    Lines out;
    for (const auto &d : c.diffs)
        for (const auto &l : d.lines)
            if (l[0] == '-' || l[0] == '+')
                out.push_back(l);
    return out;
}

// Takes the lines by value, so the edit works on a copy and the expected lines stay whole for the
// next case.
Lines with(Lines lines, const std::function<void(Lines &)> &edit)
{
    edit(lines);
    return lines;
}

// Gives the index of the first equal line. An absent line gives lines.size(), which must not be
// indexed or erased, so name only lines that are still there at that point of the edit.
auto at(const Lines &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

// One edit of the full transcript and the result it must give. Empty sections also mean that the
// comparison must report a match.
struct Case {
    const char *what;
    std::function<void(Lines &)> edit;
    Lines sections; // the sections reported as differing
    // The '-' and '+' lines of all sections in one list, without context or headers.
    Lines changes;
};

TEST(CompareTranscripts, AttributesEachDifferenceToItsOwnSectionOnly)
{
    // The toy transcript has eleven lines: alpha is 1 to 3, beta 4 to 6, gamma 7 and 8, delta 9 to
    // 11. The line numbers in the hunk headers below follow from this.
    const Lines exp = toy::transcript().lines;
    // The inner lambda copies the pointer, since it runs only after this call has returned. The
    // position is looked up at that time, in the copy being edited.
    auto erase = [&](const char *l) { return [l](Lines &v) { v.erase(v.begin() + at(v, l)); }; };
    auto insert_before = [&](const char *l, const char *x) {
        return [l, x](Lines &v) { v.insert(v.begin() + at(v, l), x); };
    };
    // Replaces the line in place, so the lines after it keep their numbers, unlike with the two
    // helpers above.
    auto change = [&](const char *l, const char *x) { return [l, x](Lines &v) { v[at(v, l)] = x; }; };
    const Case cases[] = {
        {"same lines", [](Lines &) {}, {}, {}},
        {"missing line in the middle", erase("b2"), {"beta"}, {"-b2"}},
        {"missing first line of a section", erase("g1"), {"gamma"}, {"-g1"}},
        {"missing last line", erase("d3"), {"delta"}, {"-d3"}},
        {"extra line", insert_before("b3", "x"), {"beta"}, {"+x"}},
        {"extra line before everything", insert_before("a1", "x"), {"alpha"}, {"+x"}},
        {"extra line after the end", [](Lines &v) { v.push_back("x"); }, {"delta"}, {"+x"}},
        // At a boundary the extra line goes with the section that follows,
        // whose code starts by printing its first line.
        {"extra line between sections", insert_before("g1", "x"), {"gamma"}, {"+x"}},
        {"extra copy of a line of a later section", insert_before("b2", "d1"), {"beta"}, {"+d1"}},
        // ... but a copy of the earlier section's own lines is that section
        // printing them again.
        {"last line of a section printed twice", insert_before("g1", "b3"), {"beta"}, {"+b3"}},
        {"lines of a section printed again after it", [](Lines &v) { v.insert(v.begin() + at(v, "g1"), {"b2", "b1"}); },
         {"beta"}, {"+b2", "+b1"}},
        {"changed line in the first section", change("a2", "A2"), {"alpha"}, {"-a2", "+A2"}},
        {"changed first line of a middle section", change("g1", "G1"), {"gamma"}, {"-g1", "+G1"}},
        {"changed last line", change("d3", "D3"), {"delta"}, {"-d3", "+D3"}},
        {"changed lines in two sections", [](Lines &v) { v[at(v, "a1")] = "A1"; v[at(v, "d2")] = "D2"; },
         {"alpha", "delta"}, {"-a1", "+A1", "-d2", "+D2"}},
        {"a whole section missing", [](Lines &v) { v.erase(v.begin() + at(v, "g1"), v.begin() + at(v, "d1")); },
         {"gamma"}, {"-g1", "-g2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The run counts as finished, so a missing line is a difference even at the very end, as
        // with d3.
        Comparison result = compare_transcripts(toy::transcript(), with(exp, c.edit), true);
        EXPECT_EQ(section_names(result), c.sections);
        EXPECT_EQ(changes(result), c.changes);
        EXPECT_EQ(result.match, c.sections.empty());
        // Each of these cases still prints something of the last section, so none may be taken for
        // a run that ended early.
        EXPECT_FALSE(result.stop_section);
    }
}

TEST(CompareTranscripts, DiffBodyIsUnifiedWithContextFromItsOwnSection)
{
    // Two separate edits, in neighbouring sections, must give two diffs.
    Lines act = toy::transcript().lines;
    act[at(act, "g1")] = "G1";
    act.insert(act.begin() + at(act, "d2"), "x"); // shifts the actual line numbers of delta
    Comparison result = compare_transcripts(toy::transcript(), act, true);
    ASSERT_EQ(result.diffs.size(), 2u);
    // Context stops at the section's edge: gamma's hunk ends with g2 although d1 comes next, and
    // delta's begins at d1 without showing g2.
    EXPECT_EQ(result.diffs[0].lines, (Lines{"@@ -7,2 +7,2 @@ line 1 of gamma", "-g1", "+G1", " g2"}));
    EXPECT_EQ(result.diffs[1].lines, (Lines{"@@ -9,3 +9,4 @@ line 1 of delta", " d1", "+x", " d2", " d3"}));
}

// One change that runs from the end of a section into the next: each
// section's hunk starts its + side at the line it shows there.
TEST(CompareTranscripts, ChangeAcrossTwoSectionsNumbersBothHunks)
{
    Lines act = toy::transcript().lines;
    act[at(act, "b3")] = "B3";
    act[at(act, "g1")] = "G1";
    Comparison changed = compare_transcripts(toy::transcript(), act, true);
    ASSERT_EQ(changed.diffs.size(), 2u);
    EXPECT_EQ(changed.diffs[0].lines, (Lines{"@@ -4,3 +4,3 @@ line 1 of beta", " b1", " b2", "-b3", "+B3"}));
    EXPECT_EQ(changed.diffs[1].lines, (Lines{"@@ -7,2 +7,2 @@ line 1 of gamma", "-g1", "+G1", " g2"}));

    act = toy::transcript().lines;
    act.erase(act.begin() + at(act, "b3"));
    act[at(act, "g1")] = "G1";
    Comparison shorter = compare_transcripts(toy::transcript(), act, true);
    ASSERT_EQ(shorter.diffs.size(), 2u);
    EXPECT_EQ(shorter.diffs[1].lines, (Lines{"@@ -7,2 +7 @@ line 1 of gamma", "-g1", " g2"}));
}

// The lines a run printed and where it must be said to have stopped. An empty stop means that no
// stop is reported; sections and changes hold the differences reported besides it.
struct StopCase {
    const char *what;
    Lines actual;
    std::optional<std::string> stop;
    Lines sections;
    Lines changes;
};

TEST(CompareTranscripts, HunkHeadersSayWhereExtraLinesCame)
{
    Lines act = toy::transcript().lines;
    act.insert(act.begin() + at(act, "g1"), "x");
    Comparison between = compare_transcripts(toy::transcript(), act, true);
    ASSERT_EQ(between.diffs.size(), 1u);
    EXPECT_EQ(between.diffs[0].lines, (Lines{"@@ -7,2 +7,3 @@ between beta and gamma", "+x", " g1", " g2"}));
    Comparison repeated = compare_transcripts(toy::transcript(), with(toy::transcript().lines, [](Lines &v) {
                                                  v.insert(v.begin() + at(v, "g1"), "b3");
                                              }),
                                              true);
    ASSERT_EQ(repeated.diffs.size(), 1u);
    EXPECT_EQ(repeated.diffs[0].lines, (Lines{"@@ -5,2 +5,3 @@ after the last line of beta", " b2", " b3", "+b3"}));

    // At the two ends of the transcript (a constructor, a destructor or a
    // run wrapper printing): before the first section, after the last.
    Comparison first = compare_transcripts(toy::transcript(), with(toy::transcript().lines, [](Lines &v) {
                                               v.insert(v.begin(), "x");
                                           }),
                                           true);
    ASSERT_EQ(first.diffs.size(), 1u);
    EXPECT_EQ(first.diffs[0].lines, (Lines{"@@ -1,2 +1,3 @@ before line 1 of alpha", "+x", " a1", " a2"}));
    Comparison last = compare_transcripts(toy::transcript(), with(toy::transcript().lines, [](Lines &v) {
                                              v.push_back("x");
                                          }),
                                          true);
    ASSERT_EQ(last.diffs.size(), 1u);
    EXPECT_EQ(last.diffs[0].lines, (Lines{"@@ -10,2 +10,3 @@ after the last line of delta", " d2", " d3", "+x"}));

    // Lines printed after the last one that came, by a run that then
    // stopped, stand after that line (not after the last expected line).
    Comparison stopped = compare_transcripts(toy::transcript(), {"a1", "a2", "a3", "b1", "b2", "b3", "x", "x"}, false);
    ASSERT_EQ(stopped.diffs.size(), 1u);
    EXPECT_EQ(stopped.diffs[0].lines, (Lines{"@@ -6,0 +7,2 @@ between beta and gamma", "+x", "+x"}));
    // Set here because beta was complete when the extra lines came; below, where the run stops
    // inside beta, it stays empty.
    EXPECT_EQ(stopped.stop_after_section, "beta");
    Comparison inside = compare_transcripts(toy::transcript(), {"a1", "a2", "a3", "b1", "x"}, false);
    EXPECT_EQ(inside.diffs[0].lines, (Lines{"@@ -4 +4,2 @@ line 1 of beta", " b1", "+x"}));
    EXPECT_EQ(inside.stop_after_section, "");

    // The same in a partial build: the numbers of the whole transcript.
    Expected part = restrict_to(toy::transcript(), {"beta", "delta"});
    Comparison part_stopped = compare_transcripts(part, {"b1", "b2", "b3", "x"}, false);
    EXPECT_EQ(part_stopped.diffs[0].lines, (Lines{"@@ -8,0 +4 @@ between beta and delta", "+x"}));
}

TEST(CompareTranscripts, FinishedRunThatStopsPrintingBeforeASectionEndedEarly)
{
    // An early end needs a later section of which nothing was printed. The lines missing from
    // there on are then told by the stop alone, with no '-' lines.
    const StopCase cases[] = {
        {"nothing printed", {}, "alpha", {}, {}},
        {"stopped at a section boundary", {"a1", "a2", "a3", "b1", "b2", "b3"}, "gamma", {}, {}},
        {"stopped inside a section", {"a1", "a2", "a3", "b1"}, "beta", {}, {}},
        // Not ended early: the last section's missing lines differ, and so
        // does output that went on with other lines.
        {"last line missing", {"a1", "a2", "a3", "b1", "b2", "b3", "g1", "g2", "d1", "d2"}, std::nullopt, {"delta"},
         {"-d3"}},
        {"other lines instead", {"a1", "a2", "a3", "b1", "b2", "b3", "x"}, std::nullopt, {"gamma", "delta"},
         {"-g1", "-g2", "+x", "-d1", "-d2", "-d3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Comparison result = compare_transcripts(toy::transcript(), c.actual, true);
        EXPECT_EQ(result.stop_section, c.stop);
        // ended_early goes with a stop section in a finished run: both are set or neither is.
        EXPECT_EQ(result.ended_early, c.stop.has_value());
        EXPECT_EQ(section_names(result), c.sections);
        EXPECT_EQ(changes(result), c.changes);
    }
}

TEST(CompareTranscripts, FarApartChangesInOneSectionMakeSeparateHunks)
{
    // A single section of twelve lines, long enough that the context of its first and last lines
    // cannot meet.
    Expected e;
    e.sections.push_back({"long", 0, 12});
    for (int i = 1; i <= 12; ++i)
        e.lines.push_back("l" + std::to_string(i));
    Lines act = e.lines;
    act[0] = "L1";
    act[11] = "L12";
    Comparison result = compare_transcripts(e, act, true);
    // Both hunks belong to one diff, as there is one for each section, not for each change.
    ASSERT_EQ(result.diffs.size(), 1u);
    EXPECT_EQ(result.diffs[0].lines, (Lines{"@@ -1,3 +1,3 @@ line 1 of long", "-l1", "+L1", " l2", " l3",
                                            "@@ -10,3 +10,3 @@ line 10 of long", " l10", " l11", "-l12", "+L12"}));
}

TEST(CompareTranscripts, RunCutShortStopsAtTheFirstLineThatNeverCame)
{
    // The stop is the expected line after the last one that matched. With a1, a3, b1 that is b2,
    // so the stop is in beta, while a2, missing before it, is still a difference in alpha.
    const StopCase cases[] = {
        {"nothing printed", {}, "alpha", {}, {}},
        {"stopped inside a section", {"a1", "a2", "a3", "b1", "b2", "b3", "g1"}, "gamma", {}, {}},
        {"stopped at a section boundary", {"a1", "a2", "a3", "b1", "b2", "b3"}, "gamma", {}, {}},
        {"every line came", toy::transcript().lines, std::nullopt, {}, {}},
        {"a difference before the stop", {"a1", "a2", "a3", "b1", "B2", "b3", "g1"}, "gamma", {"beta"},
         {"-b2", "+B2"}},
        {"a missing line before the stop", {"a1", "a3", "b1"}, "beta", {"alpha"}, {"-a2"}},
        // What came after the last expected line was printed where the run stopped.
        {"a wrong last line", {"a1", "a2", "a3", "b1", "junk"}, "beta", {"beta"}, {"+junk"}},
        {"a flood at the end of a section", {"a1", "a2", "a3", "x", "x", "x", "x", "x", "x", "x", "x"}, "beta",
         {"beta"}, {"+x", "+x", "+x", "+x", "+x", "+x", "+x", "+x"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Comparison result = compare_transcripts(toy::transcript(), c.actual, false);
        EXPECT_EQ(result.stop_section, c.stop);
        EXPECT_EQ(section_names(result), c.sections);
        EXPECT_EQ(changes(result), c.changes);
        // A run that stopped must not count as a match even when it has no diffs, as when nothing
        // was printed.
        EXPECT_FALSE(result.match && c.stop);
    }
}

TEST(CompareOutput, UnfinishedLastLineOfAStoppedRunCountsAsNotCome)
{
    // The text ends in the middle of a line. Compared as a line, the "b" would show up as a wrong
    // b2; it is kept apart in partial_line instead.
    Comparison result = compare_output(toy::transcript(), "a1\na2\na3\nb1\nb", false);
    EXPECT_EQ(result.stop_section, "beta");
    EXPECT_TRUE(result.diffs.empty());
    EXPECT_EQ(result.partial_line, "b");

    // A whole line without its newline has not come either.
    result = compare_output(toy::transcript(), "a1\na2\na3\nb1\nb2", false);
    EXPECT_EQ(result.stop_section, "beta");
    EXPECT_EQ(result.partial_line, "b2");
}

TEST(CompareOutput, MissingFinalNewlineOfACompleteRunDiffers)
{
    // This text ends with a newline, and cutting its last character below removes just that.
    const std::string full = toy::text_of(toy::transcript().lines);
    EXPECT_TRUE(compare_output(toy::transcript(), full, true).match);

    Comparison result = compare_output(toy::transcript(), full.substr(0, full.size() - 1), true);
    ASSERT_EQ(section_names(result), Lines{"delta"});
    // The text of d3 is the same on both sides; it is listed as removed and added because only its
    // newline differs, which the last line explains.
    EXPECT_EQ(result.diffs[0].lines,
              (Lines{"@@ -9,3 +9,3 @@ line 1 of delta", " d1", " d2", "-d3", "+d3", "\\ No newline at end of output"}));

    // When the expected output itself has no final newline the rule turns round: the cut text
    // matches and the full one does not.
    Expected no_newline = toy::transcript();
    no_newline.final_newline = false;
    EXPECT_TRUE(compare_output(no_newline, full.substr(0, full.size() - 1), true).match);
    EXPECT_FALSE(compare_output(no_newline, full, true).match);
}

TEST(CompareOutput, FloodedOutputIsComparedInPartAndCountedAndTheDiffKeptShort)
{
    // Far more lines than get aligned: the 11 expected ones and then 100000 extra.
    std::string out = toy::text_of(toy::transcript().lines);
    for (int i = 0; i < 100000; ++i)
        out += "x\n";
    // The expected lines and 20000 more are aligned.
    Comparison result = compare_output(toy::transcript(), out, true);
    ASSERT_EQ(section_names(result), Lines{"delta"});
    const Lines &body = result.diffs[0].lines;
    EXPECT_LT(body.size(), 100u);
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // last line but one is a backslash note.
    EXPECT_EQ(body[body.size() - 2].rfind("\\ ", 0), 0u) << body[body.size() - 2];
    // Of 100011 lines, 11 + 20000 are aligned, which leaves 80000 to be counted only.
    EXPECT_EQ(body.back(), "+... and 80000 more lines of output, not compared");
}

TEST(CompareTranscripts, StoppedRunNamesTheFirstLineThatNeverCame)
{
    Comparison inside = compare_transcripts(toy::transcript(), {"a1", "a2", "a3", "b1", "b2", "b3", "g1"}, false);
    EXPECT_EQ(inside.stop_line_in_section, 2u);
    EXPECT_EQ(inside.stop_line, 8u);
    EXPECT_EQ(inside.stop_expected_line, "g2");

    // A missing line earlier on does not shift the place of the stop.
    Comparison shifted = compare_transcripts(toy::transcript(), {"a1", "a3", "b1", "b2"}, false);
    EXPECT_EQ(shifted.stop_section, "beta");
    EXPECT_EQ(shifted.stop_line_in_section, 3u);
    EXPECT_EQ(shifted.stop_expected_line, "b3");
}

TEST(CompareTranscripts, PartialBuildCitesTheLineNumbersOfTheWholeTranscript)
{
    // alpha and gamma left out: delta's d2 is line 10 of the whole
    // transcript and line 5 of this run's output.
    Expected part = restrict_to(toy::transcript(), {"beta", "delta"});
    Lines act = part.lines;
    act[at(act, "d2")] = "D2";
    Comparison result = compare_transcripts(part, act, true);
    ASSERT_EQ(result.diffs.size(), 1u);
    EXPECT_EQ(result.diffs[0].lines, (Lines{"@@ -9,3 +4,3 @@ line 1 of delta", " d1", "-d2", "+D2", " d3"}));

    Comparison stopped = compare_transcripts(part, {"b1", "b2", "b3", "d1"}, false);
    EXPECT_EQ(stopped.stop_section, "delta");
    EXPECT_EQ(stopped.stop_line, 10u);
    EXPECT_EQ(stopped.stop_line_in_section, 2u);
}

} // namespace
} // namespace zarn
