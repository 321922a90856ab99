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
        out.push_back(m.op + ":" + m.variant + " -> " + (m.replacement.empty() ? "(dropped)" : m.replacement) +
                      (m.rule.empty() ? "" : " [" + m.rule + "]"));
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
        {"movzbl\t%al, %eax", false,
         {"signedness:movsbl -> movsbl\t%al, %eax [setcc-byte]", "width:movzwl -> movzwl\t%ax, %eax"}, "setl\t%al"},
        {"movzbl\t%bl, %eax", false,
         {"signedness:movsbl -> movsbl\t%bl, %eax [setcc-byte]", "width:movzwl -> movzwl\t%bx, %eax"},
         "setl\t%bl\n\tsbbl\t%edx, %ecx"},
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
        // A frame's own stack adjustment, counted apart (what follows it
        // here cannot be followed: the function has no end).
        {"subl\t$24, %esp", true,
         {"esp-adjust:add-sub:addl -> addl\t$24, %esp", "esp-adjust:const-off-by-one:+1 -> subl\t$25, %esp",
          "esp-adjust:const-off-by-one:-1 -> subl\t$23, %esp"}},
        // The epilogue's %esp is what the pops of the saved registers read.
        {"leal\t-8(%ebp), %esp", true,
         {"disp-off-by-element:+4 -> leal\t-4(%ebp), %esp", "disp-off-by-element:-4 -> leal\t-12(%ebp), %esp"}},
        {"subl\t$24, %esp", false,
         {"add-sub:addl -> addl\t$24, %esp", "const-off-by-one:+1 -> subl\t$25, %esp",
          "const-off-by-one:-1 -> subl\t$23, %esp"}},
        {"addl\t$_GLOBAL_OFFSET_TABLE_, %ebx", false, {"runtime:add-sub:subl -> subl\t$_GLOBAL_OFFSET_TABLE_, %ebx"}},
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
        // Equality only, but the flags may be read where the function's end
        // leads, which is not known.
        {"cmpl\t%eax, %edx", false, {"operand-swap:swap -> cmpl\t%edx, %eax"}, nullptr, "sete\t%al"},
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

// The rules that a mutant is equivalent follow the flags and %esp on every
// path: jumps, the fall-through, and a return to each call site. `body` is
// f's code; main calls it and then runs `after_call`.
std::vector<std::string> rules_in_f(const std::string &body, const std::string &after_call = "\ttestl\t%eax, %eax\n")
{
    std::string text = "\t.type\tf, @function\nf:\n\tpushl\t%ebp\n\tmovl\t%esp, %ebp\n" + body +
                       "\t.size\tf, .-f\n\t.type\tmain, @function\nmain:\n\tcall\tf\n" + after_call +
                       "\tret\n\t.size\tmain, .-main\n";
    AsmListing l = parse_listing(text);
    std::vector<std::string> out;
    for (const auto &insn : l.instructions)
        if (insn.function == "f")
            for (const auto &m : mutations_of(insn, {"operand-swap", "esp-adjust"}))
                out.push_back(mutant_id(insn, m) + (m.rule.empty() ? "" : " [" + m.rule + "]"));
    return out;
}

TEST(MutateRules, SwappedComparisonIsSkippedOnlyWhenEveryReaderTestsEquality)
{
    // Only sete reads the flags before the next flag writer on every path
    // (the return leads to main's testl).
    EXPECT_EQ(rules_in_f("\tcmpl\t%edx, %eax\n\tsete\t%al\n\tmovzbl\t%al, %eax\n\tpopl\t%ebp\n\tret\n"),
              (std::vector<std::string>{"f:2:operand-swap:swap [cmp-equality]"}));
    // gcc -O2's a == b ? 0 : a < b ? -1 : 1: setge after the je reads SF and OF.
    EXPECT_EQ(rules_in_f("\tcmpl\t%edx, %eax\n\tje\t.L2\n\tsetge\t%al\n\tpopl\t%ebp\n\tret\n"
                         ".L2:\n\tmovl\t$0, %eax\n\tpopl\t%ebp\n\tret\n"),
              (std::vector<std::string>{"f:2:operand-swap:swap"}));
    // A reader at the jump's target, and one at the call site after the return.
    EXPECT_EQ(rules_in_f("\tcmpl\t%edx, %eax\n\tjne\t.L2\n\tmovl\t$1, %eax\n\tpopl\t%ebp\n\tret\n"
                         ".L2:\n\tsetl\t%al\n\tpopl\t%ebp\n\tret\n"),
              (std::vector<std::string>{"f:2:operand-swap:swap"}));
    EXPECT_EQ(rules_in_f("\tcmpl\t%edx, %eax\n\tsete\t%al\n\tpopl\t%ebp\n\tret\n", "\tjl\t.L9\n.L9:\n\tnop\n"),
              (std::vector<std::string>{"f:2:operand-swap:swap"}));
    // incl keeps CF: the jb after it still reads the comparison's carry.
    EXPECT_EQ(rules_in_f("\tcmpl\t%edx, %eax\n\tsete\t%al\n\tincl\t%ecx\n\tjb\t.L2\n.L2:\n\tpopl\t%ebp\n\tret\n"),
              (std::vector<std::string>{"f:2:operand-swap:swap"}));
}

TEST(MutateRules, StackAdjustmentIsSkippedOnlyWhenNothingReadsIt)
{
    // After the last call's cleanup nothing reads %esp before leave.
    EXPECT_EQ(rules_in_f("\tsubl\t$24, %esp\n\tmovl\t%eax, (%esp)\n\tcall\tg\n\taddl\t$16, %esp\n"
                         "\tmovl\t$0, %eax\n\tleave\n\tret\n"),
              (std::vector<std::string>{"f:2:esp-adjust:add-sub:addl", "f:2:esp-adjust:const-off-by-one:+1",
                                        "f:2:esp-adjust:const-off-by-one:-1", "f:5:esp-adjust:add-sub:subl [esp-unread]",
                                        "f:5:esp-adjust:const-off-by-one:+1 [esp-unread]",
                                        "f:5:esp-adjust:const-off-by-one:-1 [esp-unread]"}));
    // A push on the path to leave reads it, here on the path of a jump.
    EXPECT_EQ(rules_in_f("\taddl\t$16, %esp\n\ttestl\t%eax, %eax\n\tje\t.L2\n\tleave\n\tret\n"
                         ".L2:\n\tpushl\t%eax\n\tleave\n\tret\n"),
              (std::vector<std::string>{"f:2:esp-adjust:add-sub:subl", "f:2:esp-adjust:const-off-by-one:+1",
                                        "f:2:esp-adjust:const-off-by-one:-1"}));
    // The flags of the adjustment are read.
    EXPECT_EQ(rules_in_f("\taddl\t$16, %esp\n\tsete\t%al\n\tleave\n\tret\n"),
              (std::vector<std::string>{"f:2:esp-adjust:add-sub:subl", "f:2:esp-adjust:const-off-by-one:+1",
                                        "f:2:esp-adjust:const-off-by-one:-1"}));
}

TEST(MutateRules, EveryOperatorIsCountedOnceAndTheApartOnesAreNamed)
{
    EXPECT_TRUE(counts_apart("esp-adjust"));
    EXPECT_TRUE(counts_apart("runtime"));
    EXPECT_FALSE(counts_apart("add-sub"));
}

} // namespace
} // namespace zarn

namespace zarn {
namespace {

// The mutants of f's stores that the rule unread-slot ignores. f keeps its
// frame in %ebp (24 bytes below it), `body` is its code up to the
// epilogue; main calls it, and `other` is one more function of the listing.
std::vector<std::string> unread_in_f(const std::string &body, const std::string &other = "")
{
    std::string text = "\t.type\tf, @function\nf:\n\tpushl\t%ebp\n\tmovl\t%esp, %ebp\n\tsubl\t$24, %esp\n" + body +
                       "\tleave\n\tret\n\t.size\tf, .-f\n\t.type\tmain, @function\nmain:\n\tcall\tf\n\tret\n"
                       "\t.size\tmain, .-main\n" + other;
    AsmListing l = parse_listing(text);
    std::vector<std::string> out;
    for (const auto &insn : l.instructions)
        if (insn.function == "f")
            for (const auto &m : mutations_of(insn, {"store-drop", "disp-off-by-element", "const-off-by-one"}))
                if (m.rule == "unread-slot")
                    out.push_back(mutant_id(insn, m));
    return out;
}

TEST(MutateRules, StoreToASlotIsIgnoredOnlyWhenNothingCanReadWhatItLeaves)
{
    // A spill that nothing reads, beside a slot that is read; the call's
    // argument is pushed below the frame.
    const std::string spill = "\tmovl\t$7, -16(%ebp)\n\tmovl\t%eax, -12(%ebp)\n\tmovl\t-16(%ebp), %eax\n"
                              "\tsubl\t$12, %esp\n\tpushl\t%eax\n\tcall\tg\n\taddl\t$16, %esp\n";
    const std::vector<std::string> spill_ignored = {"f:4:disp-off-by-element:+4", "f:4:store-drop:drop"};
    EXPECT_EQ(unread_in_f(spill), spill_ignored);
    struct Case {
        const char *why;
        std::string body;
        std::vector<std::string> ignored;
    };
    const std::vector<Case> cases = {
        {"read back later, on the path of a jump", spill + "\tjmp\t.L2\n.L2:\n\tmovl\t-12(%ebp), %ecx\n", {}},
        {"overwritten before it is read", spill + "\tmovl\t$1, -12(%ebp)\n\tmovl\t-12(%ebp), %ecx\n", spill_ignored},
        {"overwritten on one path only",
         spill + "\ttestl\t%ecx, %ecx\n\tje\t.L3\n\tmovl\t$1, -12(%ebp)\n.L3:\n\tmovl\t-12(%ebp), %ecx\n", {}},
        {"overwritten but for two bytes", spill + "\tmovw\t$1, -12(%ebp)\n\tmovl\t-12(%ebp), %ecx\n", {}},
        {"a narrower read inside the slot", spill + "\tmovzbl\t-10(%ebp), %ecx\n", {}},
        {"a wider read from another offset that overlaps it", spill + "\tfldl\t-16(%ebp)\n\tfstp\t%st(0)\n", {}},
        {"read through %esp, which stands 24 bytes below %ebp", spill + "\tmovl\t12(%esp), %ecx\n", {}},
        {"the frame's address taken", spill + "\tleal\t-20(%ebp), %ecx\n", {}},
        {"%esp copied to a register that is then stored", spill + "\tmovl\t%esp, %ecx\n\tmovl\t%ecx, -4(%ebp)\n", {}},
        {"an indexed access through %ebp", spill + "\tmovl\t-40(%ebp,%ecx,4), %edx\n", {}},
        {"%esp moved by a register (alloca)", spill + "\tsubl\t%ecx, %esp\n", {}},
        {"inline assembly in the function", spill + "#APP\n\tnop\n#NO_APP\n\tnop\n", {}},
        {"a call through a pointer", spill + "\tcall\t*%ecx\n", {}},
        // An epilogue that pops %ebp where %esp is followed to be.
        {"returning through the pops", spill + "\taddl\t$24, %esp\n\tpopl\t%ebp\n\tret\n", spill_ignored},
        {"a callee that popped what it was not known to (the %ebp popped is not the saved one)",
         spill + "\tcall\tstructure_returning@PLT\n\tsubl\t$4, %esp\n\taddl\t$24, %esp\n\tpopl\t%ebp\n\tret\n", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unread_in_f(c.body), c.ignored) << c.why;
    // Another function that reads a saved frame pointer can walk up to f's frame.
    EXPECT_EQ(unread_in_f(spill, "\t.type\tg, @function\ng:\n\tmovl\t(%ebp), %eax\n\tret\n"),
              std::vector<std::string>{});
}

TEST(MutateRules, ArgumentsStoredThroughACopyOfEspAreNoUnreadSlot)
{
    // clang -O0 stores a call's arguments through a copy of %esp: they lie
    // at -24..-16, where the callee reads them; the store to -20 is one.
    // printf's result stored at -8 is read by nothing; -4 holds nothing
    // either, but a constant moved off -8 down to -12 lands on a read.
    std::vector<std::string> ignored =
        unread_in_f("\tmovl\t%esp, %eax\n\tmovl\t%ecx, 4(%eax)\n\tmovl\t$3, -20(%ebp)\n\tcall\tprintf@PLT\n"
                    "\tmovl\t$5, -8(%ebp)\n\tmovl\t-12(%ebp), %ecx\n");
    EXPECT_EQ(ignored, (std::vector<std::string>{"f:7:const-off-by-one:+1", "f:7:const-off-by-one:-1",
                                                 "f:7:disp-off-by-element:+4", "f:7:store-drop:drop"}));
}

} // namespace
} // namespace zarn
