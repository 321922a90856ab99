#include "zarncheck/reduce/fault.hpp"
#include "zarncheck/reduce/reducer.hpp"

#include "zarncheck/base/process.hpp"
#include "zarncheck/check/transcript.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace zarn {
namespace {

const std::string root = ZARN_SOURCE_ROOT;

// A scratch directory of the test's own, removed at the end.
struct Scratch {
    fs::path path = fs::temp_directory_path() / ("zarn-reduce-" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(path); }
    ~Scratch() { fs::remove_all(path); }
    std::string write(const std::string &name, const std::string &text) const
    {
        std::ofstream(path / name, std::ios::binary) << text;
        return (path / name).string();
    }
};

TEST(FirstDiagnostic, TheFirstErrorWithPlacesMasked)
{
    struct Row {
        const char *output;
        const char *want;
    } table[] = {
        {"zarntest.c: In function 'main':\nzarntest.c:12:5: error: expected ';' before '}' token\n",
         "FILE:#:#: error: expected ';' before '}' token"},
        {"zarntest.c, line 12: structures are not supported\n", "FILE, line #: structures are not supported"},
        {"\n  \nSegmentation fault in pass 3\nmore\n", "Segmentation fault in pass #"},
        {"warning: unused x\nFATAL: out of registers at zarntest.c(40)\n", "FATAL: out of registers at FILE(#)"},
        {"", ""},
    };
    for (const auto &row : table)
        EXPECT_EQ(first_diagnostic(row.output, "zarntest.c"), row.want) << row.output;
    // Another place in another file is the same diagnostic.
    EXPECT_EQ(first_diagnostic("bug.c:3:1: error: x\n", "bug.c"), first_diagnostic("zarntest.c:40:9: error: x\n", "zarntest.c"));
}

TEST(TestParameters, RoundTripAnyBytes)
{
    Scratch scratch;
    TestParameters p;
    // A compiler and a temporary directory in Latin-1, which JSON text
    // cannot hold as they are.
    p.test.cut = {"/opt/my cc/bin/cc", "-DX=a;b", "$(touch x)", "-I/home/jos\xe9"};
    p.test.reference = {"/opt/caf\xe9/gcc", "-m32"};
    p.test.error_flags = {"-Werror=return-type"};
    p.test.soundness_allowed = {"FILE:#:#: warning: \xe2\x80\x98x\xe2\x80\x99 is used uninitialized [-Wuninitialized]"};
    p.test.memcheck_memo_dir = "/tmp/\xe9t\xe9/memcheck-clean";
    p.test.run_timeout = std::chrono::milliseconds(1500);
    p.fault.kind = FaultKind::WrongLine;
    p.fault.expected_line = std::string("c=\xff\x01 \"q\"");
    p.fault.actual_line = std::nullopt;
    p.fault.compiler_hangs = true;
    p.best_file = "/tmp/\xe9t\xe9/best.json";
    std::string path = (scratch.path / "p.json").string();
    save_parameters(p, path);
    TestParameters q = load_parameters(path);
    EXPECT_EQ(q.test.cut, p.test.cut);
    EXPECT_EQ(q.test.reference, p.test.reference);
    EXPECT_EQ(q.test.error_flags, p.test.error_flags);
    EXPECT_EQ(q.test.soundness_allowed, p.test.soundness_allowed);
    EXPECT_EQ(q.test.memcheck_memo_dir, p.test.memcheck_memo_dir);
    EXPECT_EQ(q.test.run_timeout, p.test.run_timeout);
    EXPECT_TRUE(q.fault == p.fault);
    EXPECT_EQ(q.best_file, p.best_file);

    EXPECT_THROW(load_parameters(scratch.write("bad.json", "{\"cut\": 1}")), InputError);
    EXPECT_THROW(load_parameters((scratch.path / "missing.json").string()), InputError);
}

TEST(OfferBest, KeepsTheSmallest)
{
    Scratch scratch;
    std::string best = (scratch.path / "best.json").string();
    EXPECT_FALSE(load_best(best));
    offer_best(best, {"int main(void) { return 0; } /* long */", "a\n", "b\n"});
    offer_best(best, {"int main(void){}", "\xfe\n", "\xff\n"});
    offer_best(best, {"int main(void) { return 0; }", "c\n", "d\n"});
    auto kept = load_best(best);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->source, "int main(void){}");
    EXPECT_EQ(kept->reference_output, "\xfe\n");
    EXPECT_EQ(kept->cut_output, "\xff\n");
}

// Whatever the outputs hold, the comment ends where it should and the file
// compiles alone.
TEST(ReproducerText, OutputCannotEndTheComment)
{
    Scratch scratch;
    CandidateTest test;
    test.cut = {"my cc", "-O2"};
    test.error_flags = {"-Werror=return-type"};
    Fault fault;
    fault.expected_line = "x=*/ 1";
    fault.actual_line = "x=?\?/";
    std::string source = "int printf(const char *, ...);\nint main(void) { printf(\"%d\\n\", __LINE__); return 0; }\n";
    std::string text = reproducer_text(source, "expr_test", "bug.c", test, fault,
                                       "x=*/ 1\n\x1b[31m\\\n", "x=?\?/\n\xff\n");
    EXPECT_EQ(text.rfind("/*", 0), 0u);
    EXPECT_NE(text.find("'my cc' -O2 bug.c -o bug && ./bug"), std::string::npos) << text;
    std::string flat = text; // the comment's lines joined
    for (std::size_t at; (at = flat.find("\n * ")) != std::string::npos;)
        flat.replace(at, 4, " ");
    EXPECT_NE(flat.find("-Werror= return-type (not implicit-function-declaration, implicit-int,"), std::string::npos)
        << text;
    std::size_t end = text.find("*/");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(text.substr(end, 3 + 8), "*/\n#line 1\n") << "the comment ends early:\n" << text;
    std::string file = scratch.write("bug.c", text);
    ProcessSpec p;
    p.argv = {"gcc", "-m32", "-trigraphs", "-Werror", "-Wall", "-fsyntax-only", file};
    ProcessResult r = run_process(p);
    EXPECT_TRUE(r.outcome == Outcome::Exited && r.exit_code == 0) << r.err << text;
}

// A compiler that dies of a signal while it builds the file crashes on it,
// and one that never finishes hangs on it: neither rejects it with a message.
TEST(ReproducerText, ACompilerThatCrashesOrHangsIsSaidToDoSo)
{
    const std::string segv = fmt::format("signal {}, {}", SIGSEGV, ::strsignal(SIGSEGV));
    const std::string segv_words = fmt::format("signal {} ({})", SIGSEGV, ::strsignal(SIGSEGV));
    struct Row {
        const char *script;
        std::string described, headline, body;
    } table[] = {
        {"kill -SEGV $$", "crashes on it: killed by " + segv_words,
         "crashes on it (killed by " + segv + "), which the reference builds cleanly.",
         " * is killed by " + segv_words + " after printing:\n"},
        {"exec sleep 60", "does not finish building it: timed out after 1 s",
         "does not finish building it (timed out after 1 s), which the reference builds cleanly.",
         " * does not finish (timed out after 1 s) after printing:\n"},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.script);
        Scratch scratch;
        std::string cc = scratch.write("bad-cc", std::string("#!/bin/sh\n") + row.script + "\n");
        fs::permissions(cc, fs::perms::owner_all);
        CandidateTest test;
        test.cut = {cc};
        test.build_timeout = std::chrono::seconds(1);
        std::string source = "int puts(const char *);\nint main(void) { puts(\"hi\"); return 0; }\n";
        scratch.write("zarntest.c", source);
        Examination e = examine(test, scratch.path.string(), "zarntest.c", std::nullopt);
        ASSERT_TRUE(e.interesting) << e.why_not;
        EXPECT_EQ(e.fault.kind, FaultKind::BuildFails);
        EXPECT_EQ(describe(e.fault), row.described);
        std::string text = reproducer_text(source, "builtin_test", "bug.c", test, e.fault, e.reference_output,
                                           e.cut_output);
        std::string flat = text; // the comment's lines joined
        for (std::size_t at; (at = flat.find("\n * ")) != std::string::npos;)
            flat.replace(at, 4, " ");
        EXPECT_NE(flat.find("The compiler under test " + row.headline), std::string::npos) << text;
        EXPECT_NE(text.find(row.body), std::string::npos) << text;
        EXPECT_EQ(text.find("rejects"), std::string::npos) << text;
        EXPECT_EQ(text.find("fails with"), std::string::npos) << text;
    }
}

TEST(SectionAlone, PreprocessedOrWithItsHeadersInPlace)
{
    ReduceOptions o;
    o.source_dir = root + "/lib";
    o.expected_dir = root + "/expected";
    std::string macro = section_alone(o, "macro_test", false);
    EXPECT_EQ(macro.rfind("#define ZT_ONLY_macro_test\n", 0), 0u);
    // The other sections' blocks are left out, the section's own is whole.
    EXPECT_EQ(macro.find("void asm_test(void)\n{"), std::string::npos);
    EXPECT_EQ(macro.find("#ifdef ZT_HAS_string_test"), std::string::npos);
    EXPECT_NE(macro.find("#endif /* ZT_HAS_macro_test */"), std::string::npos);
    EXPECT_EQ(macro.find("#include \"stddef.h\""), std::string::npos);
    EXPECT_EQ(macro.find("#include \"stdarg.h\""), std::string::npos);
    EXPECT_NE(macro.find("size_t"), std::string::npos);
    EXPECT_NE(macro.find("#line 200"), std::string::npos);

    std::string builtin = section_alone(o, "builtin_test", true);
    EXPECT_EQ(builtin.find("#"), std::string::npos) << "a directive or line marker is left";
    EXPECT_NE(builtin.find("void builtin_test(void)"), std::string::npos);
    EXPECT_EQ(builtin.find("void asm_test(void)\n{"), std::string::npos);
    EXPECT_TRUE(reduced_unpreprocessed("macro_test") && reduced_unpreprocessed("whitespace_test"));
    EXPECT_FALSE(reduced_unpreprocessed("longlong_test"));
}

// The section in halves, from the program itself: one file whose groups
// build either half with the program's switch, and the whole program
// without one; the three programs print the same.
TEST(SectionInHalves, OneFileThatBuildsEitherHalf)
{
    ReduceOptions o;
    o.source_dir = root + "/lib";
    o.expected_dir = root + "/expected";
    std::string text = section_in_halves(o, "struct_assign_test");
    EXPECT_NE(text.find("#ifndef ZT_ABI_CALLERS\n"), std::string::npos) << text;
    EXPECT_NE(text.find("#ifndef ZT_ABI_CALLEES\n"), std::string::npos) << text;
    for (const auto &line : split_lines(text))
        if (line.rfind("#", 0) == 0)
            EXPECT_TRUE(line == "#ifndef ZT_ABI_CALLERS" || line == "#ifndef ZT_ABI_CALLEES" || line == "#endif")
                << line;
    // The callers' declaration of a callee stands outside both groups.
    std::size_t declared = text.find("struct structa1 struct_assign_test2(struct structa1 s1, int t);");
    ASSERT_NE(declared, std::string::npos) << text;
    EXPECT_EQ(text.rfind("#endif", declared) > text.rfind("#ifndef", declared), true) << text;

    // The other kind: a section that has nothing in the callees' half, whose
    // globals and helpers the callers' half alone must hold.
    struct Row {
        const char *section;
        std::string text;
        const char *printed;
    } table[] = {{"struct_assign_test", text, "before call: 1 2\n"},
                 {"expr_test", section_in_halves(o, "expr_test"), "\n-31232132\n"},
                 // (whose callees a macro defines in the group of their half)
                 {"float_test", section_in_halves(o, "float_test"), "testing 'double'\n"}};
    for (const auto &row : table) {
        SCOPED_TRACE(row.section);
        Scratch scratch;
        std::string file = scratch.write("halves.c", row.text);
        auto run = [&](std::vector<std::string> argv) {
            ProcessSpec p;
            p.argv = std::move(argv);
            p.cwd = scratch.path.string();
            ProcessResult r = run_process(p);
            EXPECT_TRUE(r.outcome == Outcome::Exited && r.exit_code == 0)
                << fmt::format("{}", fmt::join(p.argv, " ")) << r.out << r.err;
            return r.out;
        };
        run({"gcc", "-m32", "-c", "-DZT_ABI_CALLEES", file, "-o", "callees.o"});
        run({"gcc", "-m32", "-c", "-DZT_ABI_CALLERS", file, "-o", "callers.o"});
        run({"gcc", "-m32", "callees.o", "callers.o", "-o", "halves"});
        run({"gcc", "-m32", file, "-o", "whole"});
        std::string whole = run({(scratch.path / "whole").string()});
        EXPECT_NE(whole.find(row.printed), std::string::npos) << whole;
        EXPECT_EQ(run({(scratch.path / "halves").string()}), whole);
    }
}

// What the interestingness test of a mixed build accepts: the fault of the
// calls between the halves, soundly. A compiler that returns structures in
// registers stands in for the faulty one, on the callees' side.
TEST(Examine, AMixedFaultOnlyWhereTheHalvesMeet)
{
    Scratch scratch;
    CandidateTest test;
    test.cut = {"gcc", "-m32", "-freg-struct-return"};
    test.partner = {"gcc", "-m32"};
    test.mixed_half = Half::Callees;
    test.error_flags = default_error_flags();
    const std::string head = "int printf(const char *format, ...);\nstruct pair { int count; int mark; };\n";
    const std::string callee = "struct pair make_pair(int mark) { struct pair p; p.count = 2; p.mark = mark; "
                               "return p; }\n";
    const std::string caller = "int main(void) { struct pair p; p.count = 7; p.mark = 7; p = make_pair(3); "
                               "printf(\"pair=%d %d\\n\", p.count, p.mark); return 0; }\n";
    const std::string callees = "#ifndef ZT_ABI_CALLERS\n" + callee + "#endif\n";
    const std::string callers = "#ifndef ZT_ABI_CALLEES\n" + caller + "#endif\n";
    const std::string declared = "struct pair make_pair(int mark);\n";
    struct Row {
        const char *what;
        std::string source;
        const char *why; // part of why_not; empty: interesting
    } table[] = {
        {"the two halves", head + declared + callees + callers, ""},
        {"the callee in both halves", head + declared + callee + callers, "the mixed build fails"},
        // (gcc 12 builds such a half with only a warning: the call is an
        // implicit declaration there)
        {"a declaration that only the callees' half sees",
         head + declared + "#ifndef ZT_ABI_CALLERS\nint twice(int n);\nint twice(int n) { return 2 * n; }\n" +
             callee + "#endif\n#ifndef ZT_ABI_CALLEES\n"
             "int main(void) { struct pair p; p.count = 7; p.mark = 7; p = make_pair(3); "
             "printf(\"pair=%d %d\\n\", p.count, p.mark); return twice(0); }\n#endif\n",
         "callers' half"},
        // The callers' half sees another declaration than the whole build,
        // whose check would find the two in conflict.
        {"a declaration that only a half's condition shows",
         head + "#ifdef ZT_ABI_CALLERS\nstruct pair make_pair(long long mark);\n#else\n" + declared + "#endif\n" +
             callees + callers,
         "directive other than"},
        // Each half has its own copy of a static: the halves print otherwise
        // than the whole program, whoever builds them.
        {"state that each half has a copy of",
         head + "static int calls;\n" + declared + "#ifndef ZT_ABI_CALLERS\n" +
             "struct pair make_pair(int mark) { struct pair p; p.count = 2; p.mark = mark; calls++; return p; }\n"
             "#endif\n#ifndef ZT_ABI_CALLEES\n"
             "int main(void) { struct pair p; p.count = 7; p.mark = 7; p = make_pair(3); "
             "printf(\"pair=%d %d\\n\", p.count, p.mark); printf(\"calls=%d\\n\", calls); return 0; }\n#endif\n",
         "in halves by gcc -m32 alone"},
    };
    Fault wanted;
    wanted.expected_line = "pair=2 3";
    wanted.actual_line = "pair=7 7";
    int n = 0;
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        fs::path dir = scratch.path / std::to_string(n++);
        fs::create_directories(dir);
        std::ofstream(dir / "zarntest.c") << row.source;
        Examination e = examine(test, dir.string(), "zarntest.c", wanted);
        EXPECT_EQ(e.interesting, std::string(row.why).empty()) << e.why_not;
        EXPECT_NE(e.why_not.find(row.why), std::string::npos) << e.why_not;
    }
    // Found without a fault to keep, and only with the compiler that has it.
    fs::path dir = scratch.path / "find";
    fs::create_directories(dir);
    std::ofstream(dir / "zarntest.c") << head + declared + callees + callers;
    Examination found = examine(test, dir.string(), "zarntest.c", std::nullopt);
    ASSERT_TRUE(found.interesting) << found.why_not;
    EXPECT_TRUE(found.fault == wanted) << describe(found.fault);
    EXPECT_EQ(found.reference_output, "pair=2 3\n");
    test.cut = {"gcc", "-m32"};
    Examination none = examine(test, dir.string(), "zarntest.c", std::nullopt);
    EXPECT_FALSE(none.interesting);
    EXPECT_TRUE(none.no_fault) << none.why_not;

    // The parameters carry the half and the partner.
    TestParameters p;
    p.test = test;
    save_parameters(p, (scratch.path / "p.json").string());
    TestParameters q = load_parameters((scratch.path / "p.json").string());
    EXPECT_EQ(q.test.mixed_half, std::optional<Half>(Half::Callees));
    EXPECT_EQ(q.test.partner, test.partner);
}

// What the interestingness test accepts: the fault, soundly. Plain char
// unsigned stands in for the faulty compiler.
TEST(Examine, TheFaultOnlyInASoundProgram)
{
    Scratch scratch;
    CandidateTest test;
    test.cut = {"gcc", "-m32", "-funsigned-char"};
    test.error_flags = default_error_flags();
    const std::string head = "int printf(const char *format, ...);\n";
    struct Row {
        const char *what;
        std::string source;
        bool interesting;
        const char *why; // part of why_not
    } table[] = {
        {"the fault", head + "int main(void) { char c = (char)200; printf(\"c=%d\\n\", c); return 0; }\n", true, ""},
        {"no fault", head + "int main(void) { printf(\"c=%d\\n\", 5); return 0; }\n", false,
         "prints what the reference prints"},
        {"signed overflow", head + "int main(void) { int i = 2147483647; char c = (char)200; printf(\"c=%d\\n\", c);"
                                   " i += c < 0 ? 1 : 0; printf(\"%d\\n\", i); return 0; }\n",
         false, "reference run"},
        // (through a volatile pointer, which hides it from -Wuninitialized: memcheck sees it)
        {"an uninitialised read", head + "int main(void) { char c = (char)200; int u; int *volatile p = &u;"
                                         " if (*p == 7) c = 1; printf(\"c=%d\\n\", c); return 0; }\n",
         false, "memcheck"},
        {"an undeclared function", "int main(void) { char c = (char)200; printf(\"c=%d\\n\", c); return 0; }\n", false,
         "rejects"},
        {"type punning", head + "int v = 1; int main(void) { char c = (char)200; printf(\"c=%d\\n\", c + *(short *)&v - 1);"
                                " return 0; }\n",
         false, "strict-aliasing"},
        {"no return value", head + "int f(void) { } int main(void) { char c = (char)200; f(); printf(\"c=%d\\n\", c); "
                                   "return 0; }\n",
         false, "return-type"},
        // (which gcc warns of with no option's name)
        {"no semicolon at the end of a structure",
         head + "struct s { int a }; int main(void) { char c = (char)200; printf(\"c=%d\\n\", c); return 0; }\n",
         false, "no semicolon at end of struct"},
    };
    Fault wanted;
    wanted.expected_line = "c=-56";
    wanted.actual_line = "c=200";
    int n = 0;
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        fs::path dir = scratch.path / std::to_string(n++);
        fs::create_directories(dir);
        std::ofstream(dir / "zarntest.c") << row.source;
        Examination found = examine(test, dir.string(), "zarntest.c", std::nullopt);
        Examination kept = examine(test, dir.string(), "zarntest.c", wanted);
        EXPECT_EQ(found.interesting, row.interesting) << found.why_not;
        EXPECT_EQ(kept.interesting, row.interesting) << kept.why_not;
        if (row.interesting) {
            EXPECT_TRUE(found.fault == wanted) << describe(found.fault);
            EXPECT_EQ(found.reference_output, "c=-56\n");
            EXPECT_EQ(found.cut_output, "c=200\n");
        } else {
            EXPECT_NE(found.why_not.find(row.why), std::string::npos) << found.why_not;
        }
    }
}

// A build failure that a young compiler reports only as "syntax error"
// stays on the construct it fails on: a candidate that drops it, one that is
// not C (a label at the end of a block, which the stand-in rejects too), a
// void main and a printf without its const are refused.
TEST(Examine, ABuildFailureStaysOnItsConstruct)
{
    Scratch scratch;
    fs::path cc = scratch.path / "syntaxcc";
    std::ofstream(cc) << "#!/bin/sh\n"
                         "for a; do case $a in *.c) n=$(grep -n -e __label__ -e 'l2: *}' \"$a\" | head -n 1) && "
                         "[ -n \"$n\" ] && { echo \"zarntest.c, line ${n%%:*}: syntax error\" >&2; exit 1; };; "
                         "esac; done\n"
                         "exec gcc -m32 \"$@\"\n";
    fs::permissions(cc, fs::perms::owner_all);
    CandidateTest test;
    test.cut = {cc.string()};
    test.error_flags = default_error_flags();
    const std::string start = "int printf(const char *format, ...);\n"
                              "int main(void) { __label__ l; goto l; l: printf(\"x\\n\"); return 0; }\n";
    fs::create_directories(scratch.path / "start");
    std::ofstream(scratch.path / "start" / "zarntest.c") << start;
    test.pedantic_allowed = pedantic_messages(test, (scratch.path / "start").string(), "zarntest.c");
    test.library_declarations = library_declarations(start);
    EXPECT_EQ(test.library_declarations, std::vector<std::string>{"int printf(const char*format,...);"});
    Examination found = examine(test, (scratch.path / "start").string(), "zarntest.c", std::nullopt);
    ASSERT_TRUE(found.interesting) << found.why_not;
    ASSERT_EQ(found.fault.kind, FaultKind::BuildFails);
    EXPECT_EQ(failing_construct(found.cut_output, (scratch.path / "start" / "zarntest.c").string()), "__label__");
    test.kept_words = {"__label__"};

    struct Row {
        const char *what;
        std::string source;
        const char *why; // part of why_not; empty: interesting
    } table[] = {
        {"the construct", start, ""},
        {"another construct", "int main(void) { goto l2; l2: }\n", "it lost __label__"},
        {"a void main", "void main(void) { __label__ l; goto l; l: ; }\n", "no int main"},
        {"printf without const",
         "int printf(char *format, ...);\nint main(void) { __label__ l; goto l; l: printf(\"x\\n\"); return 0; }\n",
         "declares the C library otherwise"},
    };
    int n = 0;
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        fs::path dir = scratch.path / std::to_string(n++);
        fs::create_directories(dir);
        std::ofstream(dir / "zarntest.c") << row.source;
        Examination e = examine(test, dir.string(), "zarntest.c", found.fault);
        EXPECT_EQ(e.interesting, std::string(row.why).empty()) << e.why_not;
        EXPECT_NE(e.why_not.find(row.why), std::string::npos) << e.why_not;
    }
    // Without the kept word, the drift is still refused: it is not C.
    test.kept_words.clear();
    fs::path dir = scratch.path / "drift";
    fs::create_directories(dir);
    std::ofstream(dir / "zarntest.c") << "int main(void) { goto l2; l2: }\n";
    Examination e = examine(test, dir.string(), "zarntest.c", found.fault);
    EXPECT_FALSE(e.interesting);
    EXPECT_NE(e.why_not.find("-Wpedantic"), std::string::npos) << e.why_not;
}

// A candidate that the reference warns of undefined behaviour in (-Wall
// -Wextra), which neither the sanitizer nor memcheck sees (an uninitialized
// value copied but never used), is refused, and so
// is one whose main does not return 0 on the reference; a warning that the
// start file itself gets is allowed.
TEST(Examine, AReproducerGetsNoSoundnessWarningOfItsOwn)
{
    Scratch scratch;
    CandidateTest test;
    test.cut = {"gcc", "-m32", "-funsigned-char"};
    test.error_flags = default_error_flags();
    auto write = [&](const std::string &name, const std::string &body) {
        fs::path dir = scratch.path / name;
        fs::create_directories(dir);
        std::ofstream(dir / "zarntest.c") << "int printf(const char *format, ...);\n" << body;
        return dir.string();
    };
    const std::string sound = "int main(void) { char c = (char)200; printf(\"%d\\n\", c); return 0; }\n";
    const std::string uninitialized =
        "int main(void) { int x; int y = x; char c = (char)200; printf(\"%d\\n\", c); (void)y; return 0; }\n";
    std::string start = write("start", sound);
    test.soundness_allowed = soundness_warnings(test, start, "zarntest.c");
    EXPECT_TRUE(test.soundness_allowed.empty());
    Examination found = examine(test, start, "zarntest.c", std::nullopt);
    ASSERT_TRUE(found.interesting) << found.why_not;
    ASSERT_EQ(found.fault.kind, FaultKind::WrongLine);

    struct Row {
        const char *what;
        std::string body;
        const char *why; // part of why_not; empty: interesting
    } table[] = {
        {"the start file", sound, ""},
        {"a read of an uninitialized variable", uninitialized, "warns of what the section does not do: "},
        {"a main of another type", "int main(char c) { c = (char)200; printf(\"%d\\n\", c); return 0; }\n",
         "[-Wmain]"},
        {"a main that does not return 0",
         "int main(void) { char c = (char)200; printf(\"%d\\n\", c); return 1; }\n", "exits with status 1"},
        // (which ISO C lacks: -Wpedantic says so, and -Werror=format must
        // not make that an error)
        {"a GNU printf format",
         "int main(void) { char c = (char)200; printf(\"%d\\n\", c); printf(\"%Ld\\n\", 5LL); return 0; }\n", ""},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        Examination e = examine(test, write(row.what, row.body), "zarntest.c", found.fault);
        EXPECT_EQ(e.interesting, std::string(row.why).empty()) << e.why_not;
        EXPECT_NE(e.why_not.find(row.why), std::string::npos) << e.why_not;
    }

    // A start file that gets the warning itself keeps its candidates to it.
    test.soundness_allowed = soundness_warnings(test, write("own", uninitialized), "zarntest.c");
    ASSERT_EQ(test.soundness_allowed.size(), 1u);
    EXPECT_NE(test.soundness_allowed[0].find("[-Wuninitialized]"), std::string::npos) << test.soundness_allowed[0];
    Examination own = examine(test, write("own-candidate", uninitialized), "zarntest.c", found.fault);
    EXPECT_TRUE(own.interesting) << own.why_not;
}

// Sanitizer options in the environment do not make an unsound program pass
// the soundness check.
TEST(Examine, TheEnvironmentCannotSilenceTheChecks)
{
    Scratch scratch;
    CandidateTest test;
    test.cut = {"gcc", "-m32", "-funsigned-char"};
    test.error_flags = default_error_flags();
    std::ofstream(scratch.path / "zarntest.c")
        << "int printf(const char *format, ...);\n"
           "int main(void) { int i = 2147483647; char c = (char)200; printf(\"c=%d\\n\", c);"
           " i += c < 0 ? 1 : 0; printf(\"%d\\n\", i); return 0; }\n";
    ::setenv("UBSAN_OPTIONS", "exitcode=0", 1);
    Examination e = examine(test, scratch.path.string(), "zarntest.c", std::nullopt);
    ::unsetenv("UBSAN_OPTIONS");
    EXPECT_FALSE(e.interesting);
    EXPECT_NE(e.why_not.find("reference run"), std::string::npos) << e.why_not;
}

} // namespace
} // namespace zarn
