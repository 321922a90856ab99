#include "zarncheck/mutate/asm.hpp"

#include "zarncheck/check/transcript.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <regex>
#include <cctype>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace zarn {

// clang puts a comment after many of its lines
// ("string_test:   # @string_test", "movl %ebx, -12(%ebp)   # 4-byte Spill"):
// a '#' outside a quoted string starts it. gcc writes whole-line comments
// only (#APP, #NO_APP), which this turns into empty lines.
std::string without_comment(const std::string &line)
{
    // A backslash counts only inside quotes and takes the next character with it, so in .string
    // "a\"#b" the escaped quote does not end the string and the # stays.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && quoted)
            ++i;
        else if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == '#' && !quoted)
            return line.substr(0, i);
    }
    return line;
}

namespace {

std::string trim(const std::string &s)
{
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool starts_with(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The code of a line: without its comment and the white space around it.
std::string code_of(const std::string &line) { return trim(without_comment(line)); }

// Splits operands at the commas that stand outside parentheses.
std::vector<std::string> split_operands(const std::string &s)
{
    // Commas inside an address belong to it: "8(%eax,%ebx,4), %ecx" gives two operands, not four.
    // An empty last operand is dropped, an empty one in between is kept.
    std::vector<std::string> out;
    int depth = 0;
    std::string cur;
    for (char c : s) {
        if (c == '(')
            ++depth;
        if (c == ')')
            --depth;
        if (c == ',' && depth == 0) {
            out.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!trim(cur).empty())
        out.push_back(trim(cur));
    return out;
}

std::string join_instruction(const std::string &mnemonic, const std::vector<std::string> &operands)
{
    std::string s = mnemonic;
    for (std::size_t i = 0; i < operands.size(); ++i)
        s += (i == 0 ? "\t" : ", ") + operands[i];
    return s;
}

bool is_register(const std::string &op) { return starts_with(op, "%"); }
bool is_immediate(const std::string &op) { return starts_with(op, "$"); }
// Anything neither register nor immediate counts, so a bare symbol is memory, but so are a jump
// target such as .L4 and the "stosl" after a rep. Operators must rule those out by mnemonic.
bool is_memory(const std::string &op) { return !op.empty() && !is_register(op) && !is_immediate(op); }

// Position-independent code setup and the stack-protector canary are not
// constructs of the program: changing them only tests the C runtime.
bool is_runtime_plumbing(const AsmInstruction &insn)
{
    return insn.text.find("_GLOBAL_OFFSET_TABLE_") != std::string::npos ||
           insn.text.find("%gs:") != std::string::npos;
}

// ---- Condition codes ------------------------------------------------------

const std::map<std::string, std::string> &negated_condition()
{
    // Besides serving cond-negate, the keys here are the list of condition codes that
    // split_condition accepts, so a code missing from this table gets no condition mutation at
    // all.
    static const std::map<std::string, std::string> m = {
        {"e", "ne"}, {"ne", "e"}, {"z", "nz"}, {"nz", "z"},   {"l", "ge"},  {"ge", "l"},
        {"le", "g"}, {"g", "le"}, {"b", "ae"}, {"ae", "b"},   {"be", "a"},  {"a", "be"},
        {"s", "ns"}, {"ns", "s"}, {"p", "np"}, {"np", "p"},   {"c", "nc"},  {"nc", "c"},
        {"o", "no"}, {"no", "o"}, {"nae", "nb"}, {"nb", "nae"},
    };
    return m;
}

// The same comparison with or without equality: an off-by-one bound.
const std::map<std::string, std::string> &boundary_condition()
{
    static const std::map<std::string, std::string> m = {
        {"l", "le"}, {"le", "l"}, {"g", "ge"}, {"ge", "g"}, {"b", "be"}, {"be", "b"}, {"a", "ae"}, {"ae", "a"},
    };
    return m;
}

// The same comparison on unsigned operands instead of signed ones, and back.
const std::map<std::string, std::string> &unsigned_condition()
{
    static const std::map<std::string, std::string> m = {
        {"l", "b"}, {"b", "l"}, {"le", "be"}, {"be", "le"}, {"g", "a"}, {"a", "g"}, {"ge", "ae"}, {"ae", "ge"},
    };
    return m;
}

// Splits jcc, setcc and cmovcc into prefix and condition.
std::optional<std::pair<std::string, std::string>> split_condition(const std::string &mn)
{
    // Matching the prefix is not enough: "jmp" leaves "mp", which is no condition, and the result
    // is empty, while "setle" gives {"set", "le"}.
    for (const char *prefix : {"cmov", "set", "j"}) {
        if (starts_with(mn, prefix)) {
            std::string cc = mn.substr(std::string(prefix).size());
            if (negated_condition().count(cc))
                return std::make_pair(std::string(prefix), cc);
        }
    }
    return std::nullopt;
}

// Keeps the prefix and exchanges the condition: "jl .L3" with the boundary table gives "jle .L3".
// Codes that a table lacks yield nothing, so "je" has a negation but no boundary or signedness
// twin.
void condition_change(const AsmInstruction &insn, const std::map<std::string, std::string> &table,
                      const std::string &op, std::vector<Mutation> &out)
{
    auto split = split_condition(insn.mnemonic);
    if (!split)
        return;
    auto it = table.find(split->second);
    if (it == table.end())
        return;
    std::string mn = split->first + it->second;
    out.push_back({op, mn, join_instruction(mn, insn.operands)});
}

// ---- Integer mnemonics -----------------------------------------------------

// The size suffix of an integer instruction ("addl" -> 'l'), for the bases
// given, or 0 when the mnemonic is none of them.
char integer_suffix(const std::string &mn, const std::string &base)
{
    // The mnemonic must be the base plus exactly one of b, w and l, so that "addss" is not taken
    // for an "add". The suffix is returned as a non-zero character, which callers also test as a
    // truth value.
    if (mn.size() == base.size() + 1 && starts_with(mn, base) && std::string("bwl").find(mn.back()) != std::string::npos)
        return mn.back();
    return 0;
}

// Replaces a base mnemonic by another, keeping the size suffix.
bool swap_base(const AsmInstruction &insn, const std::string &from, const std::string &to, const std::string &op,
               std::vector<Mutation> &out)
{
    char suffix = integer_suffix(insn.mnemonic, from);
    if (!suffix)
        return false;
    std::string mn = to + suffix;
    out.push_back({op, mn, join_instruction(mn, insn.operands)});
    return true;
}

// movsbl -> {'s','b','l'}: extension kind, source width, destination width.
struct Extension {
    char kind, from, to;
};
std::optional<Extension> split_extension(const std::string &mn)
{
    if (mn.size() == 6 && starts_with(mn, "mov") && (mn[3] == 's' || mn[3] == 'z') &&
        (mn[4] == 'b' || mn[4] == 'w') && (mn[5] == 'w' || mn[5] == 'l') && mn[4] != mn[5])
        return Extension{mn[3], mn[4], mn[5]};
    return std::nullopt;
}

// The 16-bit name of an 8-bit register and back; empty when it has none.
std::string other_width_register(const std::string &reg, char to)
{
    // Only these four registers have a low byte that 32-bit code can name; %si, %di, %bp and %sp
    // have none, so for them the answer is empty and op_width gives up.
    static const std::map<std::string, std::string> byte_to_word = {
        {"%al", "%ax"}, {"%bl", "%bx"}, {"%cl", "%cx"}, {"%dl", "%dx"}};
    for (const auto &[b, w] : byte_to_word) {
        if (to == 'w' && reg == b)
            return w;
        if (to == 'b' && reg == w)
            return b;
    }
    return "";
}

// How many bytes the instruction reads or writes in memory: the element size
// for "off by one element".
int access_size(const std::string &mn)
{
    // Extensions come first because their last letter is the destination: "movsbl" reads 1 byte
    // though it ends in l.
    if (auto ext = split_extension(mn))
        return ext->from == 'b' ? 1 : 2;
    if (starts_with(mn, "fi")) { // integer loads and stores of the x87 unit
        // Here s means 2 bytes and l means 4, while after a plain f they mean 4 and 8, so this
        // branch must come before the next one; "fistpll" and "fildq" both give 8.
        if (mn.size() > 2 && (mn.back() == 'q' || (mn.size() > 3 && mn.substr(mn.size() - 2) == "ll")))
            return 8;
        return mn.back() == 's' ? 2 : 4;
    }
    if (starts_with(mn, "f")) {
        switch (mn.back()) {
        case 's': return 4;
        case 'l': return 8;
        case 't': return 12; // long double occupies 12 bytes on this target
        default: return 4;
        }
    }
    switch (mn.back()) {
    case 'b': return 1;
    case 'w': return 2;
    default: return 4;
    }
}

std::optional<long long> parse_integer(const std::string &s)
{
    if (s.empty())
        return std::nullopt;
    std::size_t pos = 0;
    long long v;
    try {
        // Base 0 accepts decimal, hexadecimal after 0x and octal after a leading 0. The pos test
        // below then refuses a number with a tail, so "8+x" is no integer; an overflow throws and
        // also ends up empty.
        v = std::stoll(s, &pos, 0);
    } catch (...) {
        return std::nullopt;
    }
    if (pos != s.size())
        return std::nullopt;
    return v;
}

// Whether a value fits the operand width that the suffix names.
bool fits(long long v, char suffix)
{
    // Each range joins the signed and the unsigned one, since the assembler takes both spellings:
    // a byte may be -128 or 255, but 256 is refused, and then const-off-by-one leaves out that
    // direction.
    switch (suffix) {
    case 'b': return v >= -128 && v <= 255;
    case 'w': return v >= -32768 && v <= 65535;
    default: return v >= INT_MIN && v <= UINT_MAX;
    }
}

bool is_branch(const std::string &mn)
{
    return starts_with(mn, "j") || starts_with(mn, "call") || starts_with(mn, "ret") || mn == "leave" ||
           starts_with(mn, "loop");
}

// An adjustment of the stack pointer by a constant (subl $24, %esp) in a
// function that keeps its frame in %ebp: the locals are addressed through
// %ebp, and %esp places the outgoing arguments and pushes. A wrong
// adjustment moves them, which shows only where they then overwrite a live
// local, so these mutants have an operator of their own (esp-adjust) whose
// figures stand apart. A write of %esp from the frame pointer (leal
// -8(%ebp), %esp, before the saved registers are popped) is no such
// adjustment: the pops read it.
bool is_padding_adjustment(const AsmInstruction &insn)
{
    // Without a frame pointer the locals are addressed through %esp, so there the same subl stays
    // open to mutation.
    if (!insn.frame_pointer || insn.operands.size() != 2 || insn.operands[1] != "%esp" ||
        !is_immediate(insn.operands[0]))
        return false;
    return integer_suffix(insn.mnemonic, "add") || integer_suffix(insn.mnemonic, "sub") ||
           integer_suffix(insn.mnemonic, "and");
}

// ---- The operators -----------------------------------------------------------

void op_cond_negate(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    condition_change(insn, negated_condition(), "cond-negate", out);
}

void op_cond_boundary(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    condition_change(insn, boundary_condition(), "cond-boundary", out);
}

void op_signedness(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    const std::string op = "signedness";
    condition_change(insn, unsigned_condition(), op, out);
    if (swap_base(insn, "sar", "shr", op, out) || swap_base(insn, "shr", "sar", op, out) ||
        swap_base(insn, "idiv", "div", op, out) || swap_base(insn, "div", "idiv", op, out))
        return;
    // Only the one-operand multiply has an unsigned twin (the high half differs).
    if (insn.operands.size() == 1 &&
        (swap_base(insn, "imul", "mul", op, out) || swap_base(insn, "mul", "imul", op, out)))
        return;
    if (auto ext = split_extension(insn.mnemonic)) {
        std::string mn = insn.mnemonic;
        mn[3] = ext->kind == 's' ? 'z' : 's';
        Mutation m{op, mn, join_instruction(mn, insn.operands)};
        if (insn.source_is_flag) {
            m.rule = "setcc-byte";
            m.rule_reason = "the byte is what a setcc wrote, 0 or 1, and nothing has written its register since: "
                            "sign and zero extension give the same value";
        }
        out.push_back(m);
        return;
    }
    // The sign extension before a signed division, replaced by the zeroing
    // that an unsigned one needs (a move, so that the flags stay as they are).
    if (insn.mnemonic == "cltd")
        out.push_back({op, "zero-edx", "movl\t$0, %edx"});
}

void op_width(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    auto ext = split_extension(insn.mnemonic);
    // A 16-bit destination is left out, since a byte source could only widen to the destination's
    // own width.
    if (!ext || ext->to != 'l' || insn.operands.size() != 2)
        return;
    char from = ext->from == 'b' ? 'w' : 'b';
    std::string mn = insn.mnemonic;
    // A memory source keeps its address and only the width read changes; a register source must be
    // renamed as well: "movsbl %al, %edx" becomes "movswl %ax, %edx", and "movswl %si, %edx" has
    // no byte twin.
    mn[4] = from;
    std::vector<std::string> operands = insn.operands;
    if (is_register(operands[0])) {
        operands[0] = other_width_register(operands[0], from);
        if (operands[0].empty())
            return;
    }
    out.push_back({"width", mn, join_instruction(mn, operands)});
}

void add_sub_of(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    const std::string op = "add-sub";
    swap_base(insn, "add", "sub", op, out) || swap_base(insn, "sub", "add", op, out) ||
        swap_base(insn, "inc", "dec", op, out) || swap_base(insn, "dec", "inc", op, out);
}

void op_carry_lost(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    // An add in place of adc ignores the carry flag, so the mutant gives another result only when
    // the low half carried; the same holds for sbb and a borrow.
    swap_base(insn, "adc", "add", "carry-lost", out) || swap_base(insn, "sbb", "sub", "carry-lost", out);
}

void const_off_by_one_of(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    if (is_branch(insn.mnemonic))
        return;
    for (std::size_t i = 0; i < insn.operands.size(); ++i) {
        if (!is_immediate(insn.operands[i]))
            continue;
        auto value = parse_integer(insn.operands[i].substr(1));
        if (!value)
            continue; // a symbol's address: the displacement operator covers those
        for (int delta : {1, -1}) {
            long long v = *value + delta;
            if (!fits(v, insn.mnemonic.back()))
                continue;
            std::vector<std::string> operands = insn.operands;
            operands[i] = fmt::format("${}", v);
            out.push_back({"const-off-by-one", delta > 0 ? "+1" : "-1", join_instruction(insn.mnemonic, operands)});
        }
    }
}

void disp_off_by_element_of(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    if (is_branch(insn.mnemonic) || starts_with(insn.mnemonic, "rep"))
        return;
    int size = access_size(insn.mnemonic);
    for (std::size_t i = 0; i < insn.operands.size(); ++i) {
        const std::string &operand = insn.operands[i];
        if (!is_memory(operand) || starts_with(operand, "*"))
            continue;
        std::size_t paren = operand.find('(');
        std::string disp = operand.substr(0, paren);
        std::string rest = paren == std::string::npos ? "" : operand.substr(paren);
        for (int delta : {size, -size}) {
            std::string moved;
            if (disp.empty())
                moved = fmt::format("{}", delta);
            else if (auto v = parse_integer(disp))
                moved = fmt::format("{}", *v + delta);
            else
                moved = fmt::format("{}{:+d}", disp, delta);
            std::vector<std::string> operands = insn.operands;
            operands[i] = moved + rest;
            out.push_back({"disp-off-by-element", fmt::format("{:+d}", delta), join_instruction(insn.mnemonic, operands)});
        }
    }
}

// The proof of the rule unread-slot: what the mutant changes is only what
// a slot of the frame holds until it is next written, which no code reads.
void mark_unread_slot(Mutation &m, const char *what)
{
    m.rule = "unread-slot";
    m.rule_reason = fmt::format(
        "on every path after the store, no instruction of the function reads a byte of {} before it is written "
        "again or the function returns, and no other code can: the frame's address never gets out (no lea of it, "
        "no copy of %ebp, no indexed access, no inline assembly) and the slot lies above every byte the function "
        "addresses through %esp, where its calls find their arguments",
        what);
}

void store_drop_of(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    const std::string &mn = insn.mnemonic;
    if (insn.operands.empty() || !is_memory(insn.operands.back()))
        return;
    if (insn.operands.size() == 2 && (mn == "movl" || mn == "movw" || mn == "movb")) {
        out.push_back({"store-drop", "drop", ""});
        return;
    }
    // An x87 store that pops must still pop, or the register stack is off.
    if (insn.operands.size() == 1 && (starts_with(mn, "fstp") || starts_with(mn, "fistp") || starts_with(mn, "fisttp")))
        out.push_back({"store-drop", "drop", "fstp\t%st(0)"});
    else if (insn.operands.size() == 1 && (mn == "fsts" || mn == "fstl" || mn == "fists" || mn == "fistl"))
        out.push_back({"store-drop", "drop", ""});
}

void op_store_drop(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    std::size_t first = out.size();
    store_drop_of(insn, out);
    if (insn.store_slot_unread)
        for (std::size_t i = first; i < out.size(); ++i)
            mark_unread_slot(out[i], "the slot it stores to");
}

// The x87 arithmetic mnemonic split into prefix ("f" or "fi"), operation and
// suffix: "fsubrp" -> {"f", "subr", "p"}.
struct X87Arith {
    std::string prefix, op, suffix;
};
std::optional<X87Arith> split_x87_arith(const std::string &mn)
{
    for (const char *prefix : {"fi", "f"}) {
        if (!starts_with(mn, prefix))
            continue;
        std::string rest = mn.substr(std::string(prefix).size());
        for (const char *op : {"subr", "divr", "add", "sub", "mul", "div"}) {
            if (starts_with(rest, op)) {
                std::string suffix = rest.substr(std::string(op).size());
                if (suffix.empty() || suffix == "s" || suffix == "l" || suffix == "p")
                    return X87Arith{prefix, op, suffix};
            }
        }
    }
    return std::nullopt;
}

void x87_reverse_of(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    if (auto x = split_x87_arith(insn.mnemonic)) {
        static const std::map<std::string, std::string> reversed = {
            {"sub", "subr"}, {"subr", "sub"}, {"div", "divr"}, {"divr", "div"}};
        auto it = reversed.find(x->op);
        if (it != reversed.end()) {
            std::string mn = x->prefix + it->second + x->suffix;
            out.push_back({"operand-swap", "reverse", join_instruction(mn, insn.operands)});
        }
    }
}

void operand_swap_of(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    bool non_commutative = integer_suffix(insn.mnemonic, "sub") || integer_suffix(insn.mnemonic, "sbb") ||
                           integer_suffix(insn.mnemonic, "cmp");
    if (!non_commutative || insn.operands.size() != 2 || is_immediate(insn.operands[0]))
        return;
    if (insn.operands[0] == insn.operands[1])
        return; // the same instruction
    Mutation m{"operand-swap", "swap", join_instruction(insn.mnemonic, {insn.operands[1], insn.operands[0]})};
    // Equality does not care about the order of a comparison's operands.
    if (integer_suffix(insn.mnemonic, "cmp") && insn.flags_read_for_equality_only) {
        m.rule = "cmp-equality";
        m.rule_reason = "on every path up to the instructions that next set the flags, only equality tests read "
                        "this comparison's flags: swapped operands set the same ZF";
    }
    out.push_back(m);
}

// The operators whose mutants count for the score leave out the runtime's
// plumbing and the stack adjustments of frame-pointer functions; these two
// operators make the same changes there, counted apart.
void op_add_sub(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    if (!is_runtime_plumbing(insn) && !is_padding_adjustment(insn))
        add_sub_of(insn, out);
}
void op_const_off_by_one(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    if (is_runtime_plumbing(insn) || is_padding_adjustment(insn))
        return;
    std::size_t first = out.size();
    const_off_by_one_of(insn, out);
    // The immediate of a plain store is the value it stores.
    if (insn.store_slot_unread)
        for (std::size_t i = first; i < out.size(); ++i)
            mark_unread_slot(out[i], "the slot it stores to");
}
void op_disp_off_by_element(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    if (is_runtime_plumbing(insn) || is_padding_adjustment(insn))
        return;
    std::size_t first = out.size();
    disp_off_by_element_of(insn, out);
    // A plain store's one memory operand is where it stores: the mutant
    // leaves that slot as it was and writes the one beside it.
    if (!insn.store_slot_unread)
        return;
    for (std::size_t i = first; i < out.size(); ++i) {
        bool above = starts_with(out[i].variant, "+");
        if (above ? insn.slot_above_unread : insn.slot_below_unread)
            mark_unread_slot(out[i], above ? "the slot it stores to, nor of the slot one element above it, which "
                                             "the mutant writes instead,"
                                           : "the slot it stores to, nor of the slot one element below it, which "
                                             "the mutant writes instead,");
    }
}
void op_operand_swap(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    x87_reverse_of(insn, out);
    if (!split_x87_arith(insn.mnemonic) && !is_runtime_plumbing(insn))
        operand_swap_of(insn, out);
}

// The changes of the other operators, under this operator's name; the
// variant keeps the changing operator's name, so identities stay distinct.
void renamed(const AsmInstruction &insn, const std::string &op,
             std::initializer_list<void (*)(const AsmInstruction &, std::vector<Mutation> &)> makers,
             std::vector<Mutation> &out)
{
    for (auto make : makers) {
        std::vector<Mutation> made;
        make(insn, made);
        for (auto &m : made) {
            m.variant = m.op + ":" + m.variant;
            m.op = op;
            out.push_back(m);
        }
    }
}

void op_esp_adjust(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    if (!is_padding_adjustment(insn))
        return;
    std::size_t first = out.size();
    renamed(insn, "esp-adjust", {add_sub_of, const_off_by_one_of}, out);
    if (!insn.stack_pointer_unread || !insn.flags_unread)
        return;
    for (std::size_t i = first; i < out.size(); ++i) {
        out[i].rule = "esp-unread";
        out[i].rule_reason = "on every path, nothing reads %esp (no push, pop, call or %esp operand) nor the flags "
                             "before the frame pointer restores %esp";
    }
}

void op_runtime(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    if (is_runtime_plumbing(insn))
        renamed(insn, "runtime", {add_sub_of, const_off_by_one_of, disp_off_by_element_of, operand_swap_of}, out);
}

void op_x87_arith(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    auto x = split_x87_arith(insn.mnemonic);
    if (!x)
        return;
    // The table must hold each op that split_x87_arith can return, since at throws on a missing
    // key. sub and subr share add as their partner, and div and divr share mul, because x87 has no
    // reversed addition or multiplication.
    static const std::map<std::string, std::string> other = {
        {"add", "sub"}, {"sub", "add"}, {"subr", "add"}, {"mul", "div"}, {"div", "mul"}, {"divr", "mul"}};
    std::string mn = x->prefix + other.at(x->op) + x->suffix;
    out.push_back({"x87-arith", mn, join_instruction(mn, insn.operands)});
}

void op_x87_pop(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    const std::string &mn = insn.mnemonic;
    std::string changed;
    // Each branch names the twin with the opposite popping behaviour: "fstps" gives "fsts",
    // "fucomi" gives "fucomip". "fstpt" is left out because x87 has no 80-bit store that does not
    // pop.
    if (auto x = split_x87_arith(mn); x && x->prefix == "f" && x->suffix == "p")
        changed = "f" + x->op; // the result stays, one value too many on the stack
    else if (mn == "fstp" || mn == "fstps" || mn == "fstpl")
        changed = "fst" + mn.substr(4);
    else if (mn == "fst" || mn == "fsts" || mn == "fstl")
        changed = "fstp" + mn.substr(3);
    else if (mn == "fucomip" || mn == "fcomip")
        changed = mn.substr(0, mn.size() - 1);
    else if (mn == "fucomi" || mn == "fcomi")
        changed = mn + "p";
    if (changed.empty())
        return;
    // Without operands the popping forms have no non-popping twin.
    if (insn.operands.empty() && split_x87_arith(mn))
        return;
    out.push_back({"x87-pop", changed, join_instruction(changed, insn.operands)});
}

using OperatorFn = void (*)(const AsmInstruction &, std::vector<Mutation> &);

struct OperatorEntry {
    MutationOperator info;
    OperatorFn apply;
};

const std::vector<OperatorEntry> &operator_table()
{
    static const std::vector<OperatorEntry> table = {
        {{"cond-negate", "a conditional jump, set or move takes the opposite condition (jl -> jge, je -> jne)"},
         op_cond_negate},
        {{"cond-boundary", "a comparison gains or loses equality: an off-by-one bound (jl <-> jle, ja <-> jae)"},
         op_cond_boundary},
        {{"signedness",
          "signed for unsigned and back: jl <-> jb, sar <-> shr, idiv <-> div, one-operand imul <-> mul, "
          "movs <-> movz, cltd -> zeroed %edx"},
         op_signedness},
        {{"width", "a widening load reads the wrong width: movsbl <-> movswl, movzbl <-> movzwl"}, op_width},
        {{"add-sub", "add <-> sub, inc <-> dec"}, op_add_sub},
        {{"carry-lost", "the carry or borrow of a multi-word operation is lost: adc -> add, sbb -> sub"},
         op_carry_lost},
        {{"const-off-by-one",
          "an immediate integer operand is one more or one less"},
         op_const_off_by_one},
        {{"disp-off-by-element",
          "a memory operand's displacement moves by one element, the size of the access (so by one byte for a byte)"},
         op_disp_off_by_element},
        {{"store-drop", "a store to memory is left out (an x87 store that pops still pops)"}, op_store_drop},
        {{"operand-swap", "the operands of sub, sbb or cmp are swapped; x87 fsub <-> fsubr, fdiv <-> fdivr"},
         op_operand_swap},
        {{"x87-arith", "x87 arithmetic takes the other operation: fadd <-> fsub, fmul <-> fdiv"}, op_x87_arith},
        {{"x87-pop", "an x87 operation pops when it should not or does not pop when it should (faddp -> fadd, "
                     "fstp <-> fst, fucomip <-> fucomi)"},
         op_x87_pop},
        {{"esp-adjust",
          "in a function that keeps its frame in %ebp, an adjustment of %esp by a constant is add <-> sub or one "
          "more or less (counted apart)",
          true},
         op_esp_adjust},
        {{"runtime",
          "the position-independent code's setup (_GLOBAL_OFFSET_TABLE_) and the stack protector's canary (%gs:), "
          "changed as the other operators change instructions (counted apart)",
          true},
         op_runtime},
    };
    return table;
}

} // namespace

const std::vector<MutationOperator> &mutation_operators()
{
    static const std::vector<MutationOperator> ops = [] {
        std::vector<MutationOperator> v;
        for (const auto &e : operator_table())
            v.push_back(e.info);
        return v;
    }();
    return ops;
}

bool counts_apart(const std::string &op)
{
    for (const auto &e : operator_table())
        if (op == e.info.name)
            return e.info.apart;
    return false;
}

// An empty ops selects every operator. Results come in table order whatever the order in ops, and
// a name that is not in the table selects nothing and raises no error.
std::vector<Mutation> mutations_of(const AsmInstruction &insn, const std::vector<std::string> &ops)
{
    std::vector<Mutation> out;
    for (const auto &e : operator_table()) {
        if (ops.empty() || std::find(ops.begin(), ops.end(), e.info.name) != ops.end())
            e.apply(insn, out);
    }
    return out;
}

// insn.index counts from 0 within the function, so an edit in another function leaves the id as it
// is: a jl that is the 13th instruction of f gives f:12:cond-negate:jge.
std::string mutant_id(const AsmInstruction &insn, const Mutation &m)
{
    return fmt::format("{}:{}:{}:{}", insn.function, insn.index, m.op, m.variant);
}

namespace {

// "name:" at the start of a line, for a plain or local label.
std::optional<std::string> label_of(const std::string &line)
{
    // Only text at the very first column counts, and the colon must end the code: "main:   #
    // @main" is a label once the comment is gone.
    if (line.empty() || line[0] == '\t' || line[0] == ' ')
        return std::nullopt;
    std::string code = without_comment(line);
    std::size_t colon = code.find(':');
    if (colon == std::string::npos || trim(code.substr(colon + 1)) != "")
        return std::nullopt;
    return code.substr(0, colon);
}

// "\t.type\tname, @function" -> name.
std::optional<std::string> function_type_directive(const std::string &stripped)
{
    if (!starts_with(stripped, ".type"))
        return std::nullopt;
    std::size_t comma = stripped.find(',');
    if (comma == std::string::npos || stripped.find("@function", comma) == std::string::npos)
        return std::nullopt;
    return trim(stripped.substr(5, comma - 5));
}

} // namespace

// Marks the instructions whose first operand is a byte register that a
// setcc wrote earlier in the same straight-line code, with nothing writing
// that register since: its value is 0 or 1. A label (a jump may enter
// there), a call and any write to the register end what is known.
namespace {
void mark_flag_bytes(AsmListing &listing)
{
    // Names that overlap share a letter, so a write to %eax or %ah also forgets a flag in %al. At
    // most one byte register per family is remembered.
    static const std::map<std::string, char> family = {
        {"%al", 'a'}, {"%ah", 'a'}, {"%ax", 'a'}, {"%eax", 'a'}, {"%bl", 'b'}, {"%bh", 'b'}, {"%bx", 'b'},
        {"%ebx", 'b'}, {"%cl", 'c'}, {"%ch", 'c'}, {"%cx", 'c'}, {"%ecx", 'c'}, {"%dl", 'd'}, {"%dh", 'd'},
        {"%dx", 'd'}, {"%edx", 'd'}};
    std::map<char, std::string> flag; // register family -> the byte register holding a flag
    const AsmInstruction *before = nullptr;
    for (auto &insn : listing.instructions) {
        bool straight = before && before->function == insn.function;
        // Looks at the listing lines between the two instructions, since labels are not
        // instructions and leave no other trace in listing.instructions.
        for (std::size_t l = before ? before->line + 1 : 0; straight && l < insn.line; ++l)
            if (label_of(listing.lines[l]))
                straight = false;
        if (!straight || starts_with(before->mnemonic, "call") || starts_with(before->mnemonic, "j"))
            flag.clear();
        if (!insn.operands.empty()) {
            auto f = family.find(insn.operands[0]);
            // This must precede the update below: after "sete %al", the write in "movzbl %al,
            // %eax" would already have erased the flag that its source still held. The mark makes
            // op_signedness skip that movzbl.
            insn.source_is_flag = f != family.end() && flag.count(f->second) && flag[f->second] == insn.operands[0];
        }
        if (!insn.operands.empty()) {
            // The last operand counts as written even for a cmp or test, which only reads it. That
            // can lose a mark, and the cost is a needless mutation, not a missed one.
            auto f = family.find(insn.operands.back());
            if (f != family.end()) {
                if (starts_with(insn.mnemonic, "set"))
                    flag[f->second] = insn.operands.back();
                else
                    flag.erase(f->second);
            }
        }
        if (insn.mnemonic == "cltd" || starts_with(insn.mnemonic, "mul") || starts_with(insn.mnemonic, "imul") ||
            starts_with(insn.mnemonic, "div") || starts_with(insn.mnemonic, "idiv"))
            flag.clear(); // they write %eax and %edx without naming them
        before = &insn;
    }
}
} // namespace


// ---- What the code after an instruction reads --------------------------------

namespace {

// Where control can go from each instruction: local labels, the call sites
// a function returns to, and the functions whose callers are not all known
// (main, and those whose address the listing takes or that a jump enters).
struct Flow {
    const std::vector<AsmInstruction> &insns;
    std::map<std::string, std::size_t> label_at;                  // label -> the instruction after it
    std::map<std::string, std::size_t> entry;                     // function -> its first instruction
    std::map<std::string, std::vector<std::size_t>> return_sites; // function -> instructions after its calls
    std::set<std::string> escapes;
};

std::string callee_name(const std::string &operand)
{
    std::size_t at = operand.find('@');
    return operand.substr(0, at);
}

Flow make_flow(const AsmListing &listing)
{
    Flow flow{listing.instructions, {}, {}, {}, {"main"}};
    std::set<std::string> functions(listing.functions.begin(), listing.functions.end());
    std::map<std::size_t, std::size_t> insn_at_line;
    for (std::size_t k = 0; k < listing.instructions.size(); ++k)
        insn_at_line[listing.instructions[k].line] = k;
    std::vector<std::string> pending;
    for (std::size_t i = 0; i < listing.lines.size(); ++i) {
        auto k = insn_at_line.find(i);
        if (k != insn_at_line.end()) {
            for (const auto &l : pending)
                flow.label_at[l] = k->second;
            pending.clear();
            const AsmInstruction &insn = listing.instructions[k->second];
            if (!flow.entry.count(insn.function))
                flow.entry[insn.function] = k->second;
            bool call = starts_with(insn.mnemonic, "call") && insn.operands.size() == 1;
            for (const auto &operand : insn.operands) {
                std::string name = callee_name(operand);
                if (!functions.count(name))
                    continue;
                if (call && k->second + 1 < listing.instructions.size())
                    flow.return_sites[name].push_back(k->second + 1);
                else
                    flow.escapes.insert(name);
            }
            continue;
        }
        std::string code = code_of(listing.lines[i]);
        if (code.empty())
            continue;
        if (auto label = label_of(listing.lines[i])) {
            pending.push_back(*label);
            continue;
        }
        if (starts_with(code, ".type") || starts_with(code, ".size") || starts_with(code, ".globl") ||
            starts_with(code, ".local") || starts_with(code, ".hidden") || starts_with(code, ".weak"))
            continue;
        // Data or inline assembly that names a function takes its address.
        std::string word;
        for (char ch : code + " ") {
            if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.' || ch == '$') {
                word += ch;
            } else {
                if (functions.count(word))
                    flow.escapes.insert(word);
                word.clear();
            }
        }
    }
    return flow;
}

enum class Seen { Go, Done, Fail };

// Visits every instruction that can run after instruction k, path by path,
// until `visit` says Done; false when it says Fail on any path, or when a
// path goes where it cannot be followed (an indirect jump, a jump into
// another function, the return of a function whose callers are not all
// known, inline assembly). A call to a function of the listing is followed
// into it, whose returns come back to the call's site; a call of the C
// library is passed over (it takes nothing in the flags, and a reader after
// it reads either its flags or those from before, which are followed).
bool every_path(const Flow &flow, std::size_t k, const std::function<Seen(const AsmInstruction &)> &visit)
{
    const auto &insns = flow.insns;
    std::vector<std::size_t> todo;
    std::set<std::size_t> seen;
    auto fall_through = [&](std::size_t i) {
        if (i + 1 >= insns.size() || insns[i + 1].function != insns[i].function)
            return false;
        todo.push_back(i + 1);
        return true;
    };
    auto jump = [&](const std::string &label) {
        auto t = flow.label_at.find(label);
        if (t == flow.label_at.end())
            return false;
        todo.push_back(t->second);
        return true;
    };
    if (!fall_through(k))
        return false;
    while (!todo.empty()) {
        std::size_t i = todo.back();
        todo.pop_back();
        if (!seen.insert(i).second)
            continue;
        if (seen.size() > 5000)
            return false;
        const AsmInstruction &insn = insns[i];
        if (insn.after_inline_asm)
            return false;
        Seen s = visit(insn);
        if (s == Seen::Fail)
            return false;
        if (s == Seen::Done)
            continue;
        const std::string &mn = insn.mnemonic;
        if (starts_with(mn, "ret")) {
            if (flow.escapes.count(insn.function))
                return false;
            auto sites = flow.return_sites.find(insn.function);
            if (sites != flow.return_sites.end())
                todo.insert(todo.end(), sites->second.begin(), sites->second.end());
            continue;
        }
        if (starts_with(mn, "jmp")) {
            if (insn.operands.size() != 1 || !jump(insn.operands[0]))
                return false;
            continue;
        }
        if (starts_with(mn, "j") || starts_with(mn, "loop")) {
            if (insn.operands.size() != 1 || !jump(insn.operands[0]))
                return false;
        }
        if (starts_with(mn, "call") && insn.operands.size() == 1) {
            auto callee = flow.entry.find(callee_name(insn.operands[0]));
            if (callee != flow.entry.end()) {
                // Its returns lead back here, among its other call sites.
                todo.push_back(callee->second);
                continue;
            }
            if (starts_with(insn.operands[0], "*"))
                return false; // through a pointer: the callee is not known
        }
        if (!fall_through(i))
            return false;
    }
    return true;
}

// What an instruction does with the flags.
enum class FlagUse { Neutral, Writes, Reads, Unknown };

FlagUse flag_use(const AsmInstruction &insn, std::string &condition)
{
    const std::string &mn = insn.mnemonic;
    if (auto cond = split_condition(mn)) {
        condition = cond->second;
        return FlagUse::Reads;
    }
    auto base_is = [&](std::initializer_list<const char *> bases) {
        for (const char *b : bases)
            if (mn == b || integer_suffix(mn, b))
                return true;
        return false;
    };
    condition.clear();
    if (base_is({"adc", "sbb", "rcl", "rcr"}) || starts_with(mn, "pushf") || mn == "lahf")
        return FlagUse::Reads;
    if (base_is({"add", "sub", "and", "or", "xor", "cmp", "test", "neg"}) || mn == "fcomi" || mn == "fucomi" ||
        mn == "fcomip" || mn == "fucomip")
        return FlagUse::Writes;
    if (base_is({"shl", "sal", "shr", "sar"})) {
        // A count of 0 leaves the flags alone; %cl may hold 0.
        if (insn.operands.size() == 1)
            return FlagUse::Writes;
        auto count = insn.operands.size() == 2 && is_immediate(insn.operands[0])
                         ? parse_integer(insn.operands[0].substr(1))
                         : std::nullopt;
        return count && (*count & 31) != 0 ? FlagUse::Writes : FlagUse::Unknown;
    }
    if (mn == "rep" && insn.operands.size() == 1 &&
        (starts_with(insn.operands[0], "stos") || starts_with(insn.operands[0], "movs")))
        return FlagUse::Neutral;
    if ((starts_with(mn, "mov") && !starts_with(mn, "movs") ) || split_extension(mn) || base_is({"lea", "not", "xchg"}) ||
        (starts_with(mn, "push") && !starts_with(mn, "pushf")) || (starts_with(mn, "pop") && !starts_with(mn, "popf")) ||
        mn == "cltd" || mn == "cwtl" || mn == "cbtw" || mn == "cwtd" || mn == "nop" || mn == "leave" ||
        starts_with(mn, "call") || starts_with(mn, "jmp") || starts_with(mn, "ret") || starts_with(mn, "bswap") ||
        mn == "cld")
        return FlagUse::Neutral;
    // The x87 unit keeps its own condition codes; only fcomi and its kin
    // write the flags.
    if (starts_with(mn, "f"))
        return FlagUse::Neutral;
    return FlagUse::Unknown; // inc and dec keep CF, multiplies leave flags undefined, ...
}

bool is_equality(const std::string &condition)
{
    return condition == "e" || condition == "ne" || condition == "z" || condition == "nz";
}

// Whether the flags that instruction k sets are read, on every path, only
// by equality tests (or, with none_read, not at all).
bool flags_read_only_by_equality(const Flow &flow, std::size_t k, bool none_read)
{
    return every_path(flow, k, [&](const AsmInstruction &insn) {
        std::string condition;
        switch (flag_use(insn, condition)) {
        case FlagUse::Neutral: return Seen::Go;
        case FlagUse::Writes: return Seen::Done;
        case FlagUse::Reads: return !none_read && is_equality(condition) ? Seen::Go : Seen::Fail;
        case FlagUse::Unknown: break;
        }
        return Seen::Fail;
    });
}

// Whether %esp is not read after instruction k before an instruction sets it
// from the frame pointer (leave, movl %ebp, %esp, leal N(%ebp), %esp).
bool stack_pointer_unread_after(const Flow &flow, std::size_t k)
{
    return every_path(flow, k, [](const AsmInstruction &insn) {
        const std::string &mn = insn.mnemonic;
        if (mn == "leave" || (insn.operands.size() == 2 && insn.operands[1] == "%esp" &&
                              ((mn == "movl" && insn.operands[0] == "%ebp") ||
                               (mn == "leal" && insn.operands[0].find("(%ebp)") != std::string::npos))))
            return Seen::Done;
        if (starts_with(mn, "push") || starts_with(mn, "pop") || starts_with(mn, "call") || starts_with(mn, "ret") ||
            mn == "enter" || starts_with(mn, "int"))
            return Seen::Fail;
        for (const auto &operand : insn.operands)
            if (operand.find("%esp") != std::string::npos || operand.find("%sp") != std::string::npos)
                return Seen::Fail;
        return Seen::Go;
    });
}

// ---- Frame slots that nothing reads ------------------------------------------

// Bytes of a frame relative to %ebp: [low, high).
struct Bytes {
    long long low, high;
};

// A memory operand "disp(base,index,scale)" in parts; disp may be a symbol.
struct MemoryOperand {
    std::string disp, base, index;
};

std::optional<MemoryOperand> split_memory(const std::string &operand)
{
    MemoryOperand m;
    std::size_t paren = operand.find('(');
    m.disp = operand.substr(0, paren);
    if (paren == std::string::npos)
        return m;
    if (operand.back() != ')')
        return std::nullopt;
    std::string inside = operand.substr(paren + 1, operand.size() - paren - 2);
    std::size_t comma = inside.find(',');
    m.base = trim(inside.substr(0, comma));
    if (comma != std::string::npos)
        m.index = trim(inside.substr(comma + 1));
    return m;
}

// The displacement when it is a number (none is 0), not a symbol.
std::optional<long long> displacement(const MemoryOperand &m)
{
    return m.disp.empty() ? std::optional<long long>(0) : parse_integer(m.disp);
}

// Whether an operand names %ebp or %esp (or their 16-bit halves).
bool names_frame_register(const std::string &operand)
{
    for (std::size_t at = operand.find('%'); at != std::string::npos; at = operand.find('%', at + 1)) {
        std::size_t end = at + 1;
        while (end < operand.size() && std::isalnum(static_cast<unsigned char>(operand[end])))
            ++end;
        std::string reg = operand.substr(at, end - at);
        if (reg == "%ebp" || reg == "%bp" || reg == "%esp" || reg == "%sp")
            return true;
    }
    return false;
}

// The bytes that an instruction reads or writes at its memory operand, for
// the instructions whose width is certain; nullopt for any other.
std::optional<int> frame_access_width(const std::string &mn)
{
    static const std::map<std::string, int> x87 = {
        {"flds", 4},    {"fldl", 8},     {"fldt", 12},    {"fsts", 4},    {"fstl", 8},     {"fstps", 4},
        {"fstpl", 8},   {"fstpt", 12},   {"filds", 2},    {"fildl", 4},   {"fildll", 8},   {"fildq", 8},
        {"fists", 2},   {"fistl", 4},    {"fistps", 2},   {"fistpl", 4},  {"fistpll", 8},  {"fistpq", 8},
        {"fisttps", 2}, {"fisttpl", 4},  {"fisttpll", 8}, {"fisttpq", 8}, {"fldcw", 2},    {"fnstcw", 2},
        {"fstcw", 2},   {"fnstsw", 2},   {"fstsw", 2},    {"fcoms", 4},   {"fcoml", 8},    {"fcomps", 4},
        {"fcompl", 8},  {"ficoms", 2},   {"ficoml", 4},   {"ficomps", 2}, {"ficompl", 4}};
    if (auto it = x87.find(mn); it != x87.end())
        return it->second;
    if (auto x = split_x87_arith(mn)) {
        if (x->suffix == "s")
            return x->prefix == "f" ? 4 : 2;
        if (x->suffix == "l")
            return x->prefix == "f" ? 8 : 4;
        return std::nullopt;
    }
    if (auto ext = split_extension(mn))
        return ext->from == 'b' ? 1 : 2;
    if (starts_with(mn, "set") && split_condition(mn))
        return 1;
    for (const char *base : {"mov", "add", "sub", "and", "or", "xor", "cmp", "test", "inc", "dec", "neg", "not", "adc",
                             "sbb", "imul", "mul", "idiv", "div", "shl", "sal", "shr", "sar", "rol", "ror", "push",
                             "xchg"}) {
        switch (integer_suffix(mn, base)) {
        case 'b': return 1;
        case 'w': return 2;
        case 'l': return 4;
        default: break;
        }
    }
    return std::nullopt;
}

// Whether the instruction only writes its last operand when that is memory.
bool only_writes_destination(const std::string &mn)
{
    static const std::set<std::string> stores = {
        "movb",    "movw",    "movl",   "fsts",    "fstl",     "fstps",   "fstpl",   "fstpt",  "fists",
        "fistl",   "fistps",  "fistpl", "fistpll", "fistpq",   "fisttps", "fisttpl", "fisttpll", "fisttpq",
        "fnstcw",  "fstcw",   "fnstsw", "fstsw"};
    return stores.count(mn) || (starts_with(mn, "set") && split_condition(mn));
}

// A plain store of a register or a constant (movl %eax, -8(%ebp)): the
// instructions whose mutants change only what one slot receives. The x87
// stores are none: their rounding sets the sticky exception flags of the
// status word, which a later fnstsw reads.
bool is_plain_store(const AsmInstruction &insn)
{
    const std::string &mn = insn.mnemonic;
    return (mn == "movl" || mn == "movw" || mn == "movb") && insn.operands.size() == 2 &&
           !is_memory(insn.operands[0]) && is_memory(insn.operands[1]);
}

// The slot that an %ebp-based operand without an index names, if it is one.
std::optional<Bytes> ebp_slot(const std::string &operand, const std::string &mn)
{
    auto m = split_memory(operand);
    auto width = frame_access_width(mn);
    if (!m || m->base != "%ebp" || !m->index.empty() || !width)
        return std::nullopt;
    auto disp = displacement(*m);
    if (!disp)
        return std::nullopt;
    return Bytes{*disp, *disp + *width};
}

// What one instruction does with the frame: the bytes it may read, those
// it writes, and where it can go next (nowhere once the frame is gone).
struct FrameStep {
    std::vector<Bytes> reads, writes;
    std::vector<std::size_t> next;
};

// What a function does with its frame, when the code alone tells all of it.
struct FrameUse {
    std::map<std::size_t, FrameStep> steps; // of every instruction the analysis went through
    long long lowest = 0;                   // the lowest %esp
    long long arguments_top = LLONG_MIN;    // the highest byte addressed through %esp, or %esp at a call

    // Whether what instruction k leaves in a slot of the frame's own (below
    // the saved %ebp, above %esp and every argument) is read by nothing:
    // on every path after k, no instruction reads a byte of it before an
    // instruction writes that byte, or the frame is gone.
    bool unread_after(std::size_t k, const Bytes &slot) const
    {
        if (slot.high > 0 || slot.low < lowest || slot.low < arguments_top || slot.high - slot.low > 32)
            return false;
        using Mask = std::uint64_t; // bit b: the byte at slot.low + b is still to be read
        auto bytes_of = [&](const Bytes &b) {
            Mask m = 0;
            for (long long at = std::max(b.low, slot.low); at < std::min(b.high, slot.high); ++at)
                m |= Mask(1) << (at - slot.low);
            return m;
        };
        std::map<std::size_t, Mask> seen;
        std::vector<std::pair<std::size_t, Mask>> todo;
        for (std::size_t n : steps.at(k).next)
            todo.push_back({n, bytes_of(slot)});
        while (!todo.empty()) {
            auto [i, live] = todo.back();
            todo.pop_back();
            live &= ~seen[i]; // each byte is followed on its own: once from each instruction is enough
            if (!live)
                continue;
            seen[i] |= live;
            auto step = steps.find(i);
            if (step == steps.end())
                return false;
            for (const Bytes &r : step->second.reads)
                if (bytes_of(r) & live)
                    return false;
            for (const Bytes &w : step->second.writes)
                live &= ~bytes_of(w);
            if (live)
                for (std::size_t n : step->second.next)
                    todo.push_back({n, live});
        }
        return true;
    }
};

// The general register that a register operand is part of ('a' for %al,
// %ax and %eax; 'S' and 'D' for %esi and %edi), or 0.
char register_family(const std::string &reg)
{
    static const std::map<std::string, char> family = {
        {"%al", 'a'},  {"%ah", 'a'}, {"%ax", 'a'}, {"%eax", 'a'}, {"%bl", 'b'}, {"%bh", 'b'},  {"%bx", 'b'},
        {"%ebx", 'b'}, {"%cl", 'c'}, {"%ch", 'c'}, {"%cx", 'c'},  {"%ecx", 'c'}, {"%dl", 'd'}, {"%dh", 'd'},
        {"%dx", 'd'},  {"%edx", 'd'}, {"%si", 'S'}, {"%esi", 'S'}, {"%di", 'D'}, {"%edi", 'D'}};
    auto it = family.find(reg);
    return it == family.end() ? 0 : it->second;
}

bool is_full_register(const std::string &reg)
{
    return reg.size() == 4 && reg[1] == 'e' && register_family(reg);
}

// Where a function's code stands with its frame before an instruction:
// %esp relative to %ebp, and the registers that hold a copy of %esp made
// to store a call's arguments through (clang -O0: movl %esp, %eax; movl
// %ecx, 4(%eax)), with the frame offset each holds; nullopt where paths
// meet with different ones, so that such a register may not be used.
struct FrameState {
    long long esp = 0;
    std::map<char, std::optional<long long>> copies;
    bool operator==(const FrameState &o) const { return esp == o.esp && copies == o.copies; }
};

// Follows a function that keeps its frame in %ebp (pushl %ebp; movl %esp,
// %ebp) on every path, tracking %esp relative to %ebp: the bytes of the
// frame its instructions read, through %ebp, %esp or a copy of %esp,
// pushes and pops. nullopt when its frame's address may get out or %esp
// cannot be followed: any lea of an address in the frame (but into %esp),
// a copy of %ebp, a copy of %esp used otherwise than as the base of an
// access, any other use of %ebp or %esp (an alloca's sub of a register, an
// and that aligns), an indexed access through them, a displacement that is
// no number, an access whose width is not known, a string instruction
// while a copy is held, inline assembly, an indirect call or jump, a jump
// out of the function, or paths that meet with different %esp. A call of
// a function of the listing moves %esp by what its ret pops (`pops`); one
// of another function (the C library, the compiler's runtime) by nothing,
// as a function that returns no structure. Calls take their arguments on
// the stack, as the i386 C calling convention passes them; they may change
// %eax, %ecx and %edx.
std::optional<FrameUse> frame_use(const Flow &flow, std::size_t first, std::size_t end,
                                  const std::map<std::string, long long> &pops)
{
    const auto &insns = flow.insns;
    std::size_t k = first;
    if (k < end && insns[k].mnemonic == "endbr32")
        ++k;
    if (k + 1 >= end || insns[k].mnemonic != "pushl" || insns[k].operands != std::vector<std::string>{"%ebp"} ||
        insns[k + 1].mnemonic != "movl" || insns[k + 1].operands != std::vector<std::string>{"%esp", "%ebp"})
        return std::nullopt;
    const std::size_t start = k + 2;
    // The pushes right after the frame is set up save registers, which the
    // epilogue's pops read back; they pass no arguments.
    std::set<std::size_t> saves;
    for (std::size_t j = start; j < end && insns[j].mnemonic == "pushl" && insns[j].operands.size() == 1 &&
                                is_register(insns[j].operands[0]) && !names_frame_register(insns[j].operands[0]);
         ++j)
        saves.insert(j);

    FrameUse use;
    std::map<std::size_t, FrameState> state_at;
    std::vector<std::pair<std::size_t, FrameState>> todo{{start, FrameState{}}};
    auto inside = [&](std::size_t i) { return i >= start && i < end; };
    auto label_target = [&](const std::string &label) -> std::optional<std::size_t> {
        auto t = flow.label_at.find(label);
        if (t == flow.label_at.end() || !inside(t->second))
            return std::nullopt;
        return t->second;
    };
    std::size_t steps = 0;
    while (!todo.empty()) {
        auto [i, state] = todo.back();
        todo.pop_back();
        if (!inside(i) || ++steps > 50000)
            return std::nullopt;
        if (auto seen = state_at.find(i); seen != state_at.end()) {
            if (seen->second.esp != state.esp)
                return std::nullopt;
            // Where paths meet, a register that holds different copies holds none that may be used.
            FrameState merged = seen->second;
            for (const auto &[reg, at] : state.copies)
                if (!merged.copies.count(reg) || merged.copies[reg] != at)
                    merged.copies[reg] = std::nullopt;
            for (auto &[reg, at] : merged.copies)
                if (!state.copies.count(reg))
                    at = std::nullopt;
            if (merged == seen->second)
                continue;
            state = merged;
        }
        state_at[i] = state;
        FrameStep &step = use.steps[i];
        step = FrameStep{};
        auto go = [&](std::size_t to, const FrameState &s) {
            step.next.push_back(to);
            todo.push_back({to, s});
        };
        use.lowest = std::min(use.lowest, state.esp);
        const AsmInstruction &insn = insns[i];
        const std::string &mn = insn.mnemonic;
        const auto &ops = insn.operands;
        if (insn.after_inline_asm)
            return std::nullopt;
        const long long esp = state.esp;
        FrameState after = state;

        // The memory operands: what they read, where they address the
        // frame through %esp or a copy of it.
        bool lea = mn == "leal" || mn == "lea";
        for (std::size_t n = 0; n < ops.size(); ++n) {
            const std::string &op = ops[n];
            if (!is_memory(op))
                continue;
            auto m = split_memory(op);
            if (starts_with(op, "*") || !m || names_frame_register(m->index) || names_frame_register(m->disp) ||
                state.copies.count(register_family(m->index)))
                return std::nullopt;
            char copy = register_family(m->base);
            bool through_copy = copy && state.copies.count(copy);
            if (m->base != "%ebp" && m->base != "%esp" && !through_copy)
                continue; // no other register holds an address in the frame
            auto disp = displacement(*m);
            if (!m->index.empty() || !disp || (through_copy && !state.copies.at(copy)))
                return std::nullopt;
            long long at = *disp + (m->base == "%esp" ? esp : through_copy ? *state.copies.at(copy) : 0);
            if (lea) {
                if (ops.size() != 2 || n != 0 || ops[1] != "%esp" || through_copy)
                    return std::nullopt; // the frame's address would get out
                continue;
            }
            auto width = frame_access_width(mn);
            if (!width)
                return std::nullopt;
            Bytes bytes{at, at + *width};
            if (n + 1 != ops.size() || !only_writes_destination(mn))
                step.reads.push_back(bytes);
            else
                step.writes.push_back(bytes);
            if (m->base != "%ebp")
                use.arguments_top = std::max(use.arguments_top, bytes.high);
        }
        // A register that holds a copy of %esp is only an access's base, or
        // is overwritten whole; a string instruction may read through one.
        bool overwrites = mn == "movl" || mn == "leal" || mn == "popl" || (split_extension(mn) && mn.back() == 'l');
        for (std::size_t n = 0; n < ops.size(); ++n) {
            char family = is_register(ops[n]) ? register_family(ops[n]) : 0;
            if (!family || !state.copies.count(family))
                continue;
            if (n + 1 != ops.size() || !overwrites || !is_full_register(ops[n]))
                return std::nullopt;
            after.copies.erase(family);
        }
        // Nor does one go where the code is not followed register by
        // register: string instructions, those that change %eax or %edx
        // unnamed, a return (the copy would reach the caller).
        static const std::set<std::string> unnamed = {"cltd", "cwtl", "cbtw", "cwtd", "lahf", "cpuid", "rdtsc"};
        bool one_operand_arithmetic = ops.size() == 1 && (integer_suffix(mn, "mul") || integer_suffix(mn, "imul") ||
                                                          integer_suffix(mn, "div") || integer_suffix(mn, "idiv"));
        if (!state.copies.empty() &&
            (((mn == "rep" || mn == "repe" || mn == "repne" || starts_with(mn, "movs") || starts_with(mn, "stos") ||
               starts_with(mn, "lods") || starts_with(mn, "cmps") || starts_with(mn, "scas") ||
               starts_with(mn, "xlat")) &&
              !split_extension(mn)) ||
             unnamed.count(mn) || one_operand_arithmetic || starts_with(mn, "ret") || mn == "leave" ||
             (mn == "popl" && ops == std::vector<std::string>{"%ebp"})))
            return std::nullopt;

        // What the instruction does to %esp, and where it goes next.
        bool falls_through = true;
        auto immediate = [&]() -> std::optional<long long> {
            return ops.size() == 2 && is_immediate(ops[0]) ? parse_integer(ops[0].substr(1)) : std::nullopt;
        };
        auto only_ret_follows = [&]() { return i + 1 < end && starts_with(insns[i + 1].mnemonic, "ret"); };
        if (ops.size() == 2 && ops[1] == "%esp") {
            auto source = split_memory(ops[0]);
            auto disp = source && source->index.empty() ? displacement(*source) : std::nullopt;
            if ((mn == "subl" || mn == "addl") && immediate())
                after.esp = esp + (mn == "subl" ? -*immediate() : *immediate());
            else if (lea && disp && source->base == "%esp")
                after.esp = esp + *disp;
            else if (lea && disp && source->base == "%ebp")
                after.esp = *disp;
            else if (mn == "movl" && ops[0] == "%ebp")
                after.esp = 0;
            else
                return std::nullopt;
        } else if (mn == "movl" && ops.size() == 2 && ops[0] == "%esp" && is_full_register(ops[1])) {
            after.copies[register_family(ops[1])] = esp;
        } else if (mn == "popl" && ops == std::vector<std::string>{"%ebp"}) {
            step.reads.push_back({esp, esp + 4});
            // %esp found anywhere but at the saved %ebp was not followed
            // right (a callee popped what it was not known to): no proof.
            if (!only_ret_follows() || esp != 0)
                return std::nullopt;
            falls_through = false; // the frame is gone; ret ends the path
        } else if (mn == "leave") {
            step.reads.push_back({0, 4});
            if (!only_ret_follows())
                return std::nullopt;
            falls_through = false;
        } else if (std::any_of(ops.begin(), ops.end(),
                               [](const std::string &op) { return is_register(op) && names_frame_register(op); })) {
            return std::nullopt; // a copy of %ebp, an alloca, an alignment
        } else if (mn == "pushl" || mn == "pushfl") {
            after.esp = esp - 4;
            step.writes.push_back({esp - 4, esp});
            if (!saves.count(i))
                use.arguments_top = std::max(use.arguments_top, esp);
        } else if (mn == "popl" || mn == "popfl") {
            if (!ops.empty() && !is_register(ops[0]))
                return std::nullopt;
            step.reads.push_back({esp, esp + 4});
            after.esp = esp + 4;
        } else if (starts_with(mn, "call")) {
            if (ops.size() != 1)
                return std::nullopt;
            std::string callee = callee_name(ops[0]);
            if (auto local = label_target(callee); local && !flow.entry.count(callee)) {
                // The PIC idiom: a call of the next label, whose pop reads the pushed address.
                after.esp = esp - 4;
                step.writes.push_back({esp - 4, esp});
                go(*local, after);
                falls_through = false;
            } else {
                // A callee gets no copy of %esp: those in %ebx, %esi or
                // %edi would reach it, those in the others it may change.
                for (char kept : {'b', 'S', 'D'})
                    if (state.copies.count(kept))
                        return std::nullopt;
                after.copies.clear();
                use.arguments_top = std::max(use.arguments_top, esp);
                if (flow.entry.count(callee)) {
                    auto popped = pops.find(callee);
                    if (popped == pops.end() || popped->second < 0)
                        return std::nullopt;
                    after.esp = esp + popped->second;
                }
            }
        } else if (starts_with(mn, "ret")) {
            falls_through = false;
        } else if (starts_with(mn, "jmp")) {
            auto t = ops.size() == 1 ? label_target(ops[0]) : std::nullopt;
            if (!t)
                return std::nullopt;
            go(*t, after);
            falls_through = false;
        } else if (starts_with(mn, "j") || starts_with(mn, "loop")) {
            auto t = ops.size() == 1 ? label_target(ops[0]) : std::nullopt;
            if (!t)
                return std::nullopt;
            go(*t, after);
        } else if (starts_with(mn, "push") || starts_with(mn, "pop") || mn == "enter" || starts_with(mn, "int") ||
                   starts_with(mn, "iret") || starts_with(mn, "sys") || mn == "hlt" || mn == "ud2") {
            return std::nullopt;
        }
        use.lowest = std::min(use.lowest, after.esp);
        if (falls_through)
            go(i + 1, after);
    }
    return use;
}

// Whether a line of inline assembly reads nothing of another function's
// frame: it names %esp nowhere, %ebp only as the base of a slot of its own
// function's frame (N(%ebp), N not 0: what the compiler writes for an "m"
// operand), pops only what it pushed, and makes no call or return.
bool stays_in_its_frame(const std::string &code, int &pushes)
{
    if (code.empty() || code[0] == '.' || code.back() == ':')
        return true;
    std::string mn = code.substr(0, code.find_first_of(" \t"));
    if (starts_with(mn, "push"))
        ++pushes;
    else if (starts_with(mn, "pop") && pushes-- == 0)
        return false;
    if (starts_with(mn, "call") || starts_with(mn, "ret") || mn == "leave" || mn == "enter" || starts_with(mn, "int") ||
        code.find("%esp") != std::string::npos || code.find("%sp") != std::string::npos)
        return false;
    for (std::size_t at = code.find("%ebp"); at != std::string::npos; at = code.find("%ebp", at + 1)) {
        std::size_t open = code.rfind('(', at);
        std::size_t start = code.find_last_of(" \t,", open);
        start = start == std::string::npos ? 0 : start + 1;
        auto disp = open != std::string::npos && open + 1 == at ? parse_integer(code.substr(start, open - start))
                                                                : std::nullopt;
        if (!disp || *disp == 0 || code.compare(at, 5, "%ebp)") != 0)
            return false;
    }
    return code.find("%bp") == std::string::npos;
}

// Marks the plain stores to a slot of the frame whose value no code reads
// (see FrameUse::unread_after), and whether what the slots one element
// above and below hold after the store is as unread. A function that reads the saved frame pointer
// (__builtin_frame_address(1), a walk up the frames) can reach its
// callers' frames: then no slot of any function counts as unread.
void mark_unread_slots(AsmListing &listing, const Flow &flow)
{
    auto &insns = listing.instructions;
    std::map<std::string, long long> pops;
    for (const auto &insn : insns) {
        if (!starts_with(insn.mnemonic, "ret"))
            continue;
        long long popped = -1;
        if (insn.operands.empty())
            popped = 0;
        else if (insn.operands.size() == 1 && is_immediate(insn.operands[0]))
            popped = parse_integer(insn.operands[0].substr(1)).value_or(-1);
        auto [it, fresh] = pops.emplace(insn.function, popped);
        if (!fresh && it->second != popped)
            it->second = -1;
    }
    for (const auto &insn : insns) {
        if (starts_with(insn.mnemonic, "leave") || (insn.mnemonic == "popl" && insn.operands.size() == 1))
            continue;
        for (const auto &op : insn.operands)
            if (op == "(%ebp)" || op == "0(%ebp)")
                return;
    }
    for (std::size_t first = 0; first < insns.size();) {
        std::size_t end = first;
        while (end < insns.size() && insns[end].function == insns[first].function)
            ++end;
        if (auto use = frame_use(flow, first, end, pops)) {
            for (std::size_t i = first; i < end; ++i) {
                AsmInstruction &insn = insns[i];
                if (!use->steps.count(i) || !is_plain_store(insn))
                    continue;
                auto slot = ebp_slot(insn.operands.back(), insn.mnemonic);
                if (!slot || !use->unread_after(i, *slot))
                    continue;
                long long width = slot->high - slot->low;
                insn.store_slot_unread = true;
                insn.slot_above_unread = use->unread_after(i, {slot->low + width, slot->high + width});
                insn.slot_below_unread = use->unread_after(i, {slot->low - width, slot->high - width});
            }
        }
        first = end;
    }
}

} // namespace

std::vector<std::string> defined_functions(const std::string &text) { return parse_listing(text).functions; }


AsmListing parse_listing(const std::string &text)
{
    AsmListing listing;
    listing.lines = split_lines(text);
    std::set<std::string> function_names;
    for (const auto &line : listing.lines)
        if (auto name = function_type_directive(code_of(line)))
            function_names.insert(*name);

    std::string current;
    std::size_t index = 0;
    bool in_inline_asm = false, inline_asm_since_last = false;
    // Inline assembly that could read another function's frame: then no
    // slot of any frame counts as unread.
    bool inline_asm_reaches_frames = false;
    int inline_asm_pushes = 0;
    // A function in a comdat group (the PIC thunks) is one of several
    // copies, and the linker may keep another object's: mutating it can
    // change nothing in the executable.
    bool in_comdat = false;
    for (std::size_t i = 0; i < listing.lines.size(); ++i) {
        const std::string &line = listing.lines[i];
        if (trim(line) == "#APP") {
            in_inline_asm = true;
            inline_asm_pushes = 0;
            inline_asm_since_last = true;
            continue;
        }
        if (trim(line) == "#NO_APP") {
            in_inline_asm = false;
            continue;
        }
        std::string stripped = code_of(line);
        if (starts_with(stripped, ".section") || stripped == ".text" || stripped == ".data" || stripped == ".bss")
            in_comdat = stripped.find("comdat") != std::string::npos;
        if (auto label = label_of(line)) {
            if (function_names.count(*label) && !in_comdat) {
                current = *label;
                index = 0;
                listing.functions.push_back(current);
            }
            continue;
        }
        if (stripped.empty() || stripped[0] == '.' || stripped[0] == '#')  {
            if (!current.empty() && starts_with(stripped, ".size") && stripped.find(current + ",") != std::string::npos)
                current.clear();
            continue;
        }
        if (in_inline_asm && !stays_in_its_frame(stripped, inline_asm_pushes))
            inline_asm_reaches_frames = true;
        if (current.empty() || in_inline_asm)
            continue;
        AsmInstruction insn;
        if (index > 0)
            insn.previous = listing.instructions.back().text;
        insn.after_inline_asm = inline_asm_since_last;
        inline_asm_since_last = false;
        insn.line = i;
        insn.function = current;
        insn.index = index++;
        insn.text = stripped;
        std::size_t space = stripped.find_first_of(" \t");
        insn.mnemonic = stripped.substr(0, space);
        if (space != std::string::npos)
            insn.operands = split_operands(stripped.substr(space + 1));
        listing.instructions.push_back(insn);
    }
    // A function that copies %esp to %ebp keeps its frame there.
    std::set<std::string> with_frame_pointer;
    for (const auto &insn : listing.instructions)
        if (insn.mnemonic == "movl" && insn.operands == std::vector<std::string>{"%esp", "%ebp"})
            with_frame_pointer.insert(insn.function);
    mark_flag_bytes(listing);
    Flow flow = make_flow(listing);
    if (!inline_asm_reaches_frames)
        mark_unread_slots(listing, flow);
    for (std::size_t k = 0; k < listing.instructions.size(); ++k) {
        AsmInstruction &insn = listing.instructions[k];
        insn.frame_pointer = with_frame_pointer.count(insn.function) > 0;
        if (integer_suffix(insn.mnemonic, "cmp"))
            insn.flags_read_for_equality_only = flags_read_only_by_equality(flow, k, false);
        if (is_padding_adjustment(insn)) {
            insn.flags_unread = flags_read_only_by_equality(flow, k, true);
            insn.stack_pointer_unread = stack_pointer_unread_after(flow, k);
        }
    }
    for (std::size_t k = 0; k < listing.instructions.size(); ++k) {
        AsmInstruction &insn = listing.instructions[k];
        if (k + 1 < listing.instructions.size() && listing.instructions[k + 1].function == insn.function)
            insn.next = listing.instructions[k + 1].text;
    }
    return listing;
}

// line is an index into listing.lines, as stored in AsmInstruction::line. The listing itself is
// not changed, so many mutants can be made from one parse. An empty replacement, as store-drop
// gives, removes the line.
std::string apply_mutation(const AsmListing &listing, std::size_t line, const std::string &replacement)
{
    std::string out;
    for (std::size_t i = 0; i < listing.lines.size(); ++i) {
        if (i == line) {
            if (!replacement.empty())
                out += "\t" + replacement + "\n";
        } else {
            out += listing.lines[i];
            out += '\n';
        }
    }
    return out;
}

} // namespace zarn
