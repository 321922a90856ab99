// Simulated faulty compilers: flags that change the target's data model or
// calling convention must change the transcript (or break the build or the
// run), and flags that leave the program's values alone must change
// nothing. tests/mutate/compiler-flags.tsv records what each flag does.
#include "zarncheck/build.hpp"
#include "zarncheck/compare.hpp"
#include "zarncheck/process.hpp"
#include "zarncheck/transcript.hpp"
#include "zarncheck/words.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace zarn {
namespace {

// Builds and runs the real test program once for each flag in the table and compares what happens
// with the table's row. load_rows reads the table, and observe does one build and run and sums it
// up as an outcome and a list of sections. The test first makes sure that the program is complete
// and matches without extra flags, then observes all rows in parallel threads, and judges them
// after the threads have ended.
const std::string root = ZARN_SOURCE_ROOT;

struct FlagRow {
    std::string flag, kind, outcome, sections, note;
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
        // A row may stop early: getline yields no column after a final tab, so a row that ends
        // with "match" and a tab has three. Filling up to five makes the missing ones empty and
        // the indexing below valid.
        cols.resize(5);
        rows.push_back({cols[0], cols[1], cols[2], cols[3], cols[4]});
    }
    return rows;
}

// What a build with the flags does: "match", "differs", "crash", "timeout"
// or "build-failed", and the sections whose lines differ.
std::pair<std::string, std::string> observe(const Expected &expected, const std::string &flags)
{
    WorkDir dir(root + "/lib");
    BuildSpec spec;
    spec.compiler = {"gcc", "-m32"};
    spec.flags = split_command(flags);
    spec.dir = dir.path();
    BuildResult b = build_program(spec);
    if (!b.ok)
        return {"build-failed", ""};
    ProcessSpec run;
    run.argv = {b.output_path};
    run.cwd = dir.path();
    run.timeout = std::chrono::seconds(20);
    ProcessResult r = run_process(run);
    // Output that was cut off for its length also counts as incomplete, and so is reported as
    // "crash" below, even if the program exited with 0.
    bool complete = r.outcome == Outcome::Exited && r.exit_code == 0 && !r.out_truncated;
    std::vector<std::string> lines = split_lines(r.out);
    // Without its final newline the last line may be half a line, which would be compared as a
    // wrong one.
    if (!complete && !r.out.empty() && r.out.back() != '\n')
        lines.pop_back(); // cut by the crash
    Comparison c = compare_transcripts(expected, lines, complete);
    std::string sections;
    // Joined with commas and no spaces, such as "a,b", because the test compares this text with
    // the table's column as it stands.
    for (const auto &d : c.diffs)
        sections += (sections.empty() ? "" : ",") + d.section;
    // Must come before the next check: a run that timed out is incomplete too and would be called
    // a crash.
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
    // Without this run, a mismatch that the program has anyway would be blamed on the flags.
    if (observe(expected, "").first != "match")
        GTEST_SKIP() << "the compiler-flag table needs the complete program: gcc -m32 does not print "
                        "expected/zarntest.out yet";

    std::vector<FlagRow> rows = load_rows();
    // A table that could not be opened gives no rows, and the loops below would then pass without
    // checking anything.
    ASSERT_GE(rows.size(), 11u);
    // Sized before the threads start, so each writes its own element and the vector never moves;
    // the rows and the expected transcript are just read.
    std::vector<std::pair<std::string, std::string>> seen(rows.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < rows.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = observe(expected, rows[i].flag); });
    for (auto &t : threads)
        t.join();

    std::string gaps;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FlagRow &row = rows[i];
        // Any other kind would slip past both checks on the kind further down.
        ASSERT_TRUE(row.kind == "model" || row.kind == "neutral") << row.flag << ": kind is model or neutral";
        EXPECT_EQ(seen[i].first + " " + seen[i].second, row.outcome + " " + row.sections)
            << row.flag << ": the table says otherwise; the row would read\n"
            << row.flag << "\t" << row.kind << "\t" << seen[i].first << "\t" << seen[i].second;
        if (row.kind == "neutral")
            EXPECT_EQ(row.outcome, "match") << row.flag << " must change nothing: the program has a fault";
        // A model flag that goes unnoticed is no failure if the table says so; it is collected for
        // the note at the end.
        if (row.kind == "model" && row.outcome == "match")
            gaps += " " + row.flag;
    }
    if (!gaps.empty())
        std::cout << "[ note     ] data-model flags that the transcript does not notice yet:" << gaps << "\n";
}

} // namespace
} // namespace zarn
