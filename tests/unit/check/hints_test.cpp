// The hint matcher, and the project's hints against the compilers whose
// diagnostics they are written for.
#include "zarncheck/check/hints.hpp"

#include "zarncheck/check/build.hpp"
#include "zarncheck/check/check.hpp"
#include "zarncheck/base/process.hpp"
#include "zarncheck/check/transcript.hpp"
#include "zarncheck/base/words.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace zarn {
namespace {

using Lines = std::vector<std::string>;

// Paths to the project's own files are built from here, one level above the test data.
const std::string kRoot = ZARN_TEST_DATA "/..";

std::vector<Hint> project_hints() { return load_hints(kRoot + "/expected/hints.json"); }

// Copies the names out in the order found, so that a test can compare both the choice of hints and
// their order with a plain list.
Lines names_of(const std::vector<const Hint *> &found)
{
    Lines names;
    for (const Hint *h : found)
        names.push_back(h->name);
    return names;
}

TEST(LoadHints, RejectsMalformedEntriesNamingFileAndEntry)
{
    // A valid entry without its braces, to which a case adds one key. Used twice in one array it
    // gives the repeated name, and the message must blame the second entry.
    const std::string good = R"("name": "n", "pattern": "p", "advice": "a")";
    struct Case {
        const char *what;
        std::string json, message;
    } cases[] = {
        {"not JSON", "[", "not valid JSON"},
        {"not an array", "{}", "expected an array of hints"},
        {"entry not an object", "[[]]", "hint 1: not an object"},
        {"missing advice", R"([{"name": "n", "pattern": "p"}])", "hint 1: \"advice\" must be a non-empty string"},
        {"empty pattern", R"([{"name": "n", "pattern": "", "advice": "a"}])", "\"pattern\" must be a non-empty"},
        {"bad regular expression", R"([{"name": "n", "pattern": "(int", "advice": "a"}])",
         "\"pattern\" is not a regular expression"},
        {"sections not a list", "[{" + good + R"(, "sections": "kr_test"}])", "\"sections\" must be an array"},
        {"empty section name", "[{" + good + R"(, "sections": [""]}])", "\"sections\" must be an array"},
        {"flag not a string", "[{" + good + R"(, "flag": ["-w"]}])", "\"flag\" must be a non-empty string"},
        {"name twice", "[{" + good + "}, {" + good + "}]", "hint 2: the name n is given twice"},
    };
    // The process id keeps tests running at the same time in other processes from overwriting this
    // file.
    const std::string path = ::testing::TempDir() + "zarn-hints-" + std::to_string(::getpid()) + ".json";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path) << c.json;
        try {
            load_hints(path);
            ADD_FAILURE() << "accepted";
        } catch (const InputError &e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    std::remove(path.c_str());
    // The file has just been removed, so this checks that a missing file raises the same exception
    // as a malformed one.
    EXPECT_THROW(load_hints(path), InputError);
}

// The wordings of implicit int that gcc and clang print, as errors and as
// the warnings that do not stop a build.
TEST(MatchingHints, ImplicitIntErrorsOfGccAndClangInEveryForm)
{
    struct Case {
        const char *what, *line;
        bool hinted;
    } cases[] = {
        {"gcc -Werror, UTF-8 quotes", "zarntest.c:700:6: error: type of \u2018g\u2019 defaults to \u2018int\u2019 [-Werror=implicit-int]", true},
        {"gcc, C locale", "zarntest.c:700:6: error: type of 'g' defaults to 'int' [-Werror=implicit-int]", true},
        {"gcc 14 default", "zarntest.c:700:6: error: type of 'g' defaults to 'int' [-Wimplicit-int]", true},
        {"clang 16", "zarntest.c:1404:17: error: parameter 'b' was not declared, defaults to 'int'; "
                     "ISO C99 and later do not support implicit int [-Wimplicit-int]", true},
        {"clang in colour", "\033[1mzarntest.c:700:9: \033[0m\033[0;1;31merror: \033[0m\033[1mparameter 'g' was not "
                            "declared, defaults to 'int'; ISO C99 and later do not support implicit int [-Wimplicit-int]",
         true},
        {"a young compiler's own words", "zarntest.c, line 700: Error: implicit int for parameter g", true},
        {"gcc 12 warning", "zarntest.c:700:6: warning: type of 'g' defaults to 'int' [-Wimplicit-int]", false},
        {"clang 15 warning", "zarntest.c:700:9: warning: parameter 'g' was not declared, defaults to 'int'; "
                             "ISO C99 and later do not support implicit int [-Wimplicit-int]", false},
        {"another error", "zarntest.c:12: error: expected ';' before 'int'", false},
    };
    std::vector<Hint> hints = project_hints();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The lines around the tested one are ordinary company for it. The last contains the word
        // "errors" and must not turn the gcc 12 and clang 15 warnings into a match.
        Lines diagnostics = {"zarntest.c: In function 'f1':", c.line, "cc1: some warnings being treated as errors"};
        Lines found = names_of(matching_hints(hints, diagnostics, {"string_test", "scope_test"}));
        // The whole list is compared, so another project hint that happened to match one of these
        // wordings would fail the case too.
        EXPECT_EQ(found, c.hinted ? Lines{"implicit-int"} : Lines{});
    }
}

TEST(MatchingHints, OnlyForTheirSectionsEachOnceInListOrder)
{
    const std::string path = ::testing::TempDir() + "zarn-hints2-" + std::to_string(::getpid()) + ".json";
    // The second pattern is anchored at both ends, so it needs a line made of x alone, and with no
    // sections it applies to every failure.
    std::ofstream(path) << R"([{"name": "first", "pattern": "oops", "sections": ["kr_test"], "advice": "a"},
                              {"name": "second", "pattern": "^x+$", "advice": "b"}])";
    std::vector<Hint> hints = load_hints(path);
    std::remove(path.c_str());
    Lines diagnostics = {"xxx", "oops", "oops again", "xx"};
    // The message "xxx" comes before "oops", yet "first" leads because the order is that of the
    // hint file. Each hint matches two lines here and is still returned once.
    EXPECT_EQ(names_of(matching_hints(hints, diagnostics, {"kr_test"})), (Lines{"first", "second"}));
    // A hint for sections the failure does not concern stays out; one for
    // no section in particular stays in.
    EXPECT_EQ(names_of(matching_hints(hints, diagnostics, {"scope_test"})), Lines{"second"});
    // An empty set of sections shares nothing with kr_test, so the hint limited to that section
    // stays out although its pattern matches.
    EXPECT_EQ(names_of(matching_hints(hints, {"oops"}, {})), Lines{});
    EXPECT_EQ(names_of(matching_hints(hints, {}, {"kr_test"})), Lines{});
}

TEST(MatchingHints, AVeryLongLineIsSearchedOnlyAtItsHead)
{
    std::vector<Hint> hints = project_hints();
    std::string clang = "error: parameter 'g' was not declared, defaults to 'int'";
    // The padding is exactly as long as the searched head, so two of them push whatever follows
    // well past it.
    std::string padding(hint_line_limit, 'x');
    // The wording stands at the start here and is found despite the long tail. In the next check
    // the same wording comes after the padding and must be missed.
    EXPECT_EQ(matching_hints(hints, {clang + padding + padding}, {"kr_test"}).size(), 1u);
    EXPECT_EQ(matching_hints(hints, {"error: " + padding + padding + clang}, {"kr_test"}).size(), 0u);
    // 1u << 20 makes a single line of 1,048,576 characters, which has to be handled without a
    // match or a failure.
    EXPECT_EQ(matching_hints(hints, {std::string(1u << 20, 'e')}, {"kr_test"}).size(), 0u);
}

// Each hint of the project: its sections exist, and every compiler it is
// written for still prints a diagnostic it matches when it builds those
// sections, builds the rest of the program, and builds those sections with
// the hint's flag.
TEST(ProjectHints, MatchWhatTheirCompilersPrintAndTheFlagBuilds)
{
    Expected expected = load_expected(kRoot + "/expected/zarntest.out", kRoot + "/expected/sections.tsv");
    Lines known = expected.names();
    std::vector<Hint> hints = project_hints();
    ASSERT_FALSE(hints.empty());
    WorkDir work(kRoot + "/lib");
    Lines missing;
    for (const auto &h : hints) {
        SCOPED_TRACE(h.name);
        // Without a compiler the loop below would have nothing to run, and the hint would pass
        // unchecked.
        EXPECT_FALSE(h.seen_with.empty()) << "no compiler to check the pattern against";
        for (const auto &s : h.sections)
            EXPECT_NE(std::find(known.begin(), known.end(), s), known.end()) << "unknown section " << s;
        for (const auto &command : h.seen_with) {
            SCOPED_TRACE(command);
            Lines words = split_command(command);
            // A stand-in of the project's own is named from the project's root.
            if (words[0].find('/') != std::string::npos && words[0][0] != '/')
                words[0] = kRoot + "/" + words[0];
            // A compiler that is not installed is noted and passed over, so the others are still
            // checked before the test reports itself as skipped.
            if (find_program(words[0]).empty()) {
                missing.push_back(words[0]);
                continue;
            }
            // Runs the hint's command with extra flags in the work directory. The flags follow the
            // words of the command and come before the source name; the assembly is thrown away,
            // as only the exit code and the messages matter.
            auto build = [&](const Lines &flags) {
                ProcessSpec p;
                p.argv = words;
                p.argv.insert(p.argv.end(), flags.begin(), flags.end());
                // Assembly rather than -fsyntax-only: errors in asm templates
                // come only when code is made.
                p.argv.insert(p.argv.end(), {"-S", "-o", "/dev/null", "zarntest.c"});
                p.cwd = work.path();
                p.timeout = std::chrono::seconds(60);
                return run_process(p);
            };
            // The same sections are described both ways, as the only ones to build and as the ones
            // to leave out. A hint checked here must name at least one section: with none, both
            // lists are empty and one command would have to fail first and then succeed.
            Lines only, skip;
            for (const auto &s : h.sections) {
                only.push_back("-DZT_ONLY_" + s);
                skip.push_back("-DZT_SKIP_" + s);
            }
            ProcessResult rejected = build(only);
            // The exit code below means a rejection only if the compiler ran to its end, so a
            // timeout or a failed start must stop the test here.
            ASSERT_EQ(rejected.outcome, Outcome::Exited) << rejected.spawn_error;
            EXPECT_NE(rejected.exit_code, 0) << "the construct builds";
            // Compilers differ in which stream they print diagnostics to, so both are searched.
            Lines lines = split_fields(rejected.out + rejected.err, '\n');
            // Exactly this hint must match. A second hint whose pattern also fits the output makes
            // the lists differ.
            EXPECT_EQ(names_of(matching_hints(hints, lines, h.sections)), Lines{h.name}) << rejected.err;

            // Success without the hint's sections shows that the construct is confined to them, so
            // the list in the hint is complete.
            ProcessResult rest = build(skip);
            EXPECT_EQ(rest.exit_code, 0) << "the rest of the program fails too:\n" << rest.err;
            if (!h.flag.empty()) {
                // The flag is added to the build that was just rejected, so a success can only
                // come from the flag.
                Lines with_flag = only;
                with_flag.push_back(h.flag);
                ProcessResult fixed = build(with_flag);
                EXPECT_EQ(fixed.exit_code, 0) << h.flag << " does not build it:\n" << fixed.err;
            }
        }
    }
    // The skip comes last so that installed compilers are checked first; a failure recorded
    // earlier still counts as a failure.
    if (!missing.empty())
        GTEST_SKIP() << "not installed (scripts/setup.sh --wide-matrix installs them): "
                     << join_command(missing);
}

// The matrices pass the implicit-int hint's flag to every compiler: each of
// them must know it (gcc rejects a -Wno-error= it does not know, clang only
// warns, which -Werror makes an error here).
TEST(ProjectHints, EveryMatrixCompilerKnowsTheFlag)
{
    std::vector<Hint> hints = project_hints();
    auto hint = std::find_if(hints.begin(), hints.end(), [](const Hint &h) { return h.name == "implicit-int"; });
    // Stops the test if the hint was renamed or removed, because the iterator is dereferenced from
    // here on.
    ASSERT_NE(hint, hints.end());
    WorkDir work(kRoot + "/lib");
    // One valid declaration gives a compiler nothing to complain about, so with -Werror a failing
    // exit points to the options and not to the source.
    std::ofstream(work.path() + "/one.c") << "int one;\n";
    Lines compilers, missing;
    for (const char *matrix : {"reference-matrix.tsv", "wide-matrix.tsv"})
        for (const auto &config : load_matrix(kRoot + "/expected/" + matrix)) {
            // The flag has to be a word of its own in the command, spelled exactly as in the hint.
            EXPECT_NE(std::find(config.command.begin(), config.command.end(), hint->flag), config.command.end())
                << config.name << " does not pass " << hint->flag;
            // Many configurations can share a compiler, so each program is kept once and run once,
            // in the order first seen.
            if (std::find(compilers.begin(), compilers.end(), config.command[0]) == compilers.end())
                compilers.push_back(config.command[0]);
        }
    for (const auto &cc : compilers) {
        if (find_program(cc).empty()) {
            missing.push_back(cc);
            continue;
        }
        ProcessSpec p;
        // -Werror turns a mere warning about an unknown option into a failing exit, and
        // -fsyntax-only stops before any output is written.
        p.argv = {cc, "-m32", "-Werror", hint->flag, "-fsyntax-only", "one.c"};
        p.cwd = work.path();
        ProcessResult r = run_process(p);
        EXPECT_EQ(r.exit_code, 0) << cc << " does not know " << hint->flag << ":\n" << r.err;
    }
    if (!missing.empty())
        GTEST_SKIP() << "not installed (scripts/setup.sh --wide-matrix installs them): " << join_command(missing);
}

} // namespace
} // namespace zarn
