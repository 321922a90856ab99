/*
 * Checks how lines of the expected transcript are traced back to the statements of lib/zarntest.c
 * that print them, and to the calls that lead there. Expected positions are looked up by searching
 * the program's text, then compared with what the map says. The fixture's tests share one
 * transcript and one map, made once and only read afterwards. The tests that fill a cache work on
 * a scratch copy of the program with a cache directory of their own, so they can alter both
 * without touching the source tree.
 */
#include "zarncheck/check/source_map.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace zarn {
namespace {

const std::string root = ZARN_SOURCE_ROOT;

std::vector<std::string> program_lines()
{
    std::ifstream in(root + "/lib/zarntest.c");
    std::ostringstream text;
    text << in.rdbuf();
    return split_lines(text.str());
}

// The 1-based line of the first line holding text after the first line
// holding after (from the top when after is empty): statements are found by
// what they say, since other changes move them.
int line_of(const std::vector<std::string> &source, const std::string &text, const std::string &after = "")
{
    // The search for text starts on the line that holds after, not below it, so both may stand on
    // one line. If after is not found, i is already at the end and the second loop does not run.
    std::size_t i = 0;
    if (!after.empty())
        while (i < source.size() && source[i].find(after) == std::string::npos)
            ++i;
    for (; i < source.size(); ++i)
        if (source[i].find(text) != std::string::npos)
            return static_cast<int>(i) + 1;
    // ASSERT_ macros return without a value and cannot be used in a function returning int, so the
    // failure is recorded and 0 returned, which is no valid 1-based line.
    ADD_FAILURE() << "no line holds " << text << " after " << after;
    return 0;
}

class SourceMapTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. The transcript has to be loaded first, because
    // the map is made from it and has one entry per transcript line.
    static void SetUpTestSuite()
    {
        all_ = new Expected(load_expected(root + "/expected/zarntest.out", root + "/expected/sections.tsv"));
        SourceMapSettings settings;
        settings.source_dir = root + "/lib";
        map_ = new SourceMap(source_map_for(settings, *all_));
    }
    static void TearDownTestSuite()
    {
        delete map_;
        delete all_;
    }
    static Expected *all_;
    static SourceMap *map_;
};

Expected *SourceMapTest::all_ = nullptr;
SourceMap *SourceMapTest::map_ = nullptr;

struct KnownLine {
    const char *what;
    const char *section;
    std::size_t line_in_section;
    const char *expected_text;    // the transcript line, as a check on the row itself
    const char *printed_by;       // text of the printing statement's line...
    const char *printed_after;    // ...first found after this line
    int printed_offset;           // lines below the found one
    const char *function;         // the function it stands in
    const char *caller;           // for a helper: text of the section's call, else nullptr
    const char *caller_after;
};

TEST_F(SourceMapTest, KnownLinesComeFromTheirStatements)
{
    const KnownLine table[] = {
        {"printf in a section", "typedef_test", 3, "mytype2=2", "printf(\"mytype2=%d\\n\", mytype2);", "",
         0, "typedef_test", nullptr, nullptr},
        {"printf in a helper", "cast_test", 2, "-1 -1 255 65535", "printf(\"%d %d %d %d\\n\", a, b, c, d);",
         "void cast1(", 0, "cast1", "cast1(a, a, a, a);", "void cast_test("},
        {"the same text printed directly", "cast_test", 3, "-1 -1 255 65535",
         "printf(\"%.0d%.0d%d %d %d %d\\n\", 0, 0, c, s, (int)b, (int)d);", "void cast_test(", 0, "cast_test", nullptr,
         nullptr},
        {"putchar in a helper called through a pointer", "funcptr_test", 2, "12345", "putchar(*p);",
         "void num(", 0, "num", "func(12345);", "void funcptr_test("},
        {"a line under #line without a file name", "macro_test", 20, "__LINE__=201 __FILE__=zarntest.c",
         "#line 200", "", 1, "macro_test", nullptr, nullptr},
        {"a line under #line with a file name", "macro_test", 21, "__LINE__=204 __FILE__=test",
         "#line 203 \"test\"", "", 1, "macro_test", nullptr, nullptr},
        {"a loop of prints", "loop_test", 1, "0123456789", "printf(\"%d\", i++);", "void loop_test(", 0,
         "loop_test", nullptr, nullptr},
    };
    std::vector<std::string> source = program_lines();
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        const Section *section = all_->find(row.section);
        ASSERT_NE(section, nullptr);
        ASSERT_EQ(all_->lines[section->first + row.line_in_section - 1], row.expected_text);
        const LineSource *found = map_->find(*all_, row.section, row.line_in_section);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->printed_at.line, line_of(source, row.printed_by, row.printed_after) + row.printed_offset);
        EXPECT_EQ(found->printed_at.function, row.function);
        if (!row.caller) {
            // When the section's own function prints the line there is no call to report, so
            // called_from must be empty, not a copy of printed_at.
            EXPECT_FALSE(found->called_from);
            continue;
        }
        ASSERT_TRUE(found->called_from);
        // The call reported is the one standing in the section's function, which has the same name
        // as the section.
        EXPECT_EQ(found->called_from->function, row.section);
        EXPECT_EQ(found->called_from->line, line_of(source, row.caller, row.caller_after));
    }
}

TEST_F(SourceMapTest, StatementsSpanningLinesAreJoined)
{
    std::vector<std::string> source = program_lines();
    const LineSource *found = map_->find(*all_, "macro_test", 21);
    ASSERT_NE(found, nullptr);
    // The statement is spread over source lines, and the map holds it as one line with single
    // blanks where it was broken. The escapes stay as written in the source, hence the doubled
    // backslashes here.
    EXPECT_EQ(found->printed_at.text, "printf(\"__LINE__=%d __FILE__=%s\\n\", __LINE__, __FILE__);");
    EXPECT_EQ(describe(*found), "zarntest.c:" + std::to_string(found->printed_at.line) +
                                    " printf(\"__LINE__=%d __FILE__=%s\\n\", __LINE__, __FILE__);");
}

TEST_F(SourceMapTest, EveryLineHasASource)
{
    // The two vectors are matched by index, so equal sizes are needed before entry i can be taken
    // as the source of transcript line i + 1.
    ASSERT_EQ(map_->lines.size(), all_->lines.size());
    for (std::size_t i = 0; i < map_->lines.size(); ++i)
        EXPECT_GT(map_->lines[i].printed_at.line, 0) << "transcript line " << i + 1;
}

// The call that crosses the halves of a mixed build, for a line of each
// kind: printed by a callee, by a callee called through a pointer, by the
// section with the call in the printing statement or before it, and by a
// section that calls nothing of the callees' half.
TEST_F(SourceMapTest, CrossingCallOfALine)
{
    struct Row {
        const char *what, *section;
        std::size_t line_in_section;
        const char *caller;       // text of the calling statement's line, nullptr: no crossing call
        const char *caller_after; // first found after this line
        const char *callee;
    };
    const Row table[] = {
        {"printed in the callee", "cast_test", 2, "cast1(a, a, a, a);", "void cast_test(", "cast1"},
        {"a callee called through a pointer", "funcptr_test", 2, "func(12345);", "void funcptr_test(", "num"},
        {"the call in the printing statement", "kr_test", 2, "kr_func1(3, 4)", "int kr_test(", "kr_func1"},
        {"the nearest call before the printing statement", "struct_assign_test", 3,
         "lsta2 = struct_assign_test2(lsta1, 4);", "void struct_assign_test(", "struct_assign_test2"},
        {"a section without callees", "typedef_test", 3, nullptr, nullptr, nullptr},
    };
    std::vector<std::string> source = program_lines();
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        const Section *section = all_->find(row.section);
        ASSERT_NE(section, nullptr);
        // crossing_call takes transcript lines counted from 1, so the 0-based first plus the
        // 1-based line in the section is already right and nothing is subtracted, unlike when
        // indexing lines.
        auto call = crossing_call(*map_, {section->first + row.line_in_section});
        if (!row.caller) {
            EXPECT_FALSE(call);
            continue;
        }
        ASSERT_TRUE(call);
        EXPECT_EQ(call->caller_line, line_of(source, row.caller, row.caller_after));
        // For a call through a pointer this is the function really reached: the funcptr_test row
        // has func(12345); as its text but num as its callee.
        EXPECT_EQ(call->callee, row.callee);
        EXPECT_NE(call->caller_text.find(row.caller), std::string::npos) << call->caller_text;
    }
    // The first cited line that has one is named.
    const Section *typedefs = all_->find("typedef_test"), *casts = all_->find("cast_test");
    // The typedef_test line has no crossing call, as the table above shows, so the search must go
    // on to the cast_test line instead of giving up at the first one.
    auto call = crossing_call(*map_, {typedefs->first + 3, casts->first + 2});
    ASSERT_TRUE(call);
    EXPECT_EQ(call->callee, "cast1");
    EXPECT_EQ(describe(*call), "zarntest.c:" + std::to_string(call->caller_line) +
                                   " cast1(a, a, a, a); (cast1 in the callees' half)");
}

TEST(CalleesHalf, FunctionsDefinedWhereOnlyTheCalleesAre)
{
    // a is defined under ZT_IN_CALLEES and only declared in the #else. b stands in the #else of
    // ZT_IN_CALLERS, and c under #ifndef ZT_IN_CALLERS, inside a further condition that must not
    // hide it. d depends on a condition that says nothing about halves, and e is left out of the
    // callees' half, so neither belongs in the set.
    std::vector<std::string> fixture = {
        "#ifdef ZT_IN_CALLEES", "int a(int x)", "{", "}", "#else", "int a(int x);", "#endif",
        "#ifdef ZT_IN_CALLERS", "void caller(void)", "#else", "struct s b(struct s v)", "#endif",
        "#ifndef ZT_IN_CALLERS", "#ifdef ZT_HAS_x", "ZT_OPAQUE", "void c(g)", "#endif", "#endif",
        "#ifdef ZT_HAS_y", "int d(void)", "#endif", "#ifndef ZT_IN_CALLEES", "int e(void)", "#endif",
    };
    EXPECT_EQ(callees_half_functions(fixture), (std::set<std::string>{"a", "b", "c"}));

    // The same rule on the real program, checked by sample. struct_assign_test2 is a callee and
    // struct_assign_test a caller, so names must be kept whole.
    std::set<std::string> program = callees_half_functions(program_lines());
    for (const char *callee : {"num", "ps", "fib", "cast1", "kr_func1", "struct_assign_test2", "f1"})
        EXPECT_TRUE(program.count(callee)) << callee;
    for (const char *caller : {"main", "struct_assign_test", "struct_assign_sp", "string_test", "kr_test"})
        EXPECT_FALSE(program.count(caller)) << caller;
}

TEST(StatementAt, KeepsLiteralsAndSqueezesBlanks)
{
    std::vector<std::string> source = {"    printf(\"a  (b\\n\",", "           x,   y);", "next();"};
    EXPECT_EQ(statement_at(source, 1), "printf(\"a  (b\\n\", x, y);");
    EXPECT_EQ(statement_at(source, 3), "next();");
    EXPECT_EQ(statement_at(source, 4), "");
}

TEST(CitedLines, TheExpectedLinesOfEachHunk)
{
    std::vector<std::string> diff = {"@@ -12,3 +12,2 @@ line 2 of beta", " b1", "-b2", "-b3", "+B2",
                                     "@@ -40 +39,2 @@ line 1 of delta", "-d1", "+D1", "+D2", "\\ No newline at end of output"};
    EXPECT_EQ(cited_lines(diff), (std::vector<std::size_t>{13, 14, 40}));
    EXPECT_TRUE(cited_lines({"+x", "-y"}).empty()); // no hunk header: nothing to count from
}

// The cache is read for the same program and built anew for another one.
TEST(SourceMapCache, KeyedByProgramContent)
{
    // The process id keeps test processes running at the same time apart.
    fs::path scratch = fs::temp_directory_path() / ("zarn-srcmap-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "lib");
    for (const char *file : {"zarntest.c", "stdarg.h", "stddef.h"})
        fs::copy_file(root + "/lib/" + file, scratch / "lib" / file);
    Expected all = load_expected(root + "/expected/zarntest.out", root + "/expected/sections.tsv");
    SourceMapSettings settings;
    settings.source_dir = (scratch / "lib").string();
    settings.cache_dir = (scratch / "cache").string();
    SourceMap first = source_map_for(settings, all);

    // Mark the cached map, so that reading it shows.
    std::vector<fs::path> cached;
    for (const auto &entry : fs::directory_iterator(settings.cache_dir))
        cached.push_back(entry.path());
    // With exactly one file in the cache directory, cached[0] must be the map just made.
    ASSERT_EQ(cached.size(), 1u);
    std::ifstream in(cached[0]);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::string first_line = "\"line\":" + std::to_string(first.lines[0].printed_at.line) + ",";
    ASSERT_NE(text.find(first_line), std::string::npos);
    text.replace(text.find(first_line), first_line.size(), "\"line\":99999,");
    std::ofstream(cached[0]) << text;
    // 99999 stands nowhere but in the edited file, so seeing it proves that the map was read from
    // the cache.
    EXPECT_EQ(source_map_for(settings, all).lines[0].printed_at.line, 99999);

    // Appending a comment changes the content but moves no statement. A map built anew therefore
    // gives the original line again, while a stale one would still say 99999.
    std::ofstream(scratch / "lib" / "zarntest.c", std::ios::app) << "/* changed */\n";
    EXPECT_EQ(source_map_for(settings, all).lines[0].printed_at.line, first.lines[0].printed_at.line);
    fs::remove_all(scratch);
}

// A printing statement with a byte that is not UTF-8 (here in a Latin-1
// comment) cannot go into the JSON cache: the map is still made, every time.
TEST(SourceMapCache, ProgramThatIsNotUtf8)
{
    fs::path scratch = fs::temp_directory_path() / ("zarn-srcmap-latin1-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "lib");
    for (const char *file : {"stdarg.h", "stddef.h"})
        fs::copy_file(root + "/lib/" + file, scratch / "lib" / file);
    std::vector<std::string> source = program_lines();
    // This statement prints the first transcript line, which is why the loop below compares its
    // position with lines[0].
    int line = line_of(source, "puts(\"string:\");");
    source[line - 1] += " /* caf\xe9 */";
    {
        // The block closes the stream, so the program is completely on disk before it is mapped.
        std::ofstream out(scratch / "lib" / "zarntest.c");
        for (const auto &l : source)
            out << l << "\n";
    }
    Expected all = load_expected(root + "/expected/zarntest.out", root + "/expected/sections.tsv");
    SourceMapSettings settings;
    settings.source_dir = (scratch / "lib").string();
    settings.cache_dir = (scratch / "cache").string();
    // The second run meets whatever the first left in the cache directory, and must not be misled
    // by it.
    for (int run = 0; run < 2; ++run) {
        SourceMap map = source_map_for(settings, all);
        ASSERT_EQ(map.lines.size(), all.lines.size());
        EXPECT_EQ(map.lines[0].printed_at.line, line);
    }
    fs::remove_all(scratch);
}

// The cache goes under XDG_CACHE_HOME or an existing HOME, never into a
// HOME that is not there (which writing the cache would create).
TEST(SourceMapCache, DirectoryFromTheEnvironment)
{
    fs::path scratch = fs::temp_directory_path() / ("zarn-cachedir-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "home");
    // getenv returns null for an unset variable, from which a std::string must not be made, so
    // unset is saved as an empty string.
    std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    std::string saved_xdg = getenv("XDG_CACHE_HOME") ? getenv("XDG_CACHE_HOME") : "";
    // XDG_CACHE_HOME takes precedence over HOME, so it has to be gone while the HOME cases run.
    unsetenv("XDG_CACHE_HOME");
    struct Case {
        std::string home, expected;
    } cases[] = {
        {(scratch / "home").string(), (scratch / "home" / ".cache" / "zarncheck").string()},
        {(scratch / "no-such-home").string(), ""},
        {"relative", ""},
    };
    for (const auto &c : cases) {
        setenv("HOME", c.home.c_str(), 1);
        EXPECT_EQ(default_cache_dir(), c.expected) << c.home;
    }
    // HOME is still "relative" from the last case, which alone gives no directory, so this answer
    // comes from XDG_CACHE_HOME.
    setenv("XDG_CACHE_HOME", "/somewhere", 1);
    EXPECT_EQ(default_cache_dir(), "/somewhere/zarncheck");
    // The environment belongs to the whole process, so later tests would see the changes. The
    // checks above are EXPECT_, which carry on after a mismatch and so still reach this restoring
    // code.
    setenv("HOME", saved_home.c_str(), 1);
    if (saved_xdg.empty())
        unsetenv("XDG_CACHE_HOME");
    else
        setenv("XDG_CACHE_HOME", saved_xdg.c_str(), 1);
    fs::remove_all(scratch);
}

} // namespace
} // namespace zarn
