#include "zarncheck/mutate/campaign.hpp"
#include "zarncheck/mutate/elf.hpp"
#include "zarncheck/mutate/report.hpp"
#include "zarncheck/base/process.hpp"
#include "zarncheck/check/transcript.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

namespace zarn {
namespace {

std::vector<std::string> some_ids(std::size_t n)
{
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < n; ++i)
        ids.push_back("fn" + std::to_string(i % 7) + ":" + std::to_string(i) + ":add-sub:subl");
    return ids;
}

TEST(MutateSharding, ShardsPartitionEveryMutantExactlyOnce)
{
    auto ids = some_ids(1000);
    std::vector<int> owners(ids.size(), 0);
    for (unsigned k = 1; k <= 4; ++k)
        for (std::size_t i = 0; i < ids.size(); ++i)
            owners[i] += in_shard(ids[i], k, 4);
    EXPECT_TRUE(std::all_of(owners.begin(), owners.end(), [](int n) { return n == 1; }));
    std::size_t first = std::count_if(ids.begin(), ids.end(), [](const std::string &id) { return in_shard(id, 1, 4); });
    EXPECT_GT(first, 150u); // roughly a quarter each
    EXPECT_LT(first, 350u);
}

TEST(MutateSharding, SampleIsStableAndSeeded)
{
    auto ids = some_ids(500);
    auto a = sample_indices(ids, 7, 50), b = sample_indices(ids, 7, 50), c = sample_indices(ids, 8, 50);
    EXPECT_EQ(a.size(), 50u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    // Removing a mutant outside the sample leaves the sample's identities as they were.
    std::set<std::string> before;
    for (auto i : a)
        before.insert(ids[i]);
    std::size_t outside = 0;
    while (before.count(ids[outside]))
        ++outside;
    auto fewer = ids;
    fewer.erase(fewer.begin() + outside);
    std::set<std::string> after;
    for (auto i : sample_indices(fewer, 7, 50))
        after.insert(fewer[i]);
    EXPECT_EQ(before, after);
    EXPECT_EQ(sample_indices(ids, 7, 1000).size(), 500u);
}

TEST(MutateSharding, ParsesShardOrRejectsIt)
{
    EXPECT_EQ(parse_shard("2/4"), std::make_pair(2u, 4u));
    for (const char *bad : {"0/4", "5/4", "2", "2/", "a/b", "2/4x", "-1/4"})
        EXPECT_THROW(parse_shard(bad), InputError) << bad;
}

MutantResult mutant(const std::string &id, std::size_t ordinal, MutantStatus s, const std::string &digest)
{
    MutantResult m;
    m.id = id;
    m.ordinal = ordinal;
    m.section = "s";
    m.op = "add-sub";
    m.status = s;
    m.code_digest = digest;
    return m;
}

TEST(MutateDuplicates, OriginalCodeAndEarlierMutantsAreNotCounted)
{
    std::vector<MutantResult> ms = {mutant("a", 0, MutantStatus::Survived, "orig"),
                                    mutant("b", 1, MutantStatus::KilledOutput, "x"),
                                    mutant("c", 2, MutantStatus::KilledOutput, "x"),
                                    mutant("d", 3, MutantStatus::CompileError, "")};
    resolve_duplicates(ms, "orig");
    EXPECT_EQ(ms[0].status, MutantStatus::SameCode);
    EXPECT_EQ(ms[1].status, MutantStatus::KilledOutput);
    EXPECT_EQ(ms[2].status, MutantStatus::Duplicate);
    EXPECT_EQ(ms[2].duplicate_of, "b");
    EXPECT_EQ(ms[3].status, MutantStatus::CompileError);
    Tally t = tally(ms);
    EXPECT_EQ(t.valid(), 1u);
    EXPECT_EQ(t.score_covered(), 100.0);
}

TEST(MutateTally, ScoresOverCoveredAndValidMutantsWithAndWithoutIgnored)
{
    std::vector<MutantResult> ms;
    for (auto s : {MutantStatus::KilledOutput, MutantStatus::KilledCrash, MutantStatus::Timeout,
                   MutantStatus::Survived, MutantStatus::NoCoverage, MutantStatus::Ignored,
                   MutantStatus::CompileError, MutantStatus::SameCode, MutantStatus::Duplicate})
        ms.push_back(mutant(status_name(s), ms.size(), s, ""));
    Tally t = tally(ms);
    EXPECT_EQ(t.killed(), 3u);
    EXPECT_EQ(t.covered(), 4u);
    EXPECT_EQ(t.valid(), 5u);
    EXPECT_EQ(t.total(), 9u);
    EXPECT_EQ(t.score_covered(), 75.0);
    EXPECT_EQ(t.score_valid(), 60.0);
    EXPECT_EQ(t.score_covered(true), 60.0);
    EXPECT_EQ(t.score_valid(true), 50.0);
    EXPECT_EQ(Tally{}.score_covered(), std::nullopt);
    for (const auto &m : ms)
        EXPECT_EQ(status_from_name(status_name(m.status)), m.status);
}

Campaign part(unsigned shard, std::vector<MutantResult> mutants)
{
    Campaign c;
    c.cc_line = "gcc -m32 -O0";
    c.shard_count = 2;
    c.shards = {shard};
    c.code_digest = "orig";
    c.assembly_digest = "asm";
    c.assembly = "\tmovl\t$1, %eax\n";
    c.sections = {"s", "(driver)"};
    c.mutants = std::move(mutants);
    return c;
}

TEST(MutateMerge, PartsJoinInListingOrderAndDuplicatesAcrossShardsAreResolved)
{
    // b (shard 2) and c (shard 1) assembled to the same code: in one
    // campaign c would have been the duplicate of the earlier b.
    Campaign one = part(1, {mutant("a", 0, MutantStatus::KilledCrash, "p"), mutant("c", 2, MutantStatus::Survived, "q")});
    Campaign two = part(2, {mutant("b", 1, MutantStatus::Survived, "q")});
    // Through JSON and back, as --merge reads the parts.
    Campaign merged = merge_campaigns({campaign_from_json(to_json(one), "one"), campaign_from_json(to_json(two), "two")});
    ASSERT_EQ(merged.mutants.size(), 3u);
    EXPECT_EQ(merged.mutants[0].id, "a");
    EXPECT_EQ(merged.mutants[1].id, "b");
    EXPECT_EQ(merged.mutants[2].status, MutantStatus::Duplicate);
    EXPECT_EQ(merged.shards, (std::vector<unsigned>{1, 2}));
    EXPECT_TRUE(merged.warnings.empty());
    Tally t = tally(merged.mutants);
    EXPECT_EQ(t.killed(), 1u);
    EXPECT_EQ(t.survived, 1u);
}

TEST(MutateMerge, RejectsPartsThatDoNotBelongTogether)
{
    Campaign one = part(1, {mutant("a", 0, MutantStatus::Survived, "p")});
    Campaign other_cc = part(2, {});
    other_cc.cc_line = "gcc -m32 -O2";
    Campaign other_program = part(2, {});
    other_program.assembly_digest = "changed";
    EXPECT_THROW(merge_campaigns({one, other_cc}), InputError);
    EXPECT_THROW(merge_campaigns({one, other_program}), InputError);
    EXPECT_THROW(merge_campaigns({one, part(1, {})}), InputError); // the same shard twice
    EXPECT_THROW(campaign_from_json(nlohmann::json{{"tool", "other"}}, "x"), InputError);
    Campaign alone = merge_campaigns({one});
    ASSERT_EQ(alone.warnings.size(), 1u); // shard 2 of 2 is missing
    EXPECT_NE(alone.warnings[0].find("2/2"), std::string::npos);
}

TEST(MutateOwnership, FirstSectionInRunOrderOwnsSharedFunctionsAndTheDriverItsOwn)
{
    Ownership o = assign_owners({"string_test", "funcptr_test"},
                                {{"string_test", {"string_test", "num", "fib", "__x86.get_pc_thunk.bx"}},
                                 {"funcptr_test", {"funcptr_test", "num"}}},
                                {"main"});
    EXPECT_EQ(o.owners.at("num"), "string_test");
    EXPECT_EQ(o.owners.at("funcptr_test"), "funcptr_test");
    EXPECT_EQ(o.owners.at("main"), driver_section);
    EXPECT_EQ(o.owners.at("__x86.get_pc_thunk.bx"), driver_section);
    ASSERT_EQ(o.notes.size(), 1u);
    EXPECT_NE(o.notes[0].find("num"), std::string::npos);
    // Clones made by the optimiser belong with their origin.
    EXPECT_EQ(owner_of(o.owners, "fib.part.0"), "string_test");
    EXPECT_EQ(owner_of(o.owners, "mystery"), unowned_section);
}

// Only the calls of sections get the fill before them, and main first makes
// the stack protector's canary a fixed word; a listing whose main calls no
// section is left as it was.
TEST(MutateStackFill, BeforeEachSectionAndAFixedCanary)
{
    const std::string listing = "\t.text\nmain:\n\tpushl\t%ebp\n\tcall\tsa\n\tcall\tputs\n\tcall\tsb\n"
                                "\tret\n\t.size\tmain, .-main\nsa:\n\tcall\tsb\n\tret\n";
    std::string filled = with_stack_fill(listing, {"sa", "sb"});
    const std::string fill_call = "#APP\n\tcall\t.Lzarncheck_fill_stack\n#NO_APP\n";
    EXPECT_NE(filled.find("main:\n#APP\n\tmovl\t$0x10411000, %gs:20\n#NO_APP\n\tpushl"), std::string::npos) << filled;
    EXPECT_NE(filled.find(fill_call + "\tcall\tsa\n\tcall\tputs\n" + fill_call + "\tcall\tsb\n"), std::string::npos)
        << filled;
    EXPECT_NE(filled.find("sa:\n\tcall\tsb\n"), std::string::npos) << "only main's calls are filled before";
    EXPECT_NE(filled.find(".Lzarncheck_fill_stack:\n"), std::string::npos);
    EXPECT_EQ(with_stack_fill(listing, {"sc"}), listing);
}

TEST(MutateClassify, RunOutcomes)
{
    Expected e;
    e.lines = {"a:", "1", "b:", "2"};
    e.sections = {{"sa", 0, 2}, {"sb", 2, 2}};
    const std::string text = "a:\n1\nb:\n2\n";
    auto run = [](Outcome o, int code, const std::string &out) {
        ProcessResult r;
        r.outcome = o;
        r.exit_code = code;
        r.signal = o == Outcome::Signaled ? 11 : 0;
        r.out = out;
        return r;
    };
    struct Row {
        ProcessResult r;
        MutantStatus status;
        std::string section;
    };
    std::vector<Row> rows = {
        {run(Outcome::Exited, 0, text), MutantStatus::Survived, ""},
        {run(Outcome::Exited, 0, "a:\n1\nb:\n3\n"), MutantStatus::KilledOutput, "sb"},
        {run(Outcome::Exited, 1, text), MutantStatus::KilledCrash, ""},
        // Output lost in the pipe's buffer names no section; a line that
        // came and differs does, and a line cut by the crash does not count.
        {run(Outcome::Signaled, 0, "a:\n1\n"), MutantStatus::KilledCrash, ""},
        {run(Outcome::Signaled, 0, "a:\n9\n"), MutantStatus::KilledCrash, "sa"},
        {run(Outcome::TimedOut, 0, "a:\n1\nb"), MutantStatus::Timeout, ""},
        {run(Outcome::Exited, 0, "a:\n1\nb:\n2"), MutantStatus::KilledOutput, ""}, // last newline missing
    };
    // Output beyond the cap is killed by its output however the run ended:
    // the runner's kill races the child's own exit, crash or timeout.
    for (Outcome o : {Outcome::Exited, Outcome::Signaled, Outcome::TimedOut}) {
        ProcessResult r = run(o, 0, "a:\n1\nb:\n2\n2\n2\n");
        r.out_truncated = true;
        rows.push_back({r, MutantStatus::KilledOutput, "sb"});
    }
    for (const auto &row : rows) {
        RunVerdict v = classify_run(row.r, e, text);
        EXPECT_EQ(status_name(v.status), std::string(status_name(row.status))) << row.r.out;
        EXPECT_EQ(v.detected_in, row.section) << row.r.out;
    }
}

TEST(MutateEquivalents, ListedSurvivorsAreSetApartAndStaleEntriesWarned)
{
    std::string path = testing::TempDir() + "/equivalents.tsv";
    std::ofstream(path) << "# cc\tid\toriginal\tmutated\tproof\treason\n"
                        << "*\ta\tmovl $1, %eax\t(dropped)\tdead-value\tthe value is never read\n";
    EXPECT_THROW(load_equivalents(testing::TempDir() + "/none.tsv"), InputError);
    std::ofstream(testing::TempDir() + "/bad.tsv") << "*\ta\tonly three\n";
    EXPECT_THROW(load_equivalents(testing::TempDir() + "/bad.tsv"), InputError);

    // Instructions are written with blanks where the listing has tabs.
    auto entries = load_equivalents(path);
    ASSERT_EQ(entries.size(), 1u);
    EquivalentEntry e = entries[0];
    Campaign c;
    c.cc_line = "gcc -m32 -O0";
    MutantResult m = mutant("a", 0, MutantStatus::Survived, "x");
    m.original = "movl\t$1, %eax";
    c.mutants = {m};
    apply_equivalents(c, entries);
    EXPECT_EQ(c.mutants[0].status, MutantStatus::Ignored);
    EXPECT_EQ(c.mutants[0].detail, "the value is never read");
    EXPECT_EQ(c.mutants[0].ignored_by, "list dead-value");
    EXPECT_TRUE(c.warnings.empty());

    c.mutants[0].status = MutantStatus::KilledOutput;
    apply_equivalents(c, {e});
    EXPECT_EQ(c.mutants[0].status, MutantStatus::KilledOutput);
    ASSERT_EQ(c.warnings.size(), 1u); // listed but killed

    // A row for a mutant that a rule proves is reported, and the rule's proof stays.
    Campaign ruled = c;
    ruled.warnings.clear();
    ruled.mutants[0].status = MutantStatus::Ignored;
    ruled.mutants[0].ignored_by = "rule unread-slot";
    apply_equivalents(ruled, {e});
    EXPECT_EQ(ruled.mutants[0].ignored_by, "rule unread-slot");
    ASSERT_EQ(ruled.warnings.size(), 1u);
    EXPECT_NE(ruled.warnings[0].find("a is not needed: the rule unread-slot proves it"), std::string::npos);

    // A row for one compiler holds whatever warning options the campaign's
    // command adds, but not other options.
    EXPECT_EQ(without_warning_options("gcc -m32 -Wno-error=implicit-int -O0 -w -Wl,-z,now"), "gcc -m32 -O0 -Wl,-z,now");
    c.mutants[0].status = MutantStatus::Survived;
    e.cc = "gcc -m32 -O0";
    c.cc_line = "gcc -m32 -O0 -Wno-error=implicit-int -Werror";
    apply_equivalents(c, {e});
    EXPECT_EQ(c.mutants[0].status, MutantStatus::Ignored);
    c.mutants[0].status = MutantStatus::Survived;
    c.cc_line = "gcc -m32 -O0 -fno-pie";
    apply_equivalents(c, {e});
    EXPECT_EQ(c.mutants[0].status, MutantStatus::Survived);
    c.mutants[0].status = MutantStatus::KilledOutput;
    c.cc_line = "gcc -m32 -O0";

    e.original = "movl\t$2, %eax";
    apply_equivalents(c, {e});
    EXPECT_EQ(c.warnings.size(), 2u); // stale: the instruction changed
    EXPECT_EQ(c.warnings.back().find("label"), std::string::npos);

    // A jump to another label is stale too, with the hint that only the
    // label's number moved.
    c.mutants[0].original = "jne\t.L331";
    c.mutants[0].mutated = "je\t.L331";
    e.original = "jne .L330";
    e.mutated = "je .L330";
    apply_equivalents(c, {e});
    ASSERT_EQ(c.warnings.size(), 3u);
    EXPECT_NE(c.warnings.back().find("(only the label numbers differ)"), std::string::npos);
    // So is the address of a constant whose number moved.
    c.mutants[0].original = "leal\t.LC258@GOTOFF(%ebx), %eax";
    c.mutants[0].mutated = "leal\t.LC258@GOTOFF+4(%ebx), %eax";
    e.original = "leal .LC257@GOTOFF(%ebx), %eax";
    e.mutated = "leal .LC257@GOTOFF+4(%ebx), %eax";
    apply_equivalents(c, {e});
    ASSERT_EQ(c.warnings.size(), 4u);
    EXPECT_NE(c.warnings.back().find("(only the label numbers differ)"), std::string::npos);
}

// A row must name a proof from the code; one that rests on the values the
// program computes, or names no proof, is refused with the proofs it may
// name.
TEST(MutateEquivalents, RowsWithoutAProofFromTheCodeAreRefused)
{
    for (const char *proof : {"printed-values", "", "dead"}) {
        std::string path = testing::TempDir() + "/unproven.tsv";
        std::ofstream(path) << "gcc -m32 -O0\tnum:7:signedness:shrl\tsarl $31, %edx\tshrl $31, %edx\t" << proof
                            << "\tn is never negative: num prints non-negative numbers only\n";
        try {
            load_equivalents(path);
            ADD_FAILURE() << "accepted proof \"" << proof << "\"";
        } catch (const InputError &e) {
            std::string what = e.what();
            EXPECT_NE(what.find("unproven.tsv:1: "), std::string::npos) << what;
            EXPECT_NE(what.find("dead-value"), std::string::npos) << what;
            EXPECT_NE(what.find("a survivor"), std::string::npos) << what;
        }
    }
}

// The project's own list loads: every row has its six columns and a proof
// (a row added without one would otherwise stop the next campaign).
TEST(MutateEquivalents, TheProjectsListLoads)
{
    auto entries = load_equivalents(std::string(ZARN_TEST_DATA) + "/mutate/equivalent-mutants.tsv");
    EXPECT_GT(entries.size(), 0u);
    for (const auto &e : entries)
        EXPECT_FALSE(e.reason.empty()) << e.id;
}

TEST(MutateElf, CodeBytesOfAnObject)
{
    std::string dir = testing::TempDir();
    std::ofstream(dir + "/a.s") << "\t.text\n\tmovl\t$1, %eax\n\tret\n";
    std::ofstream(dir + "/b.s") << "\t.text\n\tmovl\t$2, %eax\n\tret\n\t.data\n\t.long 5\n";
    std::ofstream(dir + "/c.s") << "\t.text\n\tmovl\t$1, %eax\n\tret\n\t.data\n\t.long 6\n";
    for (const char *f : {"a", "b", "c"}) {
        std::string cmd = "cd " + dir + " && gcc -m32 -c " + f + ".s -o " + f + ".o";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string a = read_code_bytes(dir + "/a.o");
    EXPECT_NE(a.find("\xb8\x01\x00\x00\x00\xc3", 0, 6), std::string::npos);
    EXPECT_NE(code_digest(a), code_digest(read_code_bytes(dir + "/b.o")));
    EXPECT_EQ(code_digest(a), code_digest(read_code_bytes(dir + "/c.o"))); // data is not code
    EXPECT_THROW(read_code_bytes(dir + "/a.s"), std::runtime_error);
    EXPECT_THROW(read_code_bytes(dir + "/missing.o"), std::runtime_error);
}

} // namespace
} // namespace zarn
