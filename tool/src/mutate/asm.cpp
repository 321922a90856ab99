#include "zarncheck/mutate/asm.hpp"

#include "zarncheck/check/transcript.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <regex>
#include <cctype>
#include <climits>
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
    for (const char *prefix : {"cmov", "set", "j"}) {
        if (starts_with(mn, prefix)) {
            std::string cc = mn.substr(std::string(prefix).size());
            if (negated_condition().count(cc))
                return std::make_pair(std::string(prefix), cc);
        }
    }
    return std::nullopt;
}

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
    if (auto ext = split_extension(mn))
        return ext->from == 'b' ? 1 : 2;
    if (starts_with(mn, "fi")) { // integer loads and stores of the x87 unit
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
// function that keeps its frame in %ebp: the locals and arguments are
// addressed through %ebp, %esp only bounds the outgoing pushes, and a wrong
// adjustment moves padding that nothing reads. A write of %esp from the
// frame pointer (leal -8(%ebp), %esp, before the saved registers are
// popped) is no such adjustment: the pops read it.
bool is_padding_adjustment(const AsmInstruction &insn)
{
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
        // The byte that a setcc just wrote is 0 or 1: both extensions give
        // the same value, so the change could never show.
        if (insn.source_is_flag)
            return;
        std::string mn = insn.mnemonic;
        mn[3] = ext->kind == 's' ? 'z' : 's';
        out.push_back({op, mn, join_instruction(mn, insn.operands)});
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
    if (!ext || ext->to != 'l' || insn.operands.size() != 2)
        return;
    char from = ext->from == 'b' ? 'w' : 'b';
    std::string mn = insn.mnemonic;
    mn[4] = from;
    std::vector<std::string> operands = insn.operands;
    if (is_register(operands[0])) {
        operands[0] = other_width_register(operands[0], from);
        if (operands[0].empty())
            return;
    }
    out.push_back({"width", mn, join_instruction(mn, operands)});
}

void op_add_sub(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    if (is_runtime_plumbing(insn) || is_padding_adjustment(insn))
        return;
    const std::string op = "add-sub";
    swap_base(insn, "add", "sub", op, out) || swap_base(insn, "sub", "add", op, out) ||
        swap_base(insn, "inc", "dec", op, out) || swap_base(insn, "dec", "inc", op, out);
}

void op_carry_lost(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    swap_base(insn, "adc", "add", "carry-lost", out) || swap_base(insn, "sbb", "sub", "carry-lost", out);
}

void op_const_off_by_one(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    if (is_runtime_plumbing(insn) || is_branch(insn.mnemonic) || is_padding_adjustment(insn))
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

void op_disp_off_by_element(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    if (is_runtime_plumbing(insn) || is_branch(insn.mnemonic) || starts_with(insn.mnemonic, "rep") ||
        is_padding_adjustment(insn))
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

void op_store_drop(const AsmInstruction &insn, std::vector<Mutation> &out)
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

void op_operand_swap(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    if (auto x = split_x87_arith(insn.mnemonic)) {
        static const std::map<std::string, std::string> reversed = {
            {"sub", "subr"}, {"subr", "sub"}, {"div", "divr"}, {"divr", "div"}};
        auto it = reversed.find(x->op);
        if (it != reversed.end()) {
            std::string mn = x->prefix + it->second + x->suffix;
            out.push_back({"operand-swap", "reverse", join_instruction(mn, insn.operands)});
        }
        return;
    }
    bool non_commutative = integer_suffix(insn.mnemonic, "sub") || integer_suffix(insn.mnemonic, "sbb") ||
                           integer_suffix(insn.mnemonic, "cmp");
    if (!non_commutative || insn.operands.size() != 2 || is_immediate(insn.operands[0]) || is_runtime_plumbing(insn))
        return;
    if (insn.operands[0] == insn.operands[1])
        return;
    // Equality does not care about the order of a comparison's operands.
    if (integer_suffix(insn.mnemonic, "cmp")) {
        std::string next_mn = insn.next.substr(0, insn.next.find_first_of(" \t"));
        auto cond = split_condition(next_mn);
        if (cond && (cond->second == "e" || cond->second == "ne" || cond->second == "z" || cond->second == "nz"))
            return;
    }
    out.push_back({"operand-swap", "swap", join_instruction(insn.mnemonic, {insn.operands[1], insn.operands[0]})});
}

void op_x87_arith(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    auto x = split_x87_arith(insn.mnemonic);
    if (!x)
        return;
    static const std::map<std::string, std::string> other = {
        {"add", "sub"}, {"sub", "add"}, {"subr", "add"}, {"mul", "div"}, {"div", "mul"}, {"divr", "mul"}};
    std::string mn = x->prefix + other.at(x->op) + x->suffix;
    out.push_back({"x87-arith", mn, join_instruction(mn, insn.operands)});
}

void op_x87_pop(const AsmInstruction &insn, std::vector<Mutation> &out)
{
    const std::string &mn = insn.mnemonic;
    std::string changed;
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

std::vector<Mutation> mutations_of(const AsmInstruction &insn, const std::vector<std::string> &ops)
{
    std::vector<Mutation> out;
    for (const auto &e : operator_table()) {
        if (ops.empty() || std::find(ops.begin(), ops.end(), e.info.name) != ops.end())
            e.apply(insn, out);
    }
    return out;
}

std::string mutant_id(const AsmInstruction &insn, const Mutation &m)
{
    return fmt::format("{}:{}:{}:{}", insn.function, insn.index, m.op, m.variant);
}

namespace {

// "name:" at the start of a line, for a plain or local label.
std::optional<std::string> label_of(const std::string &line)
{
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
    static const std::map<std::string, char> family = {
        {"%al", 'a'}, {"%ah", 'a'}, {"%ax", 'a'}, {"%eax", 'a'}, {"%bl", 'b'}, {"%bh", 'b'}, {"%bx", 'b'},
        {"%ebx", 'b'}, {"%cl", 'c'}, {"%ch", 'c'}, {"%cx", 'c'}, {"%ecx", 'c'}, {"%dl", 'd'}, {"%dh", 'd'},
        {"%dx", 'd'}, {"%edx", 'd'}};
    std::map<char, std::string> flag; // register family -> the byte register holding a flag
    const AsmInstruction *before = nullptr;
    for (auto &insn : listing.instructions) {
        bool straight = before && before->function == insn.function;
        for (std::size_t l = before ? before->line + 1 : 0; straight && l < insn.line; ++l)
            if (label_of(listing.lines[l]))
                straight = false;
        if (!straight || starts_with(before->mnemonic, "call") || starts_with(before->mnemonic, "j"))
            flag.clear();
        if (!insn.operands.empty()) {
            auto f = family.find(insn.operands[0]);
            insn.source_is_flag = f != family.end() && flag.count(f->second) && flag[f->second] == insn.operands[0];
        }
        if (!insn.operands.empty()) {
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
    bool in_inline_asm = false;
    // A function in a comdat group (the PIC thunks) is one of several
    // copies, and the linker may keep another object's: mutating it can
    // change nothing in the executable.
    bool in_comdat = false;
    for (std::size_t i = 0; i < listing.lines.size(); ++i) {
        const std::string &line = listing.lines[i];
        if (trim(line) == "#APP") {
            in_inline_asm = true;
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
        if (current.empty() || in_inline_asm)
            continue;
        AsmInstruction insn;
        if (index > 0)
            insn.previous = listing.instructions.back().text;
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
    for (std::size_t k = 0; k < listing.instructions.size(); ++k) {
        AsmInstruction &insn = listing.instructions[k];
        insn.frame_pointer = with_frame_pointer.count(insn.function) > 0;
        if (k + 1 < listing.instructions.size() && listing.instructions[k + 1].function == insn.function)
            insn.next = listing.instructions[k + 1].text;
    }
    return listing;
}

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

namespace {

// The bytes of a quoted assembler string: C escapes and octal codes.
std::optional<std::string> unquote(const std::string &text)
{
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        char ch = text[i];
        if (ch != '\\') {
            out += ch;
            continue;
        }
        if (++i + 1 > text.size() - 1)
            return std::nullopt;
        char e = text[i];
        if (e >= '0' && e <= '7') {
            int v = 0;
            for (int k = 0; k < 3 && i + 1 < text.size() && text[i] >= '0' && text[i] <= '7'; ++k, ++i)
                v = v * 8 + (text[i] - '0');
            --i;
            out += static_cast<char>(v);
            continue;
        }
        static const std::map<char, char> simple = {{'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'b', '\b'},
                                                    {'f', '\f'}, {'"', '"'},   {'\\', '\\'}};
        auto it = simple.find(e);
        if (it == simple.end())
            return std::nullopt;
        out += it->second;
    }
    return out;
}

} // namespace

DataImage data_image(const AsmListing &listing)
{
    DataImage image;
    std::string section = ".text";
    auto append = [&](const std::string &bytes, bool known, bool text = false) {
        image.bytes[section] += bytes;
        auto &mask = image.known[section];
        mask.insert(mask.end(), bytes.size(), known);
        auto &strings = image.string_data[section];
        strings.insert(strings.end(), bytes.size(), text);
    };
    for (const auto &line : listing.lines) {
        std::string stripped = code_of(line);
        if (auto label = label_of(line)) {
            image.labels[*label] = {section, image.bytes[section].size()};
            continue;
        }
        std::size_t space = stripped.find_first_of(" \t");
        std::string directive = stripped.substr(0, space);
        std::string args = space == std::string::npos ? "" : trim(stripped.substr(space));
        if (directive == ".text" || directive == ".data" || directive == ".bss") {
            section = directive;
            if (directive != ".text")
                image.writable.insert(section);
        } else if (directive == ".section") {
            std::vector<std::string> parts = split_operands(args);
            section = parts.empty() ? "" : parts[0];
            if (parts.size() > 1 && parts[1].find('M') != std::string::npos)
                image.mergeable.insert(section);
            bool named_writable = starts_with(section, ".data") || starts_with(section, ".bss");
            if ((parts.size() > 1 && parts[1].find('w') != std::string::npos) || (parts.size() < 2 && named_writable))
                image.writable.insert(section);
        } else if (directive == ".string" || directive == ".asciz" || directive == ".ascii") {
            auto bytes = unquote(args);
            if (!bytes) {
                append(std::string(1, '\0'), false);
                continue;
            }
            append(*bytes + (directive == ".ascii" ? "" : std::string(1, '\0')), true, true);
        } else if (directive == ".zero" || directive == ".skip") {
            if (auto n = parse_integer(args); n && *n >= 0 && *n < (1 << 24))
                append(std::string(static_cast<std::size_t>(*n), '\0'), true);
        } else if (directive == ".align" || directive == ".p2align" || directive == ".balign") {
            auto n = parse_integer(split_operands(args).empty() ? "" : split_operands(args)[0]);
            if (!n || *n <= 0 || *n > 4096)
                continue;
            std::size_t to = directive == ".p2align" ? (std::size_t(1) << *n) : static_cast<std::size_t>(*n);
            std::size_t size = image.bytes[section].size();
            append(std::string((to - size % to) % to, '\0'), true);
        } else if (directive == ".byte" || directive == ".value" || directive == ".short" || directive == ".long" ||
                   directive == ".quad" || directive == ".2byte" || directive == ".4byte" || directive == ".8byte") {
            std::size_t width = directive == ".byte" ? 1
                                : (directive == ".value" || directive == ".short" || directive == ".2byte") ? 2
                                : (directive == ".quad" || directive == ".8byte") ? 8 : 4;
            for (const auto &item : split_operands(args)) {
                auto v = parse_integer(item);
                std::string bytes(width, '\0');
                for (std::size_t k = 0; v && k < width; ++k)
                    bytes[k] = static_cast<char>((static_cast<unsigned long long>(*v) >> (8 * k)) & 0xff);
                append(bytes, v.has_value());
            }
        }
    }
    return image;
}

std::optional<std::string> string_at(const DataImage &image, const std::string &label, long offset,
                                     std::size_t width)
{
    auto place = image.labels.find(label);
    if (place == image.labels.end() || image.mergeable.count(place->second.section) ||
        image.writable.count(place->second.section))
        return std::nullopt;
    const std::string &bytes = image.bytes.at(place->second.section);
    const std::vector<bool> &known = image.known.at(place->second.section);
    const std::vector<bool> &text = image.string_data.at(place->second.section);
    long start = static_cast<long>(place->second.offset) + offset;
    if (start < 0)
        return std::nullopt;
    const std::size_t from = static_cast<std::size_t>(start);
    for (std::size_t i = from; i < bytes.size(); ++i) {
        if (!known[i] || !text[i])
            return std::nullopt;
        if (width ? i + 1 - from == width : bytes[i] == '\0')
            return bytes.substr(from, i + (width ? 1 : 0) - from);
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, long>> symbol_and_offset(const std::string &operand)
{
    static const std::regex form(R"(^\$?([.A-Za-z_][.\w$]*)(@GOTOFF)?((?:[+-]\d+)*)(\([^)]*\))?$)");
    std::smatch m;
    if (!std::regex_match(operand, m, form))
        return std::nullopt;
    long offset = 0;
    static const std::regex term(R"([+-]\d+)");
    std::string terms = m[3].str();
    for (auto it = std::sregex_iterator(terms.begin(), terms.end(), term); it != std::sregex_iterator(); ++it)
        offset += std::stol(it->str());
    return std::make_pair(m[1].str(), offset);
}

namespace {

// Whether an instruction only reads its memory operand number i (a load, a
// comparison, a push, an x87 load or arithmetic operand) rather than
// writing it.
bool only_reads(const std::string &mn, const std::vector<std::string> &ops, std::size_t i)
{
    if (ops.size() >= 2 && i + 1 < ops.size())
        return true; // a source operand
    for (const char *p : {"cmp", "test", "bt"})
        if (starts_with(mn, p) && !starts_with(mn, "bts") && !starts_with(mn, "btr") && !starts_with(mn, "btc"))
            return true;
    if (ops.size() == 1)
        for (const char *p : {"push", "fld", "fild", "fadd", "fsub", "fmul", "fdiv", "fiadd", "fisub", "fimul",
                              "fidiv", "fcom", "fucom", "ficom"})
            if (starts_with(mn, p))
                return true;
    return false;
}

std::string escaped(const std::string &bytes)
{
    std::string out;
    for (char ch : bytes) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (ch == '\n')
            out += "\\n";
        else if (u < 0x20 || u >= 0x7f)
            out += fmt::format("\\{:03o}", u);
        else
            out += ch;
    }
    return out;
}

} // namespace

std::optional<std::string> same_string_reason(const DataImage &image, const std::string &original,
                                              const std::string &mutated)
{
    auto operands_of = [](const std::string &insn) {
        std::size_t space = insn.find_first_of(" \t");
        return std::make_pair(insn.substr(0, space),
                              space == std::string::npos ? std::vector<std::string>{} : split_operands(insn.substr(space + 1)));
    };
    auto [mn1, ops1] = operands_of(original);
    auto [mn2, ops2] = operands_of(mutated);
    if (mn1 != mn2 || ops1.size() != ops2.size())
        return std::nullopt;
    std::optional<std::string> reason;
    for (std::size_t i = 0; i < ops1.size(); ++i) {
        if (ops1[i] == ops2[i])
            continue;
        auto a = symbol_and_offset(ops1[i]), b = symbol_and_offset(ops2[i]);
        if (reason || !a || !b || a->first != b->first)
            return std::nullopt;
        // An address (an immediate, or what lea computes) goes to code that
        // reads the string up to its NUL; a memory operand is read over the
        // width of the access.
        bool address = is_immediate(ops1[i]) || starts_with(mn1, "lea");
        if (!address && !only_reads(mn1, ops1, i))
            return std::nullopt;
        std::size_t width = address ? 0 : static_cast<std::size_t>(access_size(mn1));
        auto sa = string_at(image, a->first, a->second, width), sb = string_at(image, b->first, b->second, width);
        if (!sa || !sb || *sa != *sb)
            return std::nullopt;
        reason = address ? fmt::format("both addresses hold the same string \"{}\"", escaped(*sa))
                         : fmt::format("both places hold the same {} string bytes \"{}\", which is all the access "
                                       "reads",
                                       width, escaped(*sa));
    }
    return reason;
}

} // namespace zarn
