/*
 * Checks how a command line is split into words and joined again, and how a string is cut at a
 * separator. Commands follow the shell's quoting rules, and joining must undo splitting. Fields
 * know no quoting and keep empty pieces.
 */
#include "zarncheck/check/transcript.hpp"
#include "zarncheck/base/words.hpp"

#include <gtest/gtest.h>

using zarn::split_command;
using Words = std::vector<std::string>;

TEST(SplitCommand, SplitsAsAShellWouldWithoutExpanding)
{
    // A backslash before b stays inside either kind of quotes but vanishes outside them, and a
    // quoted empty string still counts as a word.
    struct Case {
        const char *line;
        Words words;
    } cases[] = {
        {"gcc -m32 -O2", {"gcc", "-m32", "-O2"}},
        {"  gcc\t-m32 \n", {"gcc", "-m32"}},
        {"", {}},
        {"/opt/my cc/bin/mycc", {"/opt/my", "cc/bin/mycc"}},
        {"'/opt/my cc/bin/mycc' -I'a b'", {"/opt/my cc/bin/mycc", "-Ia b"}},
        {"\"/opt/my cc\" \"say \\\"hi\\\"\"", {"/opt/my cc", "say \"hi\""}},
        {"\"a\\b\" 'a\\b' a\\b", {"a\\b", "a\\b", "ab"}},
        {"my\\ cc -DX='\"s\"'", {"my cc", "-DX=\"s\""}},
        {"a '' \"\" b", {"a", "", "", "b"}},
        {"$HOME ~ *.c", {"$HOME", "~", "*.c"}},
        {"a\\\nb", {"ab"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(split_command(c.line), c.words) << c.line;
}

TEST(SplitCommand, RejectsUnbalancedQuotesATrailingBackslashAndNulBytes)
{
    using namespace std::string_literals;
    // The s suffix keeps the bytes after an embedded NUL; a plain C string would end there.
    for (const std::string &line : {"gcc 'oops"s, "gcc \"oops"s, "gcc \"a\\\""s, "gcc oops\\"s,
                                    // A program would get "-m32" and "-O2" of these.
                                    "gcc -m32\0 -O2"s, "gcc '-O2\0garbage'"s})
        EXPECT_THROW(split_command(line), zarn::InputError) << line;
}

TEST(JoinCommand, QuotesSoThatSplittingGivesTheWordsBack)
{
    Words words = {"gcc", "-m32", "/opt/my cc", "it's", "", "-DX=\"s\""};
    EXPECT_EQ(zarn::join_command({"gcc", "-m32", "-O2"}), "gcc -m32 -O2");
    // Only the round trip is fixed, not which quoting join_command picks.
    EXPECT_EQ(split_command(zarn::join_command(words)), words);
}

TEST(SplitFields, KeepsEmptyFieldsAtEitherEnd)
{
    using V = std::vector<std::string>;
    // N separators give N + 1 fields, so an empty string gives one empty field.
    EXPECT_EQ(zarn::split_fields("14.0.6", '.'), (V{"14", "0", "6"}));
    EXPECT_EQ(zarn::split_fields("a\t\tb", '\t'), (V{"a", "", "b"}));
    EXPECT_EQ(zarn::split_fields(":/bin:", ':'), (V{"", "/bin", ""}));
    EXPECT_EQ(zarn::split_fields("", '.'), (V{""}));
}
