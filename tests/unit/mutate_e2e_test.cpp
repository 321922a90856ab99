// The whole campaign on a two-section fixture program: a handful of mutants
// chosen by identity, built with gcc -m32 -O0 and run.
#include "zarncheck/mutate/campaign.hpp"
#include "zarncheck/mutate/report.hpp"
#include "zarncheck/transcript.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

namespace zarn {
namespace {

// Runs real campaigns on the small fixture program and compares the outcome with what is known of
// its mutants. fixture_options gives the settings, run_campaign does the work, and by_id makes the
// results easy to look up. The tests then follow a campaign through its tally, its text and its
// JSON report, split it into shards and merge them again, and give it input that it must refuse.
const std::string fixture = std::string(ZARN_TEST_DATA) + "/mutate/fixture";

MutateOptions fixture_options()
{
    MutateOptions o;
    o.lib_dir = fixture;
    o.expected_path = fixture + "/zarntest.out";
    o.index_path = fixture + "/sections.tsv";
    o.jobs = 2;
    o.mutant_ids = {
        "twice:5:add-sub:subl",         // x + x becomes 0: alpha prints 0
        "sum_to:13:cond-boundary:jl",   // the loop stops one short: beta prints 6
        "sum_to:10:add-sub:subl",       // the counter runs down: the loop never ends
        "main:7:const-off-by-one:+1",   // main returns 1
        "beta_test:6:store-drop:drop",  // a local that nobody reads
        "never_called:5:add-sub:addl",  // a function that nothing calls
    };
    return o;
}

// The pointers lead into c.mutants, so the campaign must outlive the map and its mutants must stay
// where they are. Of two mutants with one id the later would win, and the size check in the test
// would notice.
std::map<std::string, const MutantResult *> by_id(const Campaign &c)
{
    std::map<std::string, const MutantResult *> m;
    for (const auto &r : c.mutants)
        m[r.id] = &r;
    return m;
}

TEST(MutateEndToEnd, KnownMutantsAreClassifiedBySection)
{
    Campaign c = run_campaign(fixture_options());
    auto m = by_id(c);
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m["never_called:5:add-sub:addl"]->status, MutantStatus::Equivalent);
    EXPECT_EQ(m["twice:5:add-sub:subl"]->status, MutantStatus::KilledOutput);
    EXPECT_EQ(m["twice:5:add-sub:subl"]->detected_in, "alpha_test");
    EXPECT_EQ(m["twice:5:add-sub:subl"]->section, "alpha_test");
    EXPECT_EQ(m["sum_to:13:cond-boundary:jl"]->status, MutantStatus::KilledOutput);
    EXPECT_EQ(m["sum_to:13:cond-boundary:jl"]->detected_in, "beta_test");
    EXPECT_EQ(m["sum_to:10:add-sub:subl"]->status, MutantStatus::KilledTimeout);
    // An exit status other than 0 counts as a crash here, even though no signal ends the program.
    EXPECT_EQ(m["main:7:const-off-by-one:+1"]->status, MutantStatus::KilledCrash);
    EXPECT_EQ(m["main:7:const-off-by-one:+1"]->section, driver_section);
    EXPECT_EQ(m["beta_test:6:store-drop:drop"]->status, MutantStatus::Survived);
    EXPECT_EQ(m["beta_test:6:store-drop:drop"]->mutated, "");
    // sum_to is a helper and not a section itself; its mutants count for the section that owns it.
    EXPECT_EQ(c.owners.at("sum_to"), "beta_test");

    Tally t = tally(c.mutants);
    EXPECT_EQ(t.killed(), 4u);
    // Four killed (two by output, one by timeout, one by crash) and one survivor make 4 / 5 = 80%.
    // The equivalent mutant is left out of the division; with it the score would be 4 / 6.
    EXPECT_DOUBLE_EQ(t.score(), 80.0);
    std::string text = render_text(c);
    EXPECT_NE(text.find("mutation score 80.0%"), std::string::npos) << text;
    EXPECT_NE(text.find("beta_test:6:store-drop:drop"), std::string::npos) << text; // listed as a survivor

    // The open report: one file, the listing, each mutant on its line.
    nlohmann::json r = to_mutation_report(c);
    EXPECT_EQ(r["schemaVersion"], "1");
    const auto &file = r["files"]["zarntest.s"];
    EXPECT_EQ(file["source"], c.assembly);
    std::set<std::string> statuses;
    for (const auto &jm : file["mutants"]) {
        statuses.insert(jm["status"].get<std::string>());
        EXPECT_EQ(jm["location"]["start"]["line"], m[jm["id"].get<std::string>()]->line);
    }
    // Five statuses of the campaign become four in the report: a kill by output and one by crash
    // are both "Killed", and an equivalent mutant is "Ignored".
    EXPECT_EQ(statuses, (std::set<std::string>{"Killed", "Timeout", "Survived", "Ignored"}));
}

TEST(MutateEndToEnd, ShardsMergeIntoTheSingleCampaign)
{
    MutateOptions o = fixture_options();
    o.mutant_ids = {"twice:5:add-sub:subl", "beta_test:6:store-drop:drop", "sum_to:13:cond-boundary:jl",
                    "sum_to:13:cond-negate:jg"};
    Campaign whole = run_campaign(o);
    std::vector<Campaign> parts;
    // Shards count from 1. Each part goes through JSON, as the result of a separate job would.
    for (unsigned k = 1; k <= 2; ++k) {
        o.shard_index = k;
        o.shard_count = 2;
        parts.push_back(campaign_from_json(to_json(run_campaign(o)), "part"));
    }
    Campaign merged = merge_campaigns(parts);
    ASSERT_EQ(merged.mutants.size(), whole.mutants.size());
    // Compared by position: the merge must restore the order of the unsharded run, however the
    // mutants were dealt out to the shards.
    for (std::size_t i = 0; i < whole.mutants.size(); ++i) {
        EXPECT_EQ(merged.mutants[i].id, whole.mutants[i].id);
        EXPECT_EQ(merged.mutants[i].status, whole.mutants[i].status);
    }
    EXPECT_TRUE(merged.warnings.empty());
}

TEST(MutateEndToEnd, AProgramThatDoesNotMatchIsRefused)
{
    MutateOptions o = fixture_options();
    o.expected_path = testing::TempDir() + "/wrong.out";
    std::ofstream(o.expected_path) << "alpha:\n41\nbeta:\n10\n";
    EXPECT_THROW(run_campaign(o), ReferenceError);
    // Starts again from good options, so that each case has a single thing wrong with it.
    o = fixture_options();
    o.mutant_ids = {"nosuch:1:add-sub:subl"};
    EXPECT_THROW(run_campaign(o), InputError);
    o = fixture_options();
    o.operators = {"no-such-operator"};
    EXPECT_THROW(run_campaign(o), InputError);
}

} // namespace
} // namespace zarn
