// Whole-matrix plans: the jobs' command lines read back, the digests that
// tie results to a plan, and the merge of several configurations.
#include "zarncheck/base/errors.hpp"
#include "zarncheck/base/words.hpp"
#include "zarncheck/mutate/matrix.hpp"
#include "zarncheck/mutate/plan.hpp"
#include "zarncheck/mutate/report.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zarn {
namespace {

// Checks planning and merging on hand-made data rather than on results of real campaigns.
// three_by_two gives a plan of six jobs, which the plan tests write to a temporary file and read
// back; mutant and shard_of make up the results that such jobs would leave, which the merge tests
// join with or without that plan. The digests here go into the plan and the parts alike, so a
// merge is refused over digests just where a test has changed one. Job positions matter too: the
// jobs run configuration by configuration, shard 1 before shard 2, and the tests pick them by
// index.
const Digests here{"aaaa", "bbbb", "1.0.0"};

MutantResult mutant(const std::string &id, std::size_t ordinal, MutantStatus status, const std::string &section)
{
    MutantResult m;
    m.id = id;
    m.ordinal = ordinal;
    m.function = "f";
    m.section = section;
    m.op = "add-sub";
    m.status = status;
    m.code_digest = id; // every mutant its own code
    return m;
}

// The result of shard k of n, counted from 1. The code and assembly digests come from the name, so
// two shards of one configuration agree on them and two configurations differ.
Campaign shard_of(const std::string &name, unsigned k, unsigned n, std::vector<MutantResult> mutants)
{
    Campaign c;
    c.name = name;
    c.cc_line = "gcc -m32 -" + name;
    c.digests = here;
    c.shard_count = n;
    c.shards = {k};
    c.code_digest = "code-" + name;
    c.assembly_digest = "asm-" + name;
    c.sections = {"alpha_test", "beta_test", "(driver)"};
    c.mutants = std::move(mutants);
    return c;
}

// The stream is a temporary that is closed at the end of its statement, so the text is on disk
// before the path is returned. A second call with the same name replaces the file.
std::string write_temp(const std::string &name, const std::string &text)
{
    std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The second and third names are chosen to collide once they are made into file names, and the
// apostrophe tests the quoting of the command lines.
std::vector<PlanJob> three_by_two()
{
    PlanSettings settings;
    settings.shards = 2;
    settings.digests = here;
    settings.common = {"--jobs", "2"};
    return make_plan({{"O0", {"gcc", "-m32", "-O0"}, {}},
                      {"it's O2", {"gcc", "-m32", "-O2"}, {"alpha_test"}},
                      {"it_s O2", {"gcc", "-m32", "-Os"}, {}}},
                     settings);
}

TEST(MutatePlan, JobLinesNameTheirShardAndResultAndReadBackInBothForms)
{
    std::vector<PlanJob> jobs = three_by_two();
    ASSERT_EQ(jobs.size(), 6u);
    // A name that a file name cannot hold is made one, and two that come
    // out the same are told apart.
    EXPECT_EQ(jobs[2].result, "it_s_O2.1-of-2.json");
    // Both the apostrophe and the space turn into underscores, so "it's O2" and "it_s O2" both
    // give it_s_O2; the later configuration gets the suffix -2, and its results cannot overwrite
    // the other's.
    EXPECT_EQ(jobs[4].result, "it_s_O2-2.1-of-2.json");
    // What a shell would pass to zarncheck: the words as given, the result last.
    std::vector<std::string> words = split_command(jobs[3].command);
    // Index 3 is the second configuration's second shard, hence 2/2. The compiler with its flags
    // must stay a single word after --cc, and --only appears because this configuration names a
    // section.
    EXPECT_EQ(words, (std::vector<std::string>{"zarncheck", "mutate", "--name", "it's O2", "--cc", "gcc -m32 -O2",
                                               "--only", "alpha_test", "--jobs", "2", "--shard", "2/2",
                                               "--plan-digests", "program=aaaa,equivalents=bbbb,tool=1.0.0",
                                               "--format", "json", "-o", "it_s_O2.2-of-2.json"}));

    // Both forms go to the same file name without an extension, so read_plan has to tell them
    // apart by their content.
    for (const std::string &text : {plan_lines(jobs), plan_json(jobs, here).dump(1)}) {
        Plan plan = read_plan(write_temp("plan", text));
        ASSERT_EQ(plan.jobs.size(), jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_EQ(plan.jobs[i].name, jobs[i].name);
            EXPECT_EQ(plan.jobs[i].shard_index, jobs[i].shard_index);
            EXPECT_EQ(plan.jobs[i].shard_count, 2u);
            EXPECT_EQ(plan.jobs[i].result, jobs[i].result);
            EXPECT_EQ(plan.jobs[i].command, jobs[i].command);
        }
        // Six jobs with equal digests leave one entry, not six.
        ASSERT_EQ(plan.digests.size(), 1u);
        EXPECT_EQ(plan.digests[0], here);
    }
}

TEST(MutatePlan, MalformedPlansAndDigestsAreRefused)
{
    // In turn: nothing at all, another command, a job line without a compiler or digests, JSON
    // that has no jobs, and text that starts like JSON but does not parse.
    for (const char *text : {"", "echo hello\n", "zarncheck mutate --name a --shard 1/2 -o a.json\n",
                             "{\"tool\": \"zarncheck mutate\"}", "{ not json"})
        EXPECT_THROW(read_plan(write_temp("bad-plan", text)), InputError) << text;
    std::string twice = plan_lines(three_by_two());
    // Appends a copy of the first line, its newline included, so the plan holds the same job
    // twice.
    twice += twice.substr(0, twice.find('\n') + 1);
    EXPECT_THROW(read_plan(write_temp("twice", twice)), InputError);

    // All three keys must be there, once and with a value, and no other key beside them.
    for (const char *text : {"", "program=a", "program=a,equivalents=b", "program=a,equivalents=b,tool=",
                             "program=a,equivalents=b,tool=c,program=d", "program=a,equivalents=b,tool=c,other=d"})
        EXPECT_THROW(parse_digests(text), InputError) << text;
    EXPECT_EQ(parse_digests(digests_text(here)), here);
}

TEST(MutateMerge, PartsWithOtherDigestsAreRefusedNamingWhatDiffers)
{
    Campaign one = shard_of("O0", 1, 2, {mutant("a", 0, MutantStatus::Survived, "alpha_test")});
    struct Case {
        std::string Digests::*field;
        const char *named;
    };
    for (const Case &c : {Case{&Digests::program, "zarntest.c"}, Case{&Digests::equivalents, "equivalent-mutant list"},
                          Case{&Digests::tool, "zarncheck's version"}}) {
        Campaign two = shard_of("O0", 2, 2, {mutant("b", 1, MutantStatus::Survived, "beta_test")});
        // The member pointer picks the one digest to change. The two parts are otherwise a fitting
        // pair, shards 1 and 2 of 2 with different mutants, so nothing else gives a reason to
        // refuse them.
        two.digests.*c.field = "other";
        // Through JSON, as --merge reads them.
        Campaign read = campaign_from_json(to_json(two), "two.json");
        for (bool matrix : {false, true}) {
            // A try block instead of EXPECT_THROW, because the message has to be read: it must say
            // which digest differs.
            try {
                if (matrix)
                    merge_matrix({one, read}, nullptr);
                else
                    merge_campaigns({one, read});
                ADD_FAILURE() << "merged parts with another " << c.named;
            } catch (const InputError &e) {
                EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
            }
        }
    }
}

TEST(MutateMerge, AMatrixNamesItsMissingJobsAndAConfigurationWithoutAnyResult)
{
    std::vector<PlanJob> jobs = three_by_two();
    Plan plan{jobs, {here}};
    // O0 whole, "it's O2" without its second shard, "it_s O2" lost entirely.
    std::vector<Campaign> parts = {
        shard_of("O0", 1, 2, {mutant("a", 0, MutantStatus::KilledOutput, "alpha_test")}),
        shard_of("O0", 2, 2, {mutant("b", 1, MutantStatus::Survived, "beta_test")}),
        shard_of("it's O2", 1, 2, {mutant("c", 0, MutantStatus::KilledCrash, "alpha_test")}),
    };
    MatrixMerge m = merge_matrix(parts, &plan);
    ASSERT_EQ(m.configurations.size(), 3u);
    EXPECT_TRUE(m.configurations[0].missing.empty());
    EXPECT_EQ(m.configurations[1].missing, (std::vector<unsigned>{2}));
    EXPECT_FALSE(m.configurations[2].campaign);
    // One job of "it's O2" and both of "it_s O2", in the plan's order: jobs 3, 4 and 5.
    ASSERT_EQ(m.missing.size(), 3u);
    EXPECT_EQ(m.missing[0].name, "it's O2");
    EXPECT_EQ(m.missing[0].command, jobs[3].command);
    EXPECT_EQ(m.missing[2].result, jobs[5].result);

    nlohmann::json summary = matrix_summary(m);
    EXPECT_FALSE(summary["complete"].get<bool>());
    EXPECT_EQ(summary["sections"], (nlohmann::json{"alpha_test", "beta_test", "(driver)"}));
    std::string text = render_matrix_text(summary);
    // O0: alpha killed (100%), beta survived (0%); the half of "it's O2" is
    // marked, the lost configuration has no figures; the rerun lines follow.
    EXPECT_NE(text.find("alpha_test       100.0%   100.0%        ?"), std::string::npos) << text;
    // The dot is for a section without a scored mutant: the one shard of "it's O2" that came back
    // holds just mutant c, in alpha_test. The question mark is for the configuration without
    // results.
    EXPECT_NE(text.find("beta_test          0.0%        .        ?"), std::string::npos) << text;
    EXPECT_NE(text.find("it's O2*"), std::string::npos) << text;
    EXPECT_NE(text.find("3 jobs missing"), std::string::npos) << text;
    EXPECT_NE(text.find(jobs[5].command), std::string::npos) << text;

    // Results that the plan does not hold, or of other digests than its own.
    Campaign stranger = shard_of("O3", 1, 2, {});
    EXPECT_THROW(merge_matrix({stranger}, &plan), InputError);
    // The name is in the plan, but as 1 of 2, not 1 of 3.
    Campaign resharded = shard_of("O0", 1, 3, {});
    EXPECT_THROW(merge_matrix({resharded}, &plan), InputError);
    // A copy of a part that the plan accepted above, so the changed digest alone must get it
    // refused.
    Campaign other = parts[0];
    other.digests.program = "changed";
    EXPECT_THROW(merge_matrix({other}, &plan), InputError);
}

} // namespace
} // namespace zarn
