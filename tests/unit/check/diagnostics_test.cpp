/*
 * Checks how compiler messages are traced back to the sections of zarntest.c.
 * diagnostic_line_number takes a cited line number from one message, and SectionLines turns such a
 * number into a section name by reading the source's conditional blocks and #line directives.
 * blame_sections combines the two over a whole set of messages and says whether the answer can be
 * trusted, while lines_about picks out the messages of one section. The mapping, blame and
 * filtering tests share the small program that toy_source writes, so its line numbers recur in
 * their expectations.
 */
#include "zarncheck/check/diagnostics.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

namespace zarn {
namespace {

using Lines = std::vector<std::string>;

TEST(DiagnosticLineNumber, ReadsTheFormsCompilersUse)
{
    struct Case {
        const char *line;
        std::optional<std::size_t> number;
    } cases[] = {
        {"zarntest.c:2016:14: error: expected ';'", 2016},
        {"zarntest.c:2016: error: bad", 2016},
        {"zarntest.c, line 2016: unsupported construct", 2016},
        {"\"zarntest.c\", line 2016: error: bad", 2016},
        {"zarntest.c(2016) : error C2143", 2016},
        {"Error E2141 zarntest.c 2016: Declaration syntax error", 2016}, // Borland's
        {"zarntest.c 2 errors, 1 warning", std::nullopt},
        {"cc zarntest.c -o zarntest", std::nullopt},
        {"/tmp/zarncheck-x/zarntest.c:12:1: error: bad", 12},
        {"In file included from ./zarntest.c:21:", 21},
        {"zarntest.c: In function 'main':", std::nullopt},
        {"zarntest.c:(.text+0x12): undefined reference to `f'", std::nullopt},
        {"myzarntest.c:12: error: another file", std::nullopt},
        {"stdarg.h:3: error: bad", std::nullopt},
        {"zarntest.c:0: error", std::nullopt},
        {"zarntest.c:99999999999999999999: error", std::nullopt}, // no overflow
        {"error: unsupported construct", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(diagnostic_line_number(c.line), c.number) << c.line;
}

// A small program in the shape of zarntest.c: driver lines, section blocks,
// a helper shared by two sections, and line control.
SectionLines toy_source()
{
    // CTest runs each test in a process of its own, at once: one file per process.
    const std::string path =
        ::testing::TempDir() + "zarn-section-lines-" + std::to_string(::getpid()) + ".c";
    std::ofstream(path) << "int printf(const char *, ...);\n"     // 1 driver
                           "#ifdef ZT_HAS_alpha\n"               // 2
                           "void alpha(void) {\n"                // 3 alpha
                           "#if 1\n"                             // 4
                           "  printf(\"a\");\n"                  // 5 alpha
                           "#else\n"                             // 6
                           "  printf(\"b\");\n"                  // 7 alpha
                           "#endif\n"                            // 8
                           "#line 100\n"                         // 9
                           "  printf(\"c\");\n"                  // 10, called 100: alpha
                           "#line 3 \"other.c\"\n"               // 11
                           "  printf(\"d\");\n"                  // 12, other.c:3
                           "#line 13 \"zarntest.c\"\n"           // 13
                           "}\n"                                 // 13 alpha
                           "#endif /* ZT_HAS_alpha */\n"         // 14
                           "#if defined(ZT_HAS_alpha) || defined(ZT_HAS_beta)\n" // 15
                           "int shared;\n"                       // 16 shared: no section
                           "#endif\n"                            // 17
                           "#ifdef ZT_HAS_beta\n"                // 18
                           "void beta(void) {}\n"                // 19 beta
                           "#else\n"                             // 20
                           "void beta_missing(void);\n"          // 21 not beta's code
                           "#endif\n"                            // 22
                           "#ifdef ZT_HAS_unknown\n"             // 23
                           "int x;\n"                            // 24 not a section
                           "#endif\n";                           // 25
    // The block of ZT_HAS_unknown maps to nothing because that name is not in this list. The
    // stream above has closed by now, so the constructor reads the complete text.
    return SectionLines(path, {"alpha", "beta"});
}

TEST(SectionLines, MapsTheLinesACompilerCitesToTheirSectionBlocks)
{
    SectionLines source = toy_source();
    struct Case {
        std::size_t line;
        std::optional<std::string> section;
    } cases[] = {
        {1, std::nullopt},  {2, std::nullopt},  {3, "alpha"},       {5, "alpha"},        {7, "alpha"},
        {100, "alpha"},     {13, "alpha"},      {14, std::nullopt}, {16, std::nullopt},  {19, "beta"},
        {21, std::nullopt}, {24, std::nullopt}, {500, std::nullopt},
        // Line 3 of other.c is not line 3 of zarntest.c; line 12 is not cited at all.
        {12, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(source.section_at(c.line), c.section) << "line " << c.line;
}

TEST(SectionLines, ANumberThatLineControlGivesToTwoPlacesIsNotTrusted)
{
    const std::string path =
        ::testing::TempDir() + "zarn-section-lines-twice-" + std::to_string(::getpid()) + ".c";
    std::ofstream(path) << "#ifdef ZT_HAS_alpha\n" // 1
                           "int a;\n"              // 2 alpha
                           "#endif\n"              // 3
                           "#ifdef ZT_HAS_beta\n"  // 4
                           "#line 2\n"             // 5
                           "int b;\n"              // 2 again, beta
                           "#endif\n";
    EXPECT_EQ(SectionLines(path, {"alpha", "beta"}).section_at(2), std::nullopt);
    // A source that cannot be opened must throw from the constructor; an empty map would look like
    // errors outside all sections.
    EXPECT_THROW(SectionLines(path + ".missing", {"alpha"}), std::exception);
}

TEST(BlameSections, TracesErrorsToSectionsOrSaysItCannot)
{
    SectionLines source = toy_source();
    const Lines built = {"alpha", "beta"};
    struct Case {
        const char *what;
        Lines diagnostics;
        Lines sections;
        bool trusted;
    } cases[] = {
        {"errors in two sections, with notes and warnings",
         {"zarntest.c: In function 'alpha':", "zarntest.c:5:3: error: bad", "zarntest.c:16:1: warning: unused",
          "zarntest.c:19:1: error: worse", "zarntest.c:3:1: note: here", "2 errors generated."},
         {"alpha", "beta"}, true},
        {"a young compiler's own words, no 'error'", {"zarntest.c, line 19: unsupported construct"}, {"beta"}, true},
        {"an error outside every section", {"zarntest.c:5: error: bad", "zarntest.c:1: error: worse"}, {"alpha"}, false},
        {"an error in a shared helper", {"zarntest.c:16: error: bad"}, {}, false},
        {"no line named", {"error: unsupported construct"}, {}, false},
        {"nothing said", {}, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Blame blame = blame_sections(c.diagnostics, source, built);
        Lines sections;
        for (const auto &s : blame.sections)
            sections.push_back(s.first);
        EXPECT_EQ(sections, c.sections);
        EXPECT_EQ(blame.trusted, c.trusted);
    }
    // A section that was not in the build cannot be blamed.
    EXPECT_FALSE(blame_sections({"zarntest.c:19: error: bad"}, source, {"alpha"}).trusted);
    // The result is an index counted from 0, and "Error" with a capital is recognised too.
    EXPECT_EQ(first_error_line({"In function 'f':", "zarntest.c:5: Error: bad", "x"}), 1u);
    // A failed link starts with the linker's own lines, which say what is
    // missing without saying "error", not with its driver's summary.
    EXPECT_EQ(first_error_line({"zarntest.c: warning: x", "/usr/bin/ld: /tmp/cc1.o: in function `lloptest':",
                                "zarntest.c:(.text+0x3e): undefined reference to `__divdi3'",
                                "collect2: error: ld returned 1 exit status"}),
              1u);
    // A duplicate definition is reported without the word "error", so the first line must win over
    // the summary that does contain it.
    EXPECT_EQ(first_error_line({"a.o: multiple definition of `num'; b.o: first defined here",
                                "clang: error: linker command failed with exit code 1"}),
              0u);
    // With no message from the linker itself, the driver's summary is the best line left and is
    // chosen after all.
    EXPECT_EQ(first_error_line({"note: x", "collect2: error: ld returned 1 exit status"}), 1u);
    // Any driver's summary: "terminated with status N" as well.
    EXPECT_EQ(first_error_line({"mycc: note: linking", "zarntest.o: in function `lloptest':",
                                "zarntest.c:(.text+0x3e): undefined reference to `__divdi3'",
                                "error: /opt/mycc/bin/ld terminated with status 1"}),
              1u);
}

TEST(LinesAbout, KeepsASectionsOwnMessagesWithTheirQuotesAndCarets)
{
    SectionLines source = toy_source();
    // The messages of the two sections are interleaved on purpose: alpha's note comes after beta's
    // error, so the filter has to change sides more than once.
    const Lines diagnostics = {"zarntest.c: In function 'alpha':",
                               "zarntest.c:5:3: error: bad",
                               "    5 |   printf(\"a\");",
                               "      |   ^~~~~~",
                               "zarntest.c: In function 'beta':",
                               "zarntest.c:19:1: error: worse",
                               "   19 | void beta(void) {}",
                               "zarntest.c:3:1: note: alpha starts here",
                               "2 errors generated."};
    // A line that cites no position, such as a quote or a caret, goes with the message before it.
    // That is why the closing count lands with alpha, whose note it follows, and not with beta.
    // The "In function" lines are left out, and the one for beta also ends alpha's first group.
    EXPECT_EQ(lines_about(diagnostics, source, "alpha"),
              (Lines{"zarntest.c:5:3: error: bad", "    5 |   printf(\"a\");", "      |   ^~~~~~",
                     "zarntest.c:3:1: note: alpha starts here", "2 errors generated."}));
    EXPECT_EQ(lines_about(diagnostics, source, "beta"), (Lines{"zarntest.c:19:1: error: worse", "   19 | void beta(void) {}"}));
}

} // namespace
} // namespace zarn
