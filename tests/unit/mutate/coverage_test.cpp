#include "zarncheck/mutate/coverage.hpp"

#include <gtest/gtest.h>

namespace zarn {
namespace {

const char *listing = R"(	.text
	.type	f, @function
f:
	call	__x86.get_pc_thunk.ax
	addl	$_GLOBAL_OFFSET_TABLE_, %eax
	cmpl	$2, %eax
	jle	.L2
	rep stosl
.L2:
	ret
	.size	f, .-f
)";

TEST(MutateCoverage, MarksEveryInstructionWithoutSplittingTheGotSequence)
{
    AsmListing l = parse_listing(listing);
    ASSERT_EQ(l.instructions.size(), 6u);
    std::string out = coverage_listing(l);
    // The addition of the GOT offset must follow the thunk's call at once:
    // its marker comes with the call's.
    EXPECT_NE(out.find("\tmovb\t$1, __zarncheck_reached+0\n\tmovb\t$1, __zarncheck_reached+1\n\tcall"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("call\t__x86.get_pc_thunk.ax\n\taddl"), std::string::npos) << out;
    // A jump to .L2 lands on the marker of the instruction after it.
    EXPECT_NE(out.find(".L2:\n\tmovb\t$1, __zarncheck_reached+5\n\tret"), std::string::npos) << out;
    EXPECT_NE(out.find(".comm\t__zarncheck_reached,6,1"), std::string::npos) << out;
}

TEST(MutateCoverage, ReadsTheDumpOrNothing)
{
    std::string header = coverage_dump_header;
    EXPECT_EQ(reached_instructions(header + std::string("\1\0\1", 3), 3), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(reached_instructions("noise" + header + std::string("\0\1", 2), 2), (std::vector<bool>{false, true}));
    EXPECT_EQ(reached_instructions(header + std::string("\1\1", 2), 3), std::nullopt); // cut short
    EXPECT_EQ(reached_instructions("", 0), std::nullopt);
}

TEST(MutateCoverage, SourceLocationsFromTheLocatedTwin)
{
    AsmListing plain = parse_listing("\t.type\tf, @function\nf:\n\tmovl\t$1, %eax\n\tret\n"
                                     "\t.type\tg, @function\ng:\n\tmovl\t$2, %eax\n\tret\n");
    std::string located = "\t.file 0 \"/tmp\" \"zarntest.c\"\n\t.file 1 \"zarntest.c\"\n\t.file 2 \"other.h\"\n"
                          "\t.type\tf, @function\nf:\n\t.loc 1 12 5\n\tmovl\t$1, %eax\n\t.loc 2 3 1 is_stmt 0\n\tret\n"
                          "\t.type\tg, @function\ng:\n\t.loc 1 20 3\n\tmovl\t$2, %eax\n\tnop\n\tret\n";
    std::string source(30, '\n');
    std::vector<SourceLocation> at = source_locations(plain, located, "zarntest.c", source);
    ASSERT_EQ(at.size(), 4u);
    EXPECT_EQ(at[0].line, 12u);
    EXPECT_EQ(at[0].column, 5u);
    EXPECT_FALSE(at[1].known()); // from another file
    // g's located twin has an instruction more: no location rather than a wrong one.
    EXPECT_FALSE(at[2].known());
    EXPECT_FALSE(at[3].known());
}

// #line makes .loc name the lines it sets: they are mapped back to the
// file's own lines, and a line number that two places claim stays unknown.
TEST(MutateCoverage, SourceLocationsUndoLineDirectives)
{
    AsmListing plain = parse_listing("\t.type\tf, @function\nf:\n\tmovl\t$1, %eax\n\tmovl\t$2, %eax\n"
                                     "\tmovl\t$3, %eax\n\tmovl\t$4, %eax\n\tret\n");
    std::string located = "\t.file 1 \"zarntest.c\"\n\t.file 2 \"other\"\n\t.type\tf, @function\nf:\n"
                          "\t.loc 1 2 5\n\tmovl\t$1, %eax\n"   // line 2, before any #line
                          "\t.loc 1 100 5\n\tmovl\t$2, %eax\n" // the line after "#line 100": file line 4
                          "\t.loc 2 7 5\n\tmovl\t$3, %eax\n"   // the line after "#line 7 \"other\"": file line 6
                          "\t.loc 1 8 5\n\tmovl\t$4, %eax\n"   // after "#line 8 \"zarntest.c\"": line 8, also file line 8
                          "\tret\n";
    std::string source = "int a;\nint b = 1;\n#line 100\nint c = 2;\n#line 7 \"other\"\nint d = 3;\n"
                         "#line 8 \"zarntest.c\"\nint e = 4;\n";
    std::vector<SourceLocation> at = source_locations(plain, located, "zarntest.c", source);
    ASSERT_EQ(at.size(), 5u);
    EXPECT_EQ(at[0].line, 2u);
    EXPECT_EQ(at[1].line, 4u);
    EXPECT_EQ(at[2].line, 6u);
    EXPECT_EQ(at[3].line, 8u); // line 8 of the file, presumed 8 as well: one place only
    EXPECT_EQ(at[3].column, 5u);
    // A later "#line 2" gives line 2 a second place: neither is taken.
    at = source_locations(plain, located, "zarntest.c", source + "#line 2\nint f = 5;\n");
    EXPECT_FALSE(at[0].known());
    EXPECT_EQ(at[1].line, 4u);
}

} // namespace
} // namespace zarn
