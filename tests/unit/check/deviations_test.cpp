/*
 * Checks how known differences between a compiler's output and the expected transcript are loaded
 * from JSON, matched to a compiler identity and applied to a run. Loader tests write a temporary
 * file and look at the entries or the error text that come back; matching tests build Deviation
 * values directly. The apply tests mostly go through run_with, which alters lines of the toy
 * transcript and records the comparison. apply_deviations then changes that recorded result in
 * place, so it has to come after record_run, and the tests read the verdict, section statuses and
 * stale deviations from it.
 */
#include "zarncheck/check/deviations.hpp"

#include "zarncheck/check/check.hpp"
#include "zarncheck/check/compare.hpp"
#include "zarncheck/check/transcript.hpp"

#include "toy_transcript.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace zarn {
namespace {

using Lines = std::vector<std::string>;

TEST(LoadDeviations, ReadsTheProjectsDeviationFile)
{
    // The path climbs from the test data directory to the project's own list, so a bad edit there
    // fails here. An empty list fails as well, because the loop below would then check nothing.
    auto list = load_deviations(ZARN_TEST_DATA "/../expected/deviations.json");
    ASSERT_FALSE(list.empty());
    for (const auto &d : list) {
        EXPECT_FALSE(d.reason.empty());
        EXPECT_NE(d.expected, d.actual);
    }
}

TEST(LoadDeviations, RejectsMalformedEntriesNamingFileAndEntry)
{
    // These are the fields of one valid entry without braces, so a case can append a single key
    // and be wrong in that key alone. In the "reason": 3 case the key appears twice and the later
    // value must be the one judged; the valid entry before it makes the message say deviation 2,
    // counting from 1.
    const std::string good = R"("compiler": "gcc", "section": "s", "expected": "1", "actual": "2", "reason": "r")";
    struct Case {
        const char *what;
        std::string json, message;
    } cases[] = {
        {"not JSON", "[{", "not valid JSON"},
        {"not an array", "{}", "expected an array"},
        {"entry not an object", "[1]", "deviation 1: not an object"},
        {"missing key", R"([{"compiler": "gcc"}])", "deviation 1: \"section\" must be a string"},
        {"number for a string", "[{" + good + "}, {" + good + R"(, "reason": 3}])", "deviation 2: \"reason\""},
        {"versions not a list", "[{" + good + R"(, "versions": "14"}])", "\"versions\" must be an array"},
        {"empty version", "[{" + good + R"(, "versions": [""]}])", "\"versions\" must be an array"},
        {"range bound not a version", "[{" + good + R"(, "from": "13.x"}])", "\"from\" must be a version"},
        {"range bound a number", "[{" + good + R"(, "through": 15}])", "\"through\" must be a version"},
        {"empty range bound", "[{" + good + R"(, "from": ""}])", "\"from\" must be a version"},
        {"list and range", "[{" + good + R"(, "versions": ["14"], "from": "13"}])", "not both"},
        {"empty range", "[{" + good + R"(, "from": "15.1", "through": "15.0"}])", "holds no version"},
        {"no difference",
         R"([{"compiler": "gcc", "section": "s", "expected": "1", "actual": "1", "reason": "r"}])",
         "are the same line"},
    };
    const std::string path = ::testing::TempDir() + "zarn-deviations.json";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary stream closes at the end of this statement, so the text is written out
        // before load_deviations opens the file. Opening it again truncates, which keeps one
        // case's text out of the next.
        std::ofstream(path) << c.json;
        try {
            load_deviations(path);
            // Reached only when the loader returns normally. An exception of another type is not
            // caught here and fails the test by itself.
            ADD_FAILURE() << "accepted";
        } catch (const InputError &e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    std::remove(path.c_str());
    // With the file removed, the same path shows that a file that cannot be opened is reported as
    // InputError, just like bad content.
    EXPECT_THROW(load_deviations(path), InputError);
}

TEST(DeviationApplies, MatchesFamilyAndWholeVersionComponents)
{
    struct Case {
        Lines versions;
        const char *id;
        bool applies;
    } cases[] = {
        {{"14"}, "clang 14.0.6", true},
        {{"14"}, "clang 14", true},
        {{"14"}, "clang 140.1", false},
        {{"14"}, "clang 1.4", false},
        {{"14.0"}, "clang 14.0.6", true},
        {{"14.0"}, "clang 14.1.0", false},
        {{"14.0.6.1"}, "clang 14.0.6", false},
        {{"13", "15"}, "clang 15.0.7", true},
        {{"14"}, "gcc 14.0.6", false},
        {{}, "clang 3.9.1", true},
        {{}, "clang", false},
        {{}, "", false},
    };
    for (const auto &c : cases) {
        // The from and through members are left out and start empty, so the version list is the
        // only limit in these cases.
        Deviation d{"clang", c.versions, "s", "1", "2", "r"};
        EXPECT_EQ(deviation_applies(d, c.id), c.applies) << c.id << " versions " << c.versions.size();
    }
}

TEST(LoadDeviations, ReadsARange)
{
    const std::string path = ::testing::TempDir() + "zarn-range-" + std::to_string(::getpid()) + ".json";
    // The second entry looks reversed but is valid: through 15 takes in every 15.x, so 15.1 lies
    // inside it. The rejected pair 15.1 and 15.0 in the malformed cases differs because its upper
    // bound also fixes the second component.
    std::ofstream(path) << R"([{"compiler": "clang", "from": "13", "through": "15.0", "section": "s",
                                "expected": "1", "actual": "2", "reason": "r"},
                               {"compiler": "clang", "from": "15.1", "through": "15", "section": "s",
                                "expected": "1", "actual": "2", "reason": "r"}])";
    auto list = load_deviations(path);
    std::remove(path.c_str());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].from, "13");
    EXPECT_EQ(list[0].through, "15.0");
    EXPECT_TRUE(list[0].versions.empty());
    EXPECT_EQ(deviation_versions(list[0]), "13 to 15.0");
}

TEST(DeviationApplies, RangesCompareVersionsAsNumbersOnTheGivenComponents)
{
    // An empty bound leaves that end open. A bound is compared on the components it has itself:
    // 15.0.7 is within through 15 because only the 15 is looked at, while from 14.0.7 shuts out
    // 14.0.6 at the third component. In 13.x.1 the leading 13 would reach the bound, but the
    // component that is not a number makes the match fail.
    struct Case {
        const char *from, *through, *id;
        bool applies;
    } cases[] = {
        {"13", "", "clang 13.0.1", true},
        {"13", "", "clang 16.0.6", true},
        {"13", "", "clang 12.0.1", false},
        {"13", "", "clang 9.0.1", false},   // numbers, not text: 9 < 13
        {"13", "", "clang 130.0.0", true},
        {"13", "", "clang 13", true},
        {"13", "", "gcc 14.0.0", false},
        {"", "15", "clang 15.0.7", true},   // "through 15" takes in every 15.x
        {"", "15", "clang 16.0.0", false},
        {"", "15", "clang 3.9.1", true},
        {"14.0.5", "", "clang 14.0.6", true},
        {"14.0.7", "", "clang 14.0.6", false},
        {"14.0.1", "", "clang 14", false},  // missing components count as 0
        {"13", "15", "clang 14.0.6", true},
        {"13", "15", "clang 16.0.6", false},
        {"13", "", "clang 13.x.1", false},
        {"13", "", "clang", false},
    };
    for (const auto &c : cases) {
        Deviation d{"clang", {}, "s", "1", "2", "r", c.from, c.through};
        EXPECT_EQ(deviation_applies(d, c.id), c.applies) << c.id << " from '" << c.from << "' through '"
                                                         << c.through << "'";
    }
    // The same wording appears in the stale message that ARangeIsCheckedForEachVersionInIt
    // compares in full, so the two expectations have to change together.
    EXPECT_EQ(deviation_versions(Deviation{"clang", {}, "s", "1", "2", "r", "13", ""}), "13 and later");
    EXPECT_EQ(deviation_versions(Deviation{"clang", {}, "s", "1", "2", "r", "", "15"}), "15 and earlier");
    EXPECT_EQ(deviation_versions(Deviation{"clang", {"13", "15"}, "s", "1", "2", "r"}), "13/15");
}

// A result whose transcript of the toy program came with the given lines
// changed (expected line -> actual line).
ConfigResult run_with(const std::vector<std::pair<std::string, std::string>> &changes,
                      const std::string &compiler_id = "clang 14.0.6")
{
    // A change replaces each line equal to its first string; one that equals no line is silently
    // ignored, so a misspelt line yields an unchanged run. Pairs are applied in turn to the same
    // copy, and a later pair sees what an earlier one wrote.
    Expected e = toy::transcript();
    Lines actual = e.lines;
    for (const auto &[from, to] : changes)
        for (auto &line : actual)
            if (line == from)
                line = to;
    ConfigResult r = blank_result({"clang", {"clang"}}, e, e.names());
    // The configuration stays named clang even when a case passes gcc 14.0.6 here, which shows
    // that the identity decides and not the name.
    r.compiler_id = compiler_id;
    RunInfo run;
    run.sections = e.names();
    record_run(r, run, compare_transcripts(e, actual, true));
    return r;
}

std::size_t marked_expected(const ConfigResult &r) { return r.count(SectionStatus::ExpectedDeviation); }

// Both entries ask for clang 14 but belong to different sections, so a test can let one occur and
// leave the other out.
const std::vector<Deviation> kListed = {
    {"clang", {"14"}, "beta", "b2", "B2", "clang 14 prints B2"},
    {"clang", {"14"}, "delta", "d1", "D1", "clang 14 prints D1"},
};

TEST(ApplyDeviations, SectionsDifferingOnlyByListedLinesAreExpected)
{
    ConfigResult r = run_with({{"b2", "B2"}, {"d1", "D1"}});
    apply_deviations(r, kListed);
    EXPECT_EQ(r.verdict, Verdict::ExpectedDeviation);
    EXPECT_EQ(marked_expected(r), 2u);
    EXPECT_EQ(r.find("beta")->diff.deviation_reasons, Lines{"clang 14 prints B2"});
    EXPECT_TRUE(r.stale_deviations.empty());
}

TEST(ApplyDeviations, AnythingBeyondTheListedLinesStillDiffers)
{
    // Statuses are set section by section, while one unexplained section keeps the whole verdict
    // at Differs. With b2 and g1 changed, beta is fully explained and gives a count of 1. With b2
    // and b3 changed, beta is explained only in part and gives 0.
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> changes;
        const char *compiler;
        std::size_t expected_sections; // of the differing sections, those marked expected
    } cases[] = {
        {"another line of the same section", {{"b2", "B2"}, {"b3", "B3"}}, "clang 14.0.6", 0},
        {"another section", {{"b2", "B2"}, {"g1", "G1"}}, "clang 14.0.6", 1},
        {"a different wrong line", {{"b2", "X2"}}, "clang 14.0.6", 0},
        {"another compiler version", {{"b2", "B2"}}, "clang 15.0.7", 0},
        {"another compiler", {{"b2", "B2"}}, "gcc 14.0.6", 0},
        {"an unproven identity", {{"b2", "B2"}}, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ConfigResult r = run_with(c.changes, c.compiler);
        apply_deviations(r, kListed);
        EXPECT_EQ(r.verdict, Verdict::Differs);
        EXPECT_EQ(marked_expected(r), c.expected_sections);
    }
}

TEST(ApplyDeviations, ExtraLineBesideAListedOneIsNotCovered)
{
    Expected e = toy::transcript();
    // run_with replaces lines but cannot add any, so this transcript is edited by hand. The new
    // line goes in at index 5, right after the replacement at index 4, and the listed pair must
    // not excuse its neighbour.
    Lines actual = e.lines;
    actual[4] = "B2";
    actual.insert(actual.begin() + 5, "extra");
    ConfigResult r = blank_result({"clang", {"clang"}}, e, e.names());
    r.compiler_id = "clang 14.0.6";
    RunInfo run;
    run.sections = e.names();
    record_run(r, run, compare_transcripts(e, actual, true));
    apply_deviations(r, kListed);
    EXPECT_EQ(r.verdict, Verdict::Differs);
    EXPECT_EQ(r.find("beta")->status, SectionStatus::Differs);
}

TEST(ApplyDeviations, ListedDeviationThatDidNotOccurIsStale)
{
    ConfigResult r = run_with({{"b2", "B2"}});
    apply_deviations(r, kListed);
    EXPECT_EQ(r.verdict, Verdict::ExpectedDeviation);
    ASSERT_EQ(r.stale_deviations.size(), 1u);
    EXPECT_NE(r.stale_deviations[0].find("delta"), std::string::npos) << r.stale_deviations[0];

    // Occurring among other differences is still occurring.
    r = run_with({{"b2", "B2"}, {"b3", "B3"}, {"d1", "D1"}});
    apply_deviations(r, kListed);
    EXPECT_TRUE(r.stale_deviations.empty());

    // Sections that did not run to the end tell nothing.
    for (SectionStatus status : {SectionStatus::NotBuilt, SectionStatus::LeftOut, SectionStatus::Crashed,
                                 SectionStatus::TimedOut, SectionStatus::NotReached, SectionStatus::OutputCut}) {
        SCOPED_TRACE(status_name(status));
        // Nothing is changed in this run, so both entries would be stale. Overwriting beta's
        // status alone must hold back its report, and a fresh result each round keeps the previous
        // status and stale list out.
        r = run_with({});
        r.find("beta")->status = status;
        apply_deviations(r, kListed);
        EXPECT_EQ(r.stale_deviations.size(), 1u); // delta's, which ran; not beta's
    }
    // Nor do other compilers.
    r = run_with({}, "gcc 12.2.0");
    apply_deviations(r, kListed);
    EXPECT_TRUE(r.stale_deviations.empty());
}

// A range is held against each version in it: one that shows the lines is
// expected, one that no longer does is told, one outside is left alone.
TEST(ApplyDeviations, ARangeIsCheckedForEachVersionInIt)
{
    const std::vector<Deviation> from13 = {
        {"clang", {}, "beta", "b2", "B2", "clang prints B2", "13", ""}};
    for (const char *id : {"clang 13.0.1", "clang 14.0.6", "clang 16.0.6"}) {
        SCOPED_TRACE(id);
        ConfigResult r = run_with({{"b2", "B2"}}, id);
        apply_deviations(r, from13);
        EXPECT_EQ(r.verdict, Verdict::ExpectedDeviation);
        EXPECT_TRUE(r.stale_deviations.empty());
    }
    // 17.0.1 lies in the open range but gives the expected line, so the entry is reported as stale
    // while the verdict stays a plain match.
    ConfigResult fixed = run_with({}, "clang 17.0.1");
    apply_deviations(fixed, from13);
    EXPECT_EQ(fixed.verdict, Verdict::Match);
    ASSERT_EQ(fixed.stale_deviations.size(), 1u);
    EXPECT_EQ(fixed.stale_deviations[0],
              "beta: \"b2\" was listed to come as \"B2\" with clang 13 and later, but did not");
    ConfigResult older = run_with({{"b2", "B2"}}, "clang 12.0.1");
    apply_deviations(older, from13);
    EXPECT_EQ(older.verdict, Verdict::Differs);
    EXPECT_TRUE(older.stale_deviations.empty());
}

} // namespace
// In a mixed build every section's own code is in the callers' half: only
// the deviations of the compiler that built it count, whichever that is.
TEST(ApplyDeviations, AMixedBuildCountsTheCallersCompilerOnly)
{
    // The tested compiler's identity goes into the result, and the third argument of
    // apply_deviations names the compiler that built the callers. With b2 changed in both runs,
    // only that argument differs between Differs and ExpectedDeviation. An empty identity passed
    // there must match no entry.
    for (const char *tested : {"", "gcc 12.2.0"}) {
        SCOPED_TRACE(tested);
        ConfigResult callers_by_tested = run_with({{"b2", "B2"}}, tested);
        apply_deviations(callers_by_tested, kListed, std::string(tested));
        EXPECT_EQ(callers_by_tested.verdict, Verdict::Differs);
        ConfigResult callers_by_clang = run_with({{"b2", "B2"}}, tested);
        apply_deviations(callers_by_clang, kListed, std::string("clang 14.0.6"));
        EXPECT_EQ(callers_by_clang.verdict, Verdict::ExpectedDeviation);
        EXPECT_TRUE(callers_by_clang.stale_deviations.empty()); // delta's d1 did not show, but it may not here
    }
}

} // namespace zarn
