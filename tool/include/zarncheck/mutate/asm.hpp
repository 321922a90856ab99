// Reading a compiler's AT&T assembly listing and making mutants of it: each
// mutant changes one instruction the way a faulty code generator would.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarn {

// One instruction of a function, as it stands in the listing.
struct AsmInstruction {
    std::size_t line = 0;           // 0-based line of the listing
    std::string function;           // the function that holds it
    std::size_t index = 0;          // 0-based position among that function's instructions
    std::string mnemonic;           // e.g. "movl"
    std::vector<std::string> operands; // as written, trimmed, in AT&T order (source first)
    std::string text;               // the whole line without its leading indentation
    bool frame_pointer = false;     // the function addresses its frame through %ebp
    std::string previous;           // the function's instruction before this one ("" for the first)
    std::string next;               // and after it ("" for the last)
    bool source_is_flag = false;    // its first operand is a byte register that holds a setcc result (0 or 1)
    bool after_inline_asm = false;  // an inline assembly block stands between it and the previous instruction
    // Facts of the code after the instruction, on every path it can take
    // (jumps followed, returns followed to every call site):
    bool flags_read_for_equality_only = false; // the flags it sets are read only by equality tests (ZF)
    bool flags_unread = false;                 // the flags it sets are not read at all
    bool stack_pointer_unread = false;         // %esp is not read before the frame pointer restores it
    // For a plain store to a slot of its frame (movl %eax, -8(%ebp)): no code
    // reads a byte of that slot before it is written again, nor of the slot
    // one element above or below.
    bool store_slot_unread = false;
    bool slot_above_unread = false;
    bool slot_below_unread = false;
};

struct AsmListing {
    std::vector<std::string> lines;
    std::vector<AsmInstruction> instructions; // in listing order
    std::vector<std::string> functions;       // defined functions, in listing order
};

// Splits the listing into lines and finds the instructions of every function
// (a label declared "@function"). Directives, labels and inline assembly
// (between #APP and #NO_APP: the program's own text, not generated code) are
// not instructions; functions in comdat groups (the PIC thunks, of which the
// linker keeps any one copy) are left out.
AsmListing parse_listing(const std::string &text);

// The names of the functions that a listing defines.
std::vector<std::string> defined_functions(const std::string &text);

// A line of a listing without its trailing comment (clang writes one after
// many labels and instructions): a '#' outside a quoted string starts it.
std::string without_comment(const std::string &line);

// One change of one instruction.
struct Mutation {
    std::string op;          // operator name, e.g. "cond-negate"
    std::string variant;     // tells apart the changes one operator makes to one instruction
    std::string replacement; // the new instruction text; empty when the instruction is dropped
    // A mutant that a rule proves equivalent from the code around it: the
    // rule's name and why. It is counted as Ignored and not run.
    std::string rule, rule_reason;

    Mutation(std::string op_, std::string variant_, std::string replacement_)
        : op(std::move(op_)), variant(std::move(variant_)), replacement(std::move(replacement_))
    {
    }
};

struct MutationOperator {
    const char *name;
    const char *rule;   // one line, for --help and the report
    bool apart = false; // its figures stand apart from the mutation score

    MutationOperator(const char *name_, const char *rule_, bool apart_ = false)
        : name(name_), rule(rule_), apart(apart_)
    {
    }
};

// Every operator, in the order the report lists them.
const std::vector<MutationOperator> &mutation_operators();

// Whether the operator's mutants are counted apart from the score.
bool counts_apart(const std::string &op);

// The changes that the chosen operators (all when the list is empty) make to
// one instruction, in operator order.
std::vector<Mutation> mutations_of(const AsmInstruction &insn, const std::vector<std::string> &ops);

// "function:index:operator:variant", stable while the function's code does
// not change.
std::string mutant_id(const AsmInstruction &insn, const Mutation &m);

// The listing with one line replaced (or dropped when replacement is empty).
std::string apply_mutation(const AsmListing &listing, std::size_t line, const std::string &replacement);

} // namespace zarn
