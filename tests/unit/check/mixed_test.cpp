// The steps of a mixed build: a half built as an object by one compiler,
// told apart from what a compiler makes when it ignores -c or makes nothing,
// and two halves linked by the reference driver.
#include "zarncheck/check/build.hpp"
#include "zarncheck/check/mixed.hpp"
#include "zarncheck/base/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace zarn {
namespace {

const std::string root = ZARN_SOURCE_ROOT;
// The limit handed to the build and link steps. The finished programs are run through a
// ProcessSpec in which only argv is set.
const auto timeout = std::chrono::minutes(2);

// A stand-in compiler: a shell script in dir.
std::vector<std::string> stand_in(const std::string &dir, const std::string &name, const std::string &body)
{
    std::string path = dir + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script. Linux refuses to execute a file that is still open for writing, so a stream that
    // lived on would break the run.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return {path};
}

TEST(MixedBuild, HalvesOfTwoCompilersLinkIntoTheProgram)
{
    WorkDir dir(root + "/lib");
    // The halves differ in optimization but share the -m32 calling convention, so they must fit
    // together. The section switch goes to the callers' half alone, which is enough to make the
    // program print one section.
    MixedStep callees = build_half({"gcc", "-m32", "-O2"}, Half::Callees, {}, dir.path(), timeout);
    MixedStep callers = build_half({"gcc", "-m32"}, Half::Callers, {"-DZT_ONLY_struct_assign_test"},
                                   dir.path(), timeout);
    ASSERT_TRUE(callees.ok) << callees.failure << "\n" << callees.diagnostics;
    ASSERT_TRUE(callers.ok) << callers.failure << "\n" << callers.diagnostics;
    EXPECT_EQ(callees.output_path, dir.path() + "/callees.o");
    MixedStep link = link_halves({"gcc", "-m32"}, callees.output_path, callers.output_path, dir.path(),
                                 "mixed", timeout);
    ASSERT_TRUE(link.ok) << link.failure << "\n" << link.diagnostics;
    ProcessSpec run;
    run.argv = {link.output_path};
    ProcessResult r = run_process(run);
    EXPECT_EQ(r.out, "1 2 3\nbefore call: 1 2\nafter call: 5 -2\n");
}

TEST(MixedBuild, AHalfThatIsNoObjectFails)
{
    WorkDir dir(root + "/lib");
    // Drops -c and the -DZT_ABI_ switches and passes on the rest, so gcc links a complete program
    // under the name meant for the object. The arguments are joined with blanks and split again by
    // the shell, so a path with a blank in it would fall apart.
    const std::string gcc_ignoring_c = "args=; for a; do case $a in -c|-DZT_ABI_*) ;; *) args=\"$args $a\";; esac; done\n"
                                       "exec gcc -m32 $args";
    struct Case {
        std::string name, body, failure;
    } cases[] = {
        // Ignores -c and the half's switch, and links the whole program.
        {"links-anyway", gcc_ignoring_c, "exited with status 0, but callees.o is an executable"},
        {"makes-nothing", "exit 0", "exited with status 0 but made no callees.o"},
        {"makes-another", "echo x >other.o", "exited with status 0 but made no callees.o; it made other.o instead"},
        {"writes-text", "for a; do out=$a; done; echo object >\"$out\"", "callees.o is no ELF file"},
        {"makes-64-bit", "exec gcc -m64 \"$@\"", "callees.o is a 64-bit ELF file"},
        {"stops-at-error", "echo 'zarntest.c, line 12: no -c here' >&2; exit 1", "exit status 1"},
    };
    // The cases share one directory, so what one leaves behind must not count as the output of the
    // next. Two scripts lean on how they are called: makes-another writes to its current
    // directory, and writes-text takes the last argument as the output path.
    for (const auto &c : cases) {
        MixedStep step = build_half(stand_in(dir.path(), c.name, c.body), Half::Callees, {}, dir.path(), timeout);
        EXPECT_FALSE(step.ok) << c.name;
        EXPECT_NE(step.failure.find(c.failure), std::string::npos) << c.name << ": " << step.failure;
        EXPECT_FALSE(step.spawn_failed) << c.name;
    }
    // A compiler that cannot be started sets spawn_failed, while the scripts above ran and merely
    // gave a bad result. Both leave ok false, so the flag is what tells them apart.
    MixedStep missing = build_half({dir.path() + "/no-such-compiler"}, Half::Callers, {}, dir.path(), timeout);
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.spawn_failed);
}

TEST(MixedBuild, ObjectFileProblems)
{
    WorkDir dir(root + "/lib");
    auto write = [&](const std::string &name, const std::string &bytes) {
        std::ofstream(dir.path() + "/" + name, std::ios::binary) << bytes;
        return dir.path() + "/" + name;
    };
    // The 16 identification bytes of an ELF header: the magic, then 32-bit class, little-endian
    // data and version 1, then nine zeros. The two bytes appended below are the file type, 1 for
    // relocatable and 2 for executable. The explicit lengths keep the zero bytes, and the literal
    // is split after \x7f because E would be read as another hex digit.
    std::string elf32 = std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(9, '\0');
    EXPECT_EQ(object_file_problem(write("rel", elf32 + std::string("\x01\x00", 2))), "");
    EXPECT_EQ(object_file_problem(write("exec", elf32 + std::string("\x02\x00", 2))),
              "an executable or shared object, not an object file");
    EXPECT_EQ(object_file_problem(write("empty", "")), "empty");
    EXPECT_EQ(object_file_problem(write("short", "\x7f" "ELF\x01")), "a truncated ELF file");
    // An absent file gets the same answer as an empty one.
    EXPECT_EQ(object_file_problem(dir.path() + "/absent"), "empty");
}

TEST(MixedBuild, BothProgramsOfAConfigurationShareTheReferenceHalves)
{
    ReferenceHalves reference({"gcc", "-m32"}, root + "/lib", timeout);
    const std::vector<std::string> only = {"-DZT_ONLY_struct_assign_test"};
    // Compares addresses, not contents: asking twice with equal switches must give the same stored
    // half.
    EXPECT_EQ(&reference.get(only), &reference.get(only));

    WorkDir dir(root + "/lib");
    // With -freg-struct-return gcc returns small structures in registers instead of through a
    // hidden pointer, so the tested half disagrees with the reference half about struct returns.
    std::vector<MixedProgram> programs =
        build_mixed_programs({"gcc", "-m32", "-freg-struct-return"}, only, dir.path(), reference, timeout);
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].tested_half, Half::Callees);
    EXPECT_EQ(programs[1].tested_half, Half::Callers);
    for (const auto &p : programs)
        ASSERT_TRUE(p.ok) << p.failed_step << ": " << p.failure.failure;
    ProcessSpec run;
    run.argv = {programs[0].path};
    EXPECT_EQ(run_process(run).out, "1 2 3\nbefore call: 1 2\nafter call: -7 2\n")
        << "the caller reads the copy it passed the address of, which the callee never wrote (1 and 2), so "
           "its loop makes two calls, not six (f1 + 1), and finds its stack pointer 4 bytes lower after the "
           "first, the hidden pointer that the callee did not pop: f1 is 1 + (0 + 1 - 4) - 5";

    // A compiler under test that makes no objects, and a reference that cannot build its half.
    std::vector<MixedProgram> none = build_mixed_programs(stand_in(dir.path(), "no-objects", "exit 0"), only,
                                                          dir.path(), reference, timeout);
    ASSERT_EQ(none.size(), 2u);
    for (const auto &p : none) {
        EXPECT_FALSE(p.ok);
        EXPECT_TRUE(p.tested_makes_no_object);
        // half_name gives the bare word, so the apostrophe is added here, as in "building the
        // callees' half".
        EXPECT_EQ(p.failed_step, std::string("the compiler under test building the ") + half_name(p.tested_half) +
                                     "' half");
    }
    ReferenceHalves broken(stand_in(dir.path(), "broken-reference", "echo broken >&2; exit 1"), root + "/lib", timeout);
    std::vector<MixedProgram> refused = build_mixed_programs({"gcc", "-m32"}, only, dir.path(), broken, timeout);
    // The halves are crossed: programs[0] tests the callees, so its reference half is the
    // callers', and the reverse holds for programs[1].
    EXPECT_EQ(refused[0].failed_step, "the reference building the callers' half");
    EXPECT_EQ(refused[1].failed_step, "the reference building the callees' half");
    EXPECT_EQ(refused[0].failure.diagnostics, "broken\n");
    EXPECT_FALSE(refused[0].tested_makes_no_object);
    EXPECT_TRUE(refused[0].reference_failed);
    EXPECT_FALSE(programs[0].reference_failed);
}

} // namespace
} // namespace zarn
