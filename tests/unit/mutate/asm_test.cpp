#include "zarncheck/mutate/asm.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zarn {
namespace {

// Functions of gcc -m32 output: a frame pointer, a call, an inline assembly
// block and a comdat thunk, both of which must be left alone.
const char *listing_text = R"(	.text
	.globl	f
	.type	f, @function
f:
.LFB0:
	.cfi_startproc
	pushl	%ebp
	movl	%esp, %ebp
	subl	$24, %esp
	call	__x86.get_pc_thunk.ax
	addl	$_GLOBAL_OFFSET_TABLE_, %eax
	cmpl	$2, 8(%ebp)
	jle	.L2
#APP
	xchgb %ah, %al
#NO_APP
.L2:
	movsbl	%al, %eax
	leave
	ret
	.cfi_endproc
	.size	f, .-f
	.type	g, @function
g:
	movl	$7, %eax
	ret
	.size	g, .-g
	.section	.text.__x86.get_pc_thunk.ax,"axG",@progbits,__x86.get_pc_thunk.ax,comdat
	.type	__x86.get_pc_thunk.ax, @function
__x86.get_pc_thunk.ax:
	movl	(%esp), %eax
	ret
)";

TEST(MutateListing, FindsFunctionsAndTheirInstructions)
{
    AsmListing l = parse_listing(listing_text);
    EXPECT_EQ(l.functions, (std::vector<std::string>{"f", "g"}));
    std::vector<std::string> texts;
    for (const auto &i : l.instructions)
        texts.push_back(i.function + ":" + std::to_string(i.index) + ":" + i.mnemonic);
    EXPECT_EQ(texts, (std::vector<std::string>{"f:0:pushl", "f:1:movl", "f:2:subl", "f:3:call", "f:4:addl",
                                               "f:5:cmpl", "f:6:jle", "f:7:movsbl", "f:8:leave", "f:9:ret",
                                               "g:0:movl", "g:1:ret"}));
    EXPECT_EQ(l.instructions[5].operands, (std::vector<std::string>{"$2", "8(%ebp)"}));
    EXPECT_TRUE(l.instructions[0].frame_pointer);
    EXPECT_FALSE(l.instructions[10].frame_pointer);
}

// clang writes a comment after labels and after many instructions; a '#'
// inside a string is no comment.
TEST(MutateListing, ClangCommentsAfterLabelsAndInstructionsAreNotCode)
{
    AsmListing l = parse_listing("\t.globl\tf                               # -- Begin function f\n"
                                 "\t.type\tf,@function\n"
                                 "f:                                      # @f\n"
                                 "\tpushl\t%ebp\n"
                                 "\tmovl\t%esp, %ebp\n"
                                 "\tmovl\t%ebx, -12(%ebp)                 # 4-byte Spill\n"
                                 "\tretl\n"
                                 ".Lfunc_end0:\n"
                                 "\t.size\tf, .Lfunc_end0-f\n"
                                 "                                        # -- End function\n"
                                 ".L.str:                                 # @.str\n"
                                 "\t.asciz\t\"a#b\"\n");
    EXPECT_EQ(l.functions, (std::vector<std::string>{"f"}));
    ASSERT_EQ(l.instructions.size(), 4u);
    EXPECT_EQ(l.instructions[2].text, "movl\t%ebx, -12(%ebp)");
    EXPECT_EQ(l.instructions[2].operands, (std::vector<std::string>{"%ebx", "-12(%ebp)"}));
    EXPECT_TRUE(l.instructions[2].frame_pointer);
    auto image = data_image(l);
    EXPECT_EQ(string_at(image, ".L.str", 0), "a#b");
    EXPECT_EQ(without_comment("\t.asciz\t\"a\\\"#\"  # x"), "\t.asciz\t\"a\\\"#\"  ");
}

TEST(MutateListing, ApplyReplacesOrDropsOneLine)
{
    AsmListing l = parse_listing("a:\n\tmovl\t$1, %eax\n\tret\n");
    EXPECT_EQ(apply_mutation(l, 1, "movl\t$2, %eax"), "a:\n\tmovl\t$2, %eax\n\tret\n");
    EXPECT_EQ(apply_mutation(l, 1, ""), "a:\n\tret\n");
}

// One instruction (in a function with or without a frame pointer) and the
// mutants every operator makes of it, as "operator:variant -> text".
struct Case {
    const char *insn;
    bool frame_pointer;
    std::vector<std::string> expected;
    const char *previous = nullptr; // an instruction before it
    const char *next = nullptr;     // and one after it
};

std::vector<std::string> mutants(const Case &c)
{
    std::string text = std::string(c.frame_pointer ? "f:\n\tmovl\t%esp, %ebp\n" : "f:\n") +
                       (c.previous ? std::string("\t") + c.previous + "\n" : "") + "\t" + c.insn + "\n" +
                       (c.next ? std::string("\t") + c.next + "\n" : "");
    AsmListing l = parse_listing(std::string("\t.type\tf, @function\n") + text);
    std::vector<std::string> out;
    const AsmInstruction &insn = l.instructions[l.instructions.size() - (c.next ? 2 : 1)];
    for (const auto &m : mutations_of(insn, {}))
        out.push_back(m.op + ":" + m.variant + " -> " + (m.replacement.empty() ? "(dropped)" : m.replacement));
    return out;
}

TEST(MutateOperators, TableOfInstructions)
{
    const std::vector<Case> cases = {
        {"jl\t.L3", false, {"cond-negate:jge -> jge\t.L3", "cond-boundary:jle -> jle\t.L3", "signedness:jb -> jb\t.L3"}},
        {"je\t.L3", false, {"cond-negate:jne -> jne\t.L3"}},
        {"setg\t%al", false, {"cond-negate:setle -> setle\t%al", "cond-boundary:setge -> setge\t%al", "signedness:seta -> seta\t%al"}},
        {"cmovae\t%edx, %eax", false,
         {"cond-negate:cmovb -> cmovb\t%edx, %eax", "cond-boundary:cmova -> cmova\t%edx, %eax",
          "signedness:cmovge -> cmovge\t%edx, %eax"}},
        {"jmp\t.L3", false, {}},
        {"sarl\t%cl, %eax", false, {"signedness:shrl -> shrl\t%cl, %eax"}},
        {"idivl\t-12(%ebp)", false,
         {"signedness:divl -> divl\t-12(%ebp)", "disp-off-by-element:+4 -> idivl\t-8(%ebp)",
          "disp-off-by-element:-4 -> idivl\t-16(%ebp)"}},
        {"imull\t%ecx", false, {"signedness:mull -> mull\t%ecx"}},
        {"imull\t%ecx, %eax", false, {}}, // the low half is the same signed or not
        {"cltd", false, {"signedness:zero-edx -> movl\t$0, %edx"}},
        {"movsbl\t%al, %eax", false, {"signedness:movzbl -> movzbl\t%al, %eax", "width:movswl -> movswl\t%ax, %eax"}},
        // After a setcc the byte is 0 or 1: zero or sign extension is the same.
        {"movzbl\t%al, %eax", false, {"width:movzwl -> movzwl\t%ax, %eax"}, "setl\t%al"},
        {"movzbl\t%bl, %eax", false, {"width:movzwl -> movzwl\t%bx, %eax"}, "setl\t%bl\n\tsbbl\t%edx, %ecx"},
        {"movzbl\t%bl, %eax", false,
         {"signedness:movsbl -> movsbl\t%bl, %eax", "width:movzwl -> movzwl\t%bx, %eax"},
         "setl\t%bl\n\tmovl\t%eax, %ebx"}, // %bl was written since
        {"movzwl\t%si, %eax", false, {"signedness:movswl -> movswl\t%si, %eax"}}, // %si has no byte half
        {"movzbl\t3(%edx), %eax", false,
         {"signedness:movsbl -> movsbl\t3(%edx), %eax", "width:movzwl -> movzwl\t3(%edx), %eax",
          "disp-off-by-element:+1 -> movzbl\t4(%edx), %eax", "disp-off-by-element:-1 -> movzbl\t2(%edx), %eax"}},
        {"adcl\t%ebx, %edx", false, {"carry-lost:addl -> addl\t%ebx, %edx"}},
        {"sbbl\t%ebx, %edx", false, {"carry-lost:subl -> subl\t%ebx, %edx", "operand-swap:swap -> sbbl\t%edx, %ebx"}},
        {"addl\t$1, %eax", false,
         {"add-sub:subl -> subl\t$1, %eax", "const-off-by-one:+1 -> addl\t$2, %eax",
          "const-off-by-one:-1 -> addl\t$0, %eax"}},
        {"movb\t$-128, %al", false, {"const-off-by-one:+1 -> movb\t$-127, %al"}}, // -129 does not fit a byte
        {"subl\t$24, %esp", true, {}},                                             // frame padding
        // The epilogue's %esp is what the pops of the saved registers read.
        {"leal\t-8(%ebp), %esp", true,
         {"disp-off-by-element:+4 -> leal\t-4(%ebp), %esp", "disp-off-by-element:-4 -> leal\t-12(%ebp), %esp"}},
        {"subl\t$24, %esp", false,
         {"add-sub:addl -> addl\t$24, %esp", "const-off-by-one:+1 -> subl\t$25, %esp",
          "const-off-by-one:-1 -> subl\t$23, %esp"}},
        {"addl\t$_GLOBAL_OFFSET_TABLE_, %ebx", false, {}},
        {"movl\t%eax, g+4", false,
         {"disp-off-by-element:+4 -> movl\t%eax, g+4+4", "disp-off-by-element:-4 -> movl\t%eax, g+4-4",
          "store-drop:drop -> (dropped)"}},
        {"leal\t.LC0@GOTOFF(%ebx), %eax", false,
         {"disp-off-by-element:+4 -> leal\t.LC0@GOTOFF+4(%ebx), %eax",
          "disp-off-by-element:-4 -> leal\t.LC0@GOTOFF-4(%ebx), %eax"}},
        {"movw\t%ax, (%edx,%ecx,2)", false,
         {"disp-off-by-element:+2 -> movw\t%ax, 2(%edx,%ecx,2)", "disp-off-by-element:-2 -> movw\t%ax, -2(%edx,%ecx,2)",
          "store-drop:drop -> (dropped)"}},
        {"cmpl\t%eax, %edx", false, {"operand-swap:swap -> cmpl\t%edx, %eax"}},
        {"cmpl\t%eax, %edx", false, {}, nullptr, "sete\t%al"}, // equality: the order does not matter
        {"fstpt\t(%esp)", false,
         {"disp-off-by-element:+12 -> fstpt\t12(%esp)", "disp-off-by-element:-12 -> fstpt\t-12(%esp)",
          "store-drop:drop -> fstp\t%st(0)"}},
        {"fstpl\t-8(%ebp)", false,
         {"disp-off-by-element:+8 -> fstpl\t0(%ebp)", "disp-off-by-element:-8 -> fstpl\t-16(%ebp)",
          "store-drop:drop -> fstp\t%st(0)", "x87-pop:fstl -> fstl\t-8(%ebp)"}},
        {"faddp\t%st, %st(1)", false, {"x87-arith:fsubp -> fsubp\t%st, %st(1)", "x87-pop:fadd -> fadd\t%st, %st(1)"}},
        {"fdivrs\t4(%esp)", false,
         {"disp-off-by-element:+4 -> fdivrs\t8(%esp)", "disp-off-by-element:-4 -> fdivrs\t0(%esp)",
          "operand-swap:reverse -> fdivs\t4(%esp)", "x87-arith:fmuls -> fmuls\t4(%esp)"}},
        {"fucomip\t%st(1), %st", false, {"x87-pop:fucomi -> fucomi\t%st(1), %st"}},
        {"call\tprintf@PLT", false, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mutants(c), c.expected) << c.insn;
}

TEST(MutateOperators, ChosenOperatorsOnlyAndStableIdentities)
{
    AsmListing l = parse_listing("\t.type\tf, @function\nf:\n\tpushl\t%ebp\n\tjl\t.L3\n");
    auto ms = mutations_of(l.instructions[1], {"cond-boundary"});
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(mutant_id(l.instructions[1], ms[0]), "f:1:cond-boundary:jle");
    // Every identity of a listing is distinct.
    AsmListing big = parse_listing(listing_text);
    std::vector<std::string> ids;
    for (const auto &i : big.instructions)
        for (const auto &m : mutations_of(i, {}))
            ids.push_back(mutant_id(i, m));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

} // namespace
} // namespace zarn

namespace zarn {
namespace {

TEST(MutateData, StringsBehindMovedAddresses)
{
    AsmListing l = parse_listing("\t.section\t.rodata\n.LC0:\n\t.string\t\"x=%d\\n\"\n.LC1:\n\t.string\t\"%d\\n\"\n"
                                 "\t.align 4\n.LC2:\n\t.string\t\"\\342\\200\"\n\t.long\tfoo\n"
                                 "\t.section\t.rodata.str1.1,\"aMS\",@progbits,1\n.LC3:\n\t.string\t\"%d\\n\"\n");
    DataImage image = data_image(l);
    EXPECT_EQ(string_at(image, ".LC0", 0), "x=%d\n");
    EXPECT_EQ(string_at(image, ".LC1", -4), "%d\n"); // the tail of .LC0
    EXPECT_EQ(string_at(image, ".LC0", 1, 2), "=%");  // two bytes, as a word load reads them
    EXPECT_EQ(string_at(image, ".LC2", 0), "\342\200");
    EXPECT_EQ(string_at(image, ".LC2", 3), std::nullopt); // a symbol's address: unknown bytes
    EXPECT_EQ(string_at(image, ".LC3", 0), std::nullopt); // mergeable: the linker may move it
    EXPECT_EQ(string_at(image, ".LCX", 0), std::nullopt);

    EXPECT_EQ(symbol_and_offset(".LC1@GOTOFF-4(%ebx)"), std::make_pair(std::string(".LC1"), -4L));
    EXPECT_EQ(symbol_and_offset("$g+4+4"), std::make_pair(std::string("g"), 8L));
    EXPECT_EQ(symbol_and_offset("-4(%ebp)"), std::nullopt);

    EXPECT_EQ(same_string_reason(image, "leal\t.LC1@GOTOFF(%ebx), %eax", "leal\t.LC1@GOTOFF-4(%ebx), %eax"),
              "both addresses hold the same string \"%d\\n\"");
    EXPECT_EQ(same_string_reason(image, "leal\t.LC1@GOTOFF(%ebx), %eax", "leal\t.LC1@GOTOFF+4(%ebx), %eax"),
              std::nullopt);
    EXPECT_EQ(same_string_reason(image, "movl\t-4(%ebp), %eax", "movl\t-8(%ebp), %eax"), std::nullopt);
}

// A place whose first byte is 0 holds no string "" unless string data is
// there, and a load reads its width, not up to a NUL.
TEST(MutateData, SameBytesOnlyOverTheAccessAndOnlyInStringData)
{
    AsmListing l = parse_listing("\t.section\t.rodata\n\t.align 8\n.LC5:\n\t.long\t0\n\t.long\t1138753536\n"
                                 ".LC6:\n\t.long\t0\n\t.long\t1079574528\n"
                                 ".LC7:\n\t.string\t\"aab\"\n\t.string\t\"aac\"\n"
                                 "\t.data\n.LC8:\n\t.string\t\"zz\"\n\t.string\t\"zz\"\n");
    DataImage image = data_image(l);
    // Two doubles that both begin with a zero byte: not strings, not the same.
    EXPECT_EQ(same_string_reason(image, "fldl\t.LC5", "fldl\t.LC5+8"), std::nullopt);
    EXPECT_EQ(same_string_reason(image, "pushl\t$.LC5", "pushl\t$.LC5+8"), std::nullopt);
    // "aab" and "aac" share their first two bytes: a byte or a word load
    // cannot tell them apart, a long load and the strings themselves can.
    EXPECT_EQ(same_string_reason(image, "movzbl\t.LC7+1, %eax", "movzbl\t.LC7+5, %eax"),
              "both places hold the same 1 string bytes \"a\", which is all the access reads");
    EXPECT_TRUE(same_string_reason(image, "movzwl\t.LC7, %eax", "movzwl\t.LC7+4, %eax"));
    EXPECT_EQ(same_string_reason(image, "movl\t.LC7, %eax", "movl\t.LC7+4, %eax"), std::nullopt);
    EXPECT_EQ(same_string_reason(image, "pushl\t$.LC7", "pushl\t$.LC7+4"), std::nullopt);
    // A store is no read, and the program may change what .data holds.
    EXPECT_EQ(same_string_reason(image, "movb\t%al, .LC7+1", "movb\t%al, .LC7+5"), std::nullopt);
    EXPECT_EQ(same_string_reason(image, "pushl\t$.LC8", "pushl\t$.LC8+3"), std::nullopt);
}

} // namespace
} // namespace zarn
