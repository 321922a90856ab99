// Simulated faulty compilers: flags that change the target's data model or
// calling convention must change the transcript (or break the build or the
// run), and flags that leave the program's values alone must change
// nothing. tests/mutate/compiler-flags.tsv records what each flag does, in
// the whole build and in mixed builds, where gcc -m32 with the flag builds
// one half of the program and gcc -m32 -O2 the other.
#include "zarncheck/check/build.hpp"
#include "zarncheck/check/compare.hpp"
#include "zarncheck/check/mixed.hpp"
#include "zarncheck/base/process.hpp"
#include "zarncheck/check/transcript.hpp"
#include "zarncheck/base/words.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

namespace zarn {
namespace {

const std::string root = ZARN_SOURCE_ROOT;

struct FlagRow {
    std::string flag, build, kind, outcome, sections, note;
};

std::vector<FlagRow> load_rows()
{
    std::ifstream in(std::string(ZARN_TEST_DATA) + "/mutate/compiler-flags.tsv");
    std::vector<FlagRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cols;
        std::stringstream s(line);
        for (std::string col; std::getline(s, col, '\t');)
            cols.push_back(col);
        cols.resize(6);
        rows.push_back({cols[0], cols[1], cols[2], cols[3], cols[4], cols[5]});
    }
    return rows;
}

const std::vector<std::string> gcc = {"gcc", "-m32"};
// The other half of a mixed build, and its linker, as zarncheck --abi-with
// has it by default.
const std::vector<std::string> reference = {"gcc", "-m32", "-O2"};
const auto build_timeout = std::chrono::minutes(2);

// The reference's two halves, built once for every mixed build.
struct ReferenceHalves {
    WorkDir dir{root + "/lib"};
    MixedStep callees = build_half(reference, Half::Callees, {}, dir.path(), build_timeout);
    MixedStep callers = build_half(reference, Half::Callers, {}, dir.path(), build_timeout);
};

// Builds the program as the row says in dir: whole, or with the flagged
// compiler building the "callees" or the "callers" half. Empty on failure.
std::string build_as(const std::string &build, const std::vector<std::string> &compiler,
                     const ReferenceHalves &ref, const std::string &dir)
{
    if (build == "whole") {
        BuildSpec spec;
        spec.compiler = compiler;
        spec.dir = dir;
        BuildResult b = build_program(spec);
        return b.ok ? b.output_path : "";
    }
    Half half = build == "callees" ? Half::Callees : Half::Callers;
    MixedStep own = build_half(compiler, half, {}, dir, build_timeout);
    if (!own.ok || !ref.callees.ok || !ref.callers.ok)
        return "";
    const std::string &callees = half == Half::Callees ? own.output_path : ref.callees.output_path;
    const std::string &callers = half == Half::Callers ? own.output_path : ref.callers.output_path;
    MixedStep link = link_halves(reference, callees, callers, dir, "zarntest", build_timeout);
    return link.ok ? link.output_path : "";
}

// What a build with the flags does: "match", "differs", "crash", "timeout"
// or "build-failed", and the sections whose lines differ; for a run that
// stopped, the first section that went wrong (the one it stopped in, or one
// before it that printed wrong lines).
std::pair<std::string, std::string> observe(const Expected &expected, const FlagRow &row,
                                             const ReferenceHalves &ref)
{
    WorkDir dir(root + "/lib");
    std::vector<std::string> compiler = gcc;
    for (const auto &word : split_command(row.flag))
        compiler.push_back(word);
    std::string program = build_as(row.build, compiler, ref, dir.path());
    if (program.empty())
        return {"build-failed", ""};
    ProcessSpec run;
    run.argv = {program};
    run.cwd = dir.path();
    run.timeout = std::chrono::seconds(20);
    run.use_pty = true; // lines printed before a crash are kept
    ProcessResult r = run_process(run);
    bool complete = r.outcome == Outcome::Exited && r.exit_code == 0 && !r.out_truncated;
    std::vector<std::string> lines = split_lines(r.out);
    if (!complete && !r.out.empty() && r.out.back() != '\n')
        lines.pop_back(); // cut by the crash
    Comparison c = compare_transcripts(expected, lines, complete);
    std::vector<std::string> names;
    for (const auto &d : c.diffs)
        names.push_back(d.section);
    if (c.stop_section && std::find(names.begin(), names.end(), *c.stop_section) == names.end())
        names.push_back(*c.stop_section);
    // A run that stopped may have printed anything before it stopped, so
    // only the first section that went wrong is told for it.
    bool stopped = r.outcome == Outcome::TimedOut || !complete;
    std::string sections;
    for (const auto &name : expected.names())
        if (std::find(names.begin(), names.end(), name) != names.end() && !(stopped && !sections.empty()))
            sections += (sections.empty() ? "" : ",") + name;
    if (r.outcome == Outcome::TimedOut)
        return {"timeout", sections};
    if (!complete)
        return {"crash", sections};
    return {c.match ? "match" : "differs", sections};
}

std::string program_incomplete()
{
    std::ifstream in(root + "/lib/zarntest.c");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("@@SECTION") != std::string::npos)
        return "lib/zarntest.c still has @@SECTION placeholders";
    return "";
}

TEST(MutateCompilerFlags, EachFlagDoesWhatTheTableSays)
{
    if (std::string why = program_incomplete(); !why.empty())
        GTEST_SKIP() << "the compiler-flag table needs the complete program: " << why;
    Expected expected = load_expected(root + "/expected/zarntest.out", root + "/expected/sections.tsv");
    std::vector<FlagRow> rows = load_rows();
    ASSERT_GE(rows.size(), 11u);
    for (const auto &row : rows) {
        ASSERT_TRUE(row.kind == "model" || row.kind == "neutral") << row.flag << ": kind is model or neutral";
        ASSERT_TRUE(row.build == "whole" || row.build == "callees" || row.build == "callers")
            << row.flag << ": build is whole, callees or callers";
    }

    // gcc -m32 itself, whole and in both mixed builds, first among the rows.
    std::vector<FlagRow> plain = {{"", "whole"}, {"", "callees"}, {"", "callers"}};
    rows.insert(rows.begin(), plain.begin(), plain.end());
    ReferenceHalves ref;
    std::vector<std::pair<std::string, std::string>> seen(rows.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < rows.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = observe(expected, rows[i], ref); });
    for (auto &t : threads)
        t.join();
    if (seen[0].first != "match")
        GTEST_SKIP() << "the compiler-flag table needs the complete program: gcc -m32 does not print "
                        "expected/zarntest.out yet";
    for (std::size_t i = 1; i < plain.size(); ++i)
        ASSERT_EQ(seen[i].first + " " + seen[i].second, "match ")
            << "gcc -m32 in a mixed build with itself (" << plain[i].build << " half)";

    std::map<std::string, bool> noticed; // per flag, by any build
    for (std::size_t i = plain.size(); i < rows.size(); ++i) {
        const FlagRow &row = rows[i];
        EXPECT_EQ(seen[i].first + " " + seen[i].second, row.outcome + " " + row.sections)
            << row.flag << " (" << row.build << "): the table says otherwise; the row would read\n"
            << row.flag << "\t" << row.build << "\t" << row.kind << "\t" << seen[i].first << "\t"
            << seen[i].second;
        if (row.kind == "neutral")
            EXPECT_EQ(row.outcome, "match") << row.flag << " must change nothing: the program has a fault";
        noticed[row.flag] = noticed[row.flag] || row.outcome != "match";
    }
    std::string gaps;
    for (std::size_t i = plain.size(); i < rows.size(); ++i)
        if (rows[i].kind == "model" && !noticed[rows[i].flag] && gaps.find(" " + rows[i].flag) == std::string::npos)
            gaps += " " + rows[i].flag;
    if (!gaps.empty())
        std::cout << "[ note     ] data-model flags that the transcript does not notice yet:" << gaps << "\n";
}

} // namespace
} // namespace zarn
