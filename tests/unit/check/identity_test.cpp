#include "zarncheck/check/build.hpp"

#include <gtest/gtest.h>

namespace zarn {
namespace {

struct VersionLine {
    const char *family, *version, *line;
    bool proves;
};

TEST(VersionLineProves, OnlyTheFirstLinesThatGccAndClangPrintThemselves)
{
    const VersionLine cases[] = {
        // What gcc and clang of current distributions print.
        {"gcc", "12.2.0", "gcc (Debian 12.2.0-14+deb12u1) 12.2.0", true},
        {"gcc", "13.2.1", "gcc (GCC) 13.2.1 20230801", true},
        {"gcc", "4.8.5", "gcc (GCC) 4.8.5 20150623 (Red Hat 4.8.5-44)", true},
        {"gcc", "12.2.0", "x86_64-linux-gnu-gcc-12 (Debian 12.2.0-14) 12.2.0", true},
        {"gcc", "11.4.0", "cc (Ubuntu 11.4.0-1ubuntu1~22.04) 11.4.0", true},
        {"clang", "16.0.6", "Debian clang version 16.0.6 (15~deb12u1)", true},
        {"clang", "14.0.0", "Ubuntu clang version 14.0.0-1ubuntu1.1", true},
        {"clang", "17.0.6", "clang version 17.0.6", true},
        {"clang", "15.0.0", "Apple clang version 15.0.0 (clang-1500.3.9.4)", true},
        // Compilers that predefine the macros for compatibility and only
        // mention the family.
        {"gcc", "12.2.0", "mycc 0.4 (GCC-compatible driver)", false},
        {"gcc", "12.2.0", "nolibgcc 0.5", false},
        {"gcc", "12.2.0", "hangcc 0.3", false},
        {"gcc", "12.2.0", "pgcc (aka nvc) 23.5-0 64-bit target on x86-64 Linux", false},
        {"gcc", "12.2.0", "pgcc (aka nvc) 12.2.0", false},
        {"clang", "16.0.6", "ycc 1.0 (clang-compatible mode)", false},
        // The right form, but another version than the macros say.
        {"gcc", "12.2.0", "gcc (Debian 13.1.0-1) 13.1.0", false},
        {"clang", "16.0.6", "clang version 16.0.60", false},
        // A line of the other family.
        {"gcc", "16.0.6", "Debian clang version 16.0.6 (15~deb12u1)", false},
        {"clang", "12.2.0", "gcc (Debian 12.2.0-14+deb12u1) 12.2.0", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(version_line_proves(c.family, c.version, c.line), c.proves) << c.family << ": " << c.line;
}

} // namespace
} // namespace zarn
