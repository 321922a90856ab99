// Reading a compiler's AT&T assembly listing and making mutants of it: each
// mutant changes one instruction the way a faulty code generator would.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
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
};

struct MutationOperator {
    const char *name;
    const char *rule; // one line, for --help and the report
};

// Every operator, in the order the report lists them.
const std::vector<MutationOperator> &mutation_operators();

// The changes that the chosen operators (all when the list is empty) make to
// one instruction, in operator order.
std::vector<Mutation> mutations_of(const AsmInstruction &insn, const std::vector<std::string> &ops);

// "function:index:operator:variant", stable while the function's code does
// not change.
std::string mutant_id(const AsmInstruction &insn, const Mutation &m);

// The bytes that the listing's data directives lay out, section by section,
// so that one can tell what an address points to.
struct DataImage {
    struct Place {
        std::string section;
        std::size_t offset = 0;
    };
    std::map<std::string, Place> labels;
    std::map<std::string, std::string> bytes;       // section -> its bytes
    std::map<std::string, std::vector<bool>> known;       // false where a symbol's value goes
    std::map<std::string, std::vector<bool>> string_data; // true where a string directive lays the byte
    std::set<std::string> mergeable;                      // the linker may move strings in these
    std::set<std::string> writable;                       // the program may change what these hold
};
DataImage data_image(const AsmListing &listing);

// The bytes of string data at label + offset: `width` of them, or with width
// 0 the string up to its NUL; only when string directives lay out each of
// them in a section that the program cannot write and the linker cannot
// rearrange.
std::optional<std::string> string_at(const DataImage &image, const std::string &label, long offset,
                                     std::size_t width = 0);

// "sym", "$sym+4", ".LC3@GOTOFF-4(%ebx)" -> {"sym", 4}: a symbol and a
// constant offset; nullopt for anything else.
std::optional<std::pair<std::string, long>> symbol_and_offset(const std::string &operand);

// When the mutated instruction differs from the original only in one
// operand, a symbol plus a constant, and what the instruction takes from
// there is the same at both places, the reason why the mutant is
// equivalent; else nullopt. An address must point at the same string up to
// its NUL; a memory read must find the same bytes over its width; both only
// in string data that nothing can change.

std::optional<std::string> same_string_reason(const DataImage &image, const std::string &original,
                                              const std::string &mutated);

// The listing with one line replaced (or dropped when replacement is empty).
std::string apply_mutation(const AsmListing &listing, std::size_t line, const std::string &replacement);

} // namespace zarn
