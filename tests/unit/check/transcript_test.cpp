/*
 * Checks how text is split into lines, how a transcript is cut into sections by a tab-separated
 * index, and how sections are then chosen. The loading tests write small files into a temporary
 * directory and expect bad input to end in an InputError whose message says what is wrong. The
 * choosing tests start from the toy transcript in memory and check that the transcript's order
 * wins over the order in which names are given.
 */
#include "zarncheck/check/transcript.hpp"

#include "toy_transcript.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace zarn {
namespace {

using Lines = std::vector<std::string>;

// Files in a fresh temporary directory, removed afterwards.
class TempFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char templ[] = "/tmp/zarn-transcript-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so the files go first. A name written twice is
        // listed twice, and the failed second remove is ignored.
        for (const auto &p : written_)
            std::remove(p.c_str());
        rmdir(dir_.c_str());
    }
    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = dir_ + "/" + name;
        // Binary mode keeps the bytes as given, which the CR LF test needs. Writing to an existing
        // name replaces the file.
        std::ofstream(path, std::ios::binary) << text;
        written_.push_back(path);
        return path;
    }
    std::string dir_;
    Lines written_;
};

using LoadExpected = TempFiles;

// Five lines, so the counts of a valid index for it must add up to 5.
const char *const kTranscript = "a1\na2\nb1\nc1\nc2\n";

TEST(SplitLines, KeepsAnUnfinishedLastLine)
{
    EXPECT_EQ(split_lines(""), Lines{});
    // A newline ends a line and does not start another, so the final one adds no empty entry,
    // while the blank line in the middle is kept.
    EXPECT_EQ(split_lines("a\n\nb\n"), (Lines{"a", "", "b"}));
    EXPECT_EQ(split_lines("a\nb"), (Lines{"a", "b"}));
    EXPECT_EQ(split_lines("a\r\n"), Lines{"a\r"}); // a carriage return is part of the line
}

TEST_F(LoadExpected, CutsTheTranscriptIntoItsSections)
{
    Expected e = load_expected(write("t.out", kTranscript),
                               write("s.tsv", "# section\tfirst_line\tline_count\n"
                                              "one\t1\t2\ntwo\t3\t1\nthree\t4\t2\n"));
    EXPECT_EQ(e.lines, (Lines{"a1", "a2", "b1", "c1", "c2"}));
    EXPECT_EQ(e.names(), (Lines{"one", "two", "three"}));
    EXPECT_TRUE(e.final_newline);
    EXPECT_EQ(e.section_of_line(0).name, "one");
    EXPECT_EQ(e.section_of_line(2).name, "two");
    EXPECT_EQ(e.section_of_line(4).name, "three");
    EXPECT_EQ(e.find("three")->first, 3u);
    EXPECT_EQ(e.find("four"), nullptr);
}

TEST_F(LoadExpected, RejectsAMalformedIndexNamingFileAndLine)
{
    struct Case {
        const char *what, *index, *message;
    } cases[] = {
        {"too few fields", "one\t1\t2\ntwo\t3\n", "s.tsv:2: expected 3 tab-separated fields"},
        {"too many fields", "one\t1\t2\t0\n", "s.tsv:1: expected 3"},
        {"blank-separated", "one 1 2\n", "s.tsv:1: expected 3"},
        {"non-numeric first line", "one\tx\t5\n", "s.tsv:1: first line \"x\""},
        {"signed count", "one\t1\t+5\n", "s.tsv:1: line count \"+5\""},
        {"zero count", "one\t1\t0\n", "s.tsv:1: line count \"0\""},
        {"gap", "one\t1\t2\ntwo\t4\t2\n", "s.tsv:2: section \"two\" starts on line 4"},
        {"overlap", "one\t1\t2\ntwo\t2\t4\n", "s.tsv:2: section \"two\" starts on line 2"},
        {"not from line 1", "one\t2\t4\n", "s.tsv:1: section \"one\" starts on line 2"},
        {"beyond the transcript", "one\t1\t2\ntwo\t3\t9\n", "s.tsv:2: section \"two\" has 9 lines from line 3, beyond"},
        {"a count that wraps around", "one\t1\t18446744073709551615\ntwo\t0\t6\n", "s.tsv:1: section \"one\" has 18446744073709551615 lines"},
        {"short of the transcript", "one\t1\t2\ntwo\t3\t1\n", "the sections end on line 3, but"},
        {"duplicate name", "one\t1\t2\none\t3\t3\n", "s.tsv:2: section \"one\" is listed twice"},
        {"no rows", "# section\tfirst_line\tline_count\n", "s.tsv: no sections listed"},
    };
    std::string transcript = write("t.out", kTranscript);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string index = write("s.tsv", c.index);
        try {
            load_expected(transcript, index);
            // Reached only if nothing was thrown. ADD_FAILURE lets the remaining cases run, where
            // FAIL would end the test.
            ADD_FAILURE() << "accepted";
        } catch (const InputError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(LoadExpected, MissingFileIsAnInputErrorNamingIt)
{
    // This index fits the transcript, so the missing file is the one thing that can be refused.
    std::string index = write("s.tsv", "one\t1\t5\n");
    try {
        load_expected(dir_ + "/absent.out", index);
        FAIL() << "accepted";
    } catch (const InputError &e) {
        EXPECT_NE(std::string(e.what()).find("absent.out"), std::string::npos) << e.what();
    }
    EXPECT_THROW(load_expected(write("t.out", kTranscript), dir_ + "/absent.tsv"), InputError);
}

// A transcript whose line ends were converted would make every section
// differ: it is refused, saying why.
TEST_F(LoadExpected, CarriageReturnLineEndsAreRefused)
{
    std::string index = write("s.tsv", "one\t1\t2\n");
    try {
        load_expected(write("t.out", "a1\r\na2\r\n"), index);
        FAIL() << "accepted";
    } catch (const InputError &e) {
        EXPECT_NE(std::string(e.what()).find("CR LF"), std::string::npos) << e.what();
    }
}

TEST(RestrictTo, KeepsTheNamedSectionsInRunOrderRenumbered)
{
    // The names are given in reverse. beta comes first with three lines, so delta, renumbered,
    // starts at index 3.
    Expected part = restrict_to(toy::transcript(), {"delta", "beta"});
    EXPECT_EQ(part.names(), (Lines{"beta", "delta"}));
    EXPECT_EQ(part.lines, (Lines{"b1", "b2", "b3", "d1", "d2", "d3"}));
    EXPECT_EQ(part.find("delta")->first, 3u);
    EXPECT_EQ(part.section_of_line(3).name, "delta");
}

TEST(SelectSections, OnlyAndSkipChooseInRunOrder)
{
    const Expected all = toy::transcript();
    EXPECT_EQ(select_sections(all, {}, {}), (Lines{"alpha", "beta", "gamma", "delta"}));
    EXPECT_EQ(select_sections(all, {"gamma", "alpha"}, {}), (Lines{"alpha", "gamma"}));
    EXPECT_EQ(select_sections(all, {}, {"beta", "delta"}), (Lines{"alpha", "gamma"}));
    // The skip list is applied to what the only list has chosen. If that leaves nothing, as in the
    // next check, it is an error and not an empty selection.
    EXPECT_EQ(select_sections(all, {"alpha", "beta"}, {"beta"}), Lines{"alpha"});
    EXPECT_THROW(select_sections(all, {"alpha"}, {"alpha"}), InputError);
}

TEST(SelectSections, UnknownNameListsTheValidOnes)
{
    // The unknown name is tried once in each list, and the message must be the same for both.
    for (auto [only, skip] : {std::pair<Lines, Lines>{{"epsilon"}, {}}, {{}, {"epsilon"}}}) {
        try {
            select_sections(toy::transcript(), only, skip);
            ADD_FAILURE() << "accepted";
        } catch (const InputError &e) {
            EXPECT_STREQ(e.what(),
                         "unknown section \"epsilon\"; valid sections: alpha, beta, gamma, delta");
        }
    }
    EXPECT_THROW(restrict_to(toy::transcript(), {"epsilon"}), InputError);
}

} // namespace
} // namespace zarn
