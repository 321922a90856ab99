// The whole campaign on a two-section fixture program: a handful of mutants
// chosen by identity, built with gcc -m32 -O0 and run.
#include "zarncheck/mutate/campaign.hpp"
#include "zarncheck/mutate/report.hpp"
#include "zarncheck/check/transcript.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace zarn {
namespace {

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
        "beta_test:6:store-drop:drop",  // a local that nobody reads: the rule unread-slot
        "sum_to:13:signedness:jbe",     // jle as jbe: the loop's bound is never negative
        "never_called:5:add-sub:addl",  // a function that nothing calls
        "magnitude:6:disp-off-by-element:+4", // the branch for a negative value, which never runs
        // Stack adjustments, counted apart: the one before a call's
        // arguments moves them onto the saved %ebx; after the last call
        // nothing reads %esp before leave.
        "alpha_test:6:esp-adjust:add-sub:addl",
        "alpha_test:24:esp-adjust:add-sub:subl",
    };
    return o;
}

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
    ASSERT_EQ(m.size(), 10u);
    EXPECT_TRUE(c.coverage_measured);
    EXPECT_EQ(m["never_called:5:add-sub:addl"]->status, MutantStatus::NoCoverage);
    EXPECT_EQ(m["magnitude:6:disp-off-by-element:+4"]->status, MutantStatus::NoCoverage);
    EXPECT_EQ(m["twice:5:add-sub:subl"]->status, MutantStatus::KilledOutput);
    EXPECT_EQ(m["twice:5:add-sub:subl"]->detected_in, "alpha_test");
    EXPECT_EQ(m["twice:5:add-sub:subl"]->section, "alpha_test");
    EXPECT_EQ(m["sum_to:13:cond-boundary:jl"]->status, MutantStatus::KilledOutput);
    EXPECT_EQ(m["sum_to:13:cond-boundary:jl"]->detected_in, "beta_test");
    EXPECT_EQ(m["sum_to:10:add-sub:subl"]->status, MutantStatus::Timeout);
    EXPECT_EQ(m["main:7:const-off-by-one:+1"]->status, MutantStatus::KilledCrash);
    EXPECT_EQ(m["main:7:const-off-by-one:+1"]->section, driver_section);
    EXPECT_EQ(m["beta_test:6:store-drop:drop"]->status, MutantStatus::Ignored);
    EXPECT_EQ(m["beta_test:6:store-drop:drop"]->ignored_by, "rule unread-slot");
    EXPECT_EQ(m["beta_test:6:store-drop:drop"]->mutated, "");
    EXPECT_EQ(m["sum_to:13:signedness:jbe"]->status, MutantStatus::Survived);
    EXPECT_EQ(c.owners.at("sum_to"), "beta_test");
    EXPECT_EQ(m["alpha_test:6:esp-adjust:add-sub:addl"]->status, MutantStatus::KilledCrash);
    EXPECT_EQ(m["alpha_test:24:esp-adjust:add-sub:subl"]->status, MutantStatus::Ignored);
    EXPECT_EQ(m["alpha_test:24:esp-adjust:add-sub:subl"]->ignored_by, "rule esp-unread");

    // Every mutant is placed in zarntest.c: the statement of the changed instruction.
    std::vector<std::string> source = split_lines(c.source);
    auto source_line = [&](const std::string &id) { return source.at(m[id]->source.line - 1); };
    EXPECT_NE(source_line("twice:5:add-sub:subl").find("return x + x;"), std::string::npos);
    EXPECT_NE(source_line("beta_test:6:store-drop:drop").find("int unread = 5;"), std::string::npos);
    EXPECT_NE(source_line("magnitude:6:disp-off-by-element:+4").find("return -x;"), std::string::npos);
    EXPECT_EQ(source_line("beta_test:6:store-drop:drop").substr(m["beta_test:6:store-drop:drop"]->source.column - 1, 6),
              "unread");

    Tally t = tally(c.mutants);
    EXPECT_EQ(t.killed(), 4u);
    EXPECT_EQ(t.no_coverage, 2u);
    EXPECT_EQ(t.score_covered(), 80.0);
    EXPECT_DOUBLE_EQ(*t.score_valid(), 400.0 / 7.0);
    std::string text = render_text(c);
    EXPECT_NE(text.find("mutation score 80.0% over the 5 covered"), std::string::npos) << text;
    EXPECT_NE(text.find("mutation score 57.1% over all 7 valid"), std::string::npos) << text;
    EXPECT_NE(text.find("sum_to:13:signedness:jbe"), std::string::npos) << text; // listed as a survivor
    EXPECT_NE(text.find("ignored by: rule unread-slot 1"), std::string::npos) << text;
    EXPECT_NE(text.find("counted apart, esp-adjust: 2 mutants, 1 killed, 0 survived, 0 never run, 1 ignored "
                        "(rule esp-unread 1); 100.0% over covered"),
              std::string::npos)
        << text;

    // The open report: the mutants in zarntest.c at their source location,
    // the listing beside it.
    nlohmann::json r = to_mutation_report(c);
    EXPECT_EQ(r["schemaVersion"], "1");
    EXPECT_EQ(r["files"]["zarntest.s"]["source"], c.assembly);
    const auto &file = r["files"]["zarntest.c"];
    EXPECT_EQ(file["source"], c.source);
    std::set<std::string> statuses;
    for (const auto &jm : file["mutants"]) {
        statuses.insert(jm["status"].get<std::string>());
        const MutantResult &mr = *m[jm["id"].get<std::string>()];
        EXPECT_EQ(jm["location"]["start"]["line"], mr.source.line);
        EXPECT_EQ(jm["location"]["start"]["column"], mr.source.column);
        EXPECT_NE(jm["description"].get<std::string>().find("zarntest.s line " + std::to_string(mr.line)),
                  std::string::npos);
    }
    EXPECT_EQ(statuses, (std::set<std::string>{"Killed", "Timeout", "Survived", "NoCoverage", "Ignored"}));
}

TEST(MutateEndToEnd, ShardsMergeIntoTheSingleCampaign)
{
    MutateOptions o = fixture_options();
    o.mutant_ids = {"twice:5:add-sub:subl", "beta_test:6:store-drop:drop", "sum_to:13:cond-boundary:jl",
                    "sum_to:13:cond-negate:jg"};
    Campaign whole = run_campaign(o);
    std::vector<Campaign> parts;
    for (unsigned k = 1; k <= 2; ++k) {
        o.shard_index = k;
        o.shard_count = 2;
        parts.push_back(campaign_from_json(to_json(run_campaign(o)), "part"));
    }
    Campaign merged = merge_campaigns(parts);
    ASSERT_EQ(merged.mutants.size(), whole.mutants.size());
    for (std::size_t i = 0; i < whole.mutants.size(); ++i) {
        EXPECT_EQ(merged.mutants[i].id, whole.mutants[i].id);
        EXPECT_EQ(merged.mutants[i].status, whole.mutants[i].status);
    }
    EXPECT_TRUE(merged.warnings.empty());
}

// A young compiler that refuses -g: the campaign runs all the same, its
// mutants without a place in zarntest.c, and the report says why.
TEST(MutateEndToEnd, ACompilerWithoutLineInformationStillGetsACampaign)
{
    std::string cc = testing::TempDir() + "/cc-without-g.sh";
    std::ofstream(cc) << "#!/bin/sh\n"
                         "for a; do [ \"$a\" = -g ] && { echo 'zarntest.c, line 1: unknown option -g' >&2; exit 1; }; done\n"
                         "exec gcc -m32 \"$@\"\n";
    ASSERT_EQ(std::system(("chmod +x " + cc).c_str()), 0);
    MutateOptions o = fixture_options();
    o.cc = {cc};
    o.mutant_ids = {"twice:5:add-sub:subl", "magnitude:6:disp-off-by-element:+4"};
    Campaign c = run_campaign(o);
    auto m = by_id(c);
    EXPECT_EQ(m["twice:5:add-sub:subl"]->status, MutantStatus::KilledOutput);
    EXPECT_EQ(m["magnitude:6:disp-off-by-element:+4"]->status, MutantStatus::NoCoverage);
    EXPECT_FALSE(m["twice:5:add-sub:subl"]->source.known());
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_NE(c.warnings[0].find("no source locations"), std::string::npos) << c.warnings[0];
    // Without a place in zarntest.c the open report keeps the mutant in the listing.
    nlohmann::json r = to_mutation_report(c);
    EXPECT_EQ(r["files"]["zarntest.s"]["mutants"].size(), 2u);
    EXPECT_EQ(r["files"]["zarntest.c"]["mutants"].size(), 0u);
}

// A linker that refuses text relocations cannot link the coverage build:
// every instruction then counts as run, and the report says so.
TEST(MutateEndToEnd, WithoutACoverageBuildEveryMutantCountsAsCovered)
{
    MutateOptions o = fixture_options();
    o.cc = {"gcc", "-m32", "-Wl,-z,text"};
    o.mutant_ids = {"twice:5:add-sub:subl", "magnitude:6:disp-off-by-element:+4"};
    Campaign c = run_campaign(o);
    auto m = by_id(c);
    EXPECT_FALSE(c.coverage_measured);
    EXPECT_EQ(m["twice:5:add-sub:subl"]->status, MutantStatus::KilledOutput);
    EXPECT_EQ(m["magnitude:6:disp-off-by-element:+4"]->status, MutantStatus::Survived); // run, never reached
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_NE(c.warnings[0].find("coverage not measured"), std::string::npos) << c.warnings[0];
    EXPECT_NE(render_text(c).find("coverage not measured"), std::string::npos);
}

// A reference whose output differs by the deviations listed for it serves,
// and its mutants are held against that output; a deviation listed for
// another compiler excuses nothing.
TEST(MutateEndToEnd, AReferenceWithItsListedDeviationsServes)
{
    std::string dir = testing::TempDir() + "/listed-deviation";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/zarntest.out") << "alpha:\n41\nbeta:\n10\n";
    auto listed = [&](const std::string &compiler) {
        std::ofstream(dir + "/deviations.json")
            << R"([{"compiler": ")" << compiler
            << R"(", "section": "alpha_test", "expected": "41", "actual": "42", "reason": "a test"}])";
    };
    MutateOptions o = fixture_options();
    o.expected_path = dir + "/zarntest.out";
    o.mutant_ids = {"twice:5:add-sub:subl"};
    listed("gcc");
    Campaign c = run_campaign(o);
    ASSERT_EQ(c.mutants.size(), 1u);
    EXPECT_EQ(c.mutants[0].status, MutantStatus::KilledOutput);
    EXPECT_EQ(c.mutants[0].detected_in, "alpha_test");
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_NE(c.warnings[0].find(R"(listed for gcc )"), std::string::npos) << c.warnings[0];
    EXPECT_NE(c.warnings[0].find(R"(alpha_test "42" for "41")"), std::string::npos) << c.warnings[0];
    listed("clang");
    EXPECT_THROW(run_campaign(o), ReferenceError);
}

// clang's listing (comments after labels and instructions, its own
// directives) gives a campaign like gcc's, with places in zarntest.c.
TEST(MutateEndToEnd, ClangListingsGetACampaign)
{
    MutateOptions o = fixture_options();
    o.cc = {"clang", "-m32"};
    o.mutant_ids = {};
    o.operators = {"add-sub"};
    Campaign c = run_campaign(o);
    std::set<std::string> functions;
    bool killed_in_alpha = false;
    for (const auto &m : c.mutants) {
        functions.insert(m.function);
        EXPECT_TRUE(m.source.known()) << m.id;
        killed_in_alpha |= m.status == MutantStatus::KilledOutput && m.detected_in == "alpha_test";
    }
    EXPECT_TRUE(functions.count("twice") && functions.count("sum_to")) << c.mutants.size() << " mutants";
    EXPECT_TRUE(killed_in_alpha);
}

// clang -O2 inlines both sections into main: their code there counts for
// them, by the source lines it comes from, and their out-of-line copies,
// which nothing calls, are theirs and never run.
TEST(MutateEndToEnd, InlinedSectionsCountForThemselves)
{
    MutateOptions o = fixture_options();
    o.cc = {"clang", "-m32", "-O2"};
    o.mutant_ids = {};
    o.operators = {"const-off-by-one"};
    Campaign c = run_campaign(o);
    std::map<std::string, std::set<std::string>> sections_in; // function -> sections of its mutants
    for (const auto &m : c.mutants) {
        sections_in[m.function].insert(m.section);
        if (m.function == "alpha_test")
            EXPECT_EQ(m.status, MutantStatus::NoCoverage) << m.id;
    }
    EXPECT_EQ(sections_in["main"], (std::set<std::string>{driver_section, "alpha_test", "beta_test"}));
    EXPECT_EQ(sections_in["alpha_test"], (std::set<std::string>{"alpha_test"}));
    auto forty_two = std::find_if(c.mutants.begin(), c.mutants.end(), [](const MutantResult &m) {
        return m.function == "main" && m.original.find("$42") != std::string::npos;
    });
    ASSERT_NE(forty_two, c.mutants.end());
    EXPECT_EQ(forty_two->section, "alpha_test");
    EXPECT_EQ(forty_two->detected_in, "alpha_test");
}

// A compiler whose listing declares no function gets no campaign (and no
// score of nothing).
TEST(MutateEndToEnd, AListingWithoutFunctionsIsRefused)
{
    std::string cc = testing::TempDir() + "/cc-without-type.sh";
    std::ofstream(cc) << "#!/bin/sh\n"
                         "out=; prev=; for a; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n"
                         "gcc -m32 \"$@\" || exit 1\n"
                         "case \" $* \" in *\" -S \"*) sed -i '/\\.type/d' \"$out\";; esac\n";
    ASSERT_EQ(std::system(("chmod +x " + cc).c_str()), 0);
    MutateOptions o = fixture_options();
    o.cc = {cc};
    o.mutant_ids = {};
    try {
        run_campaign(o);
        ADD_FAILURE() << "no error";
    } catch (const ReferenceError &e) {
        EXPECT_NE(std::string(e.what()).find("declares no function"), std::string::npos) << e.what();
    }
}

TEST(MutateEndToEnd, AProgramThatDoesNotMatchIsRefused)
{
    MutateOptions o = fixture_options();
    o.expected_path = testing::TempDir() + "/wrong.out";
    std::ofstream(o.expected_path) << "alpha:\n41\nbeta:\n10\n";
    EXPECT_THROW(run_campaign(o), ReferenceError);
    o = fixture_options();
    o.mutant_ids = {"nosuch:1:add-sub:subl"};
    EXPECT_THROW(run_campaign(o), InputError);
    o = fixture_options();
    o.operators = {"no-such-operator"};
    EXPECT_THROW(run_campaign(o), InputError);
}

} // namespace
} // namespace zarn
