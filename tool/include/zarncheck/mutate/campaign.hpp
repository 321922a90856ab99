// Mutation analysis: how many miscompilations the program's transcript
// catches. The program is compiled to assembly once; every mutant is that
// listing with one instruction changed, assembled, linked, run and held
// against the expected transcript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zarn {

struct MutateOptions {
    std::vector<std::string> cc{"gcc", "-m32", "-O0"}; // the reference compiler, split into words
    std::string name;                    // of the configuration, for reports of a matrix
    std::string lib_dir;                 // holds zarntest.c and the headers beside it
    std::string expected_path, index_path;
    std::string equivalents_path;        // listed equivalent mutants; empty: none
    std::vector<std::string> only;       // sections to build; empty: all
    std::vector<std::string> operators;  // empty: all
    std::vector<std::string> mutant_ids; // run only these; empty: all (after sampling)
    unsigned jobs = 1;
    std::uint64_t seed = 1;
    std::optional<std::size_t> limit;    // sample this many mutants
    unsigned shard_index = 1, shard_count = 1;
    bool progress = false;               // a progress line on standard error
};

// The statuses of the mutation-testing report schema (Killed, Timeout,
// Survived, NoCoverage, CompileError, Ignored), with Killed told apart by
// how the run showed it, and the two kinds of mutant that are kept out of
// every figure because they are not a distinct program.
enum class MutantStatus {
    KilledOutput,  // the transcript differs
    KilledCrash,   // died on a signal or exited with a non-zero status
    Timeout,       // still running after the timeout
    Survived,      // same transcript, exit status 0
    NoCoverage,    // the changed instruction never runs in the unmutated program: not run
    CompileError,  // did not assemble or link
    Ignored,       // proven equivalent, with the reason
    SameCode,      // assembled to the original's machine code: trivially equivalent
    Duplicate,     // assembled to the machine code of an earlier mutant
};

const char *status_name(MutantStatus s); // "killed-output", "survived", "no-coverage", ...
std::optional<MutantStatus> status_from_name(const std::string &name);
bool is_killed(MutantStatus s); // killed or timed out: the program noticed

// Where a mutant's instruction comes from in zarntest.c; line 0 when the
// listing's line information does not say.
struct SourceLocation {
    std::size_t line = 0, column = 0;
    bool known() const { return line > 0; }
};

struct MutantResult {
    std::string id;        // function:index:operator:variant
    std::size_t ordinal = 0; // position among all candidates, so merged parts keep listing order
    std::string function;
    std::string section;   // owner of the function
    std::size_t line = 0;  // 1-based line of the assembly listing
    std::size_t index = 0; // instruction index within the function
    std::string op, variant;
    std::string original, mutated; // instruction texts; mutated is empty for a dropped one
    SourceLocation source;         // of the instruction, in zarntest.c
    MutantStatus status = MutantStatus::CompileError;
    std::string detected_in;  // the section whose output showed a kill
    std::string detail;       // signal, exit status, assembler message, reason of equivalence
    std::string code_digest;  // of the assembled machine code; empty for invalid mutants
    std::string duplicate_of; // id of the earlier mutant with the same code
    std::string ignored_by;   // for an Ignored one: "rule NAME" or "list PROOF"
};

// What a campaign's results rest on besides its compiler: the program, the
// list of equivalent mutants and the tool. Shards of one campaign made
// where these differ do not belong together.
struct Digests {
    std::string program;     // SHA-256 of zarntest.c
    std::string equivalents; // SHA-256 of the equivalent-mutant list, "none" without one
    std::string tool;        // zarncheck's version
    bool operator==(const Digests &o) const
    {
        return program == o.program && equivalents == o.equivalents && tool == o.tool;
    }
    bool operator!=(const Digests &o) const { return !(*this == o); }
};

struct Campaign {
    std::string name;                        // the configuration (--name); empty: called by cc_line
    std::string cc_line;                     // the compiler command as given
    Digests digests;
    std::vector<std::string> only;           // sections built (empty: all)
    std::vector<std::string> operators;      // operators used (empty: all)
    std::uint64_t seed = 1;
    std::optional<std::size_t> limit;
    unsigned shard_count = 1;
    std::vector<unsigned> shards;            // the shard indices this campaign holds
    std::vector<std::string> sections;       // run order of the built sections, then "(driver)"
    std::map<std::string, std::string> owners; // function -> section
    std::vector<std::string> ownership_notes;  // functions that several sections define
    std::string assembly;                    // the listing that was mutated
    std::string source;                      // zarntest.c, which the mutants' source locations point into
    bool coverage_measured = false;          // false: every instruction counts as run (the coverage build failed)
    std::string assembly_digest;
    std::string code_digest;                 // of the unmutated machine code
    std::size_t candidates = 0;              // mutants before sampling and sharding
    // The unmutated program: seconds to assemble, link and run it.
    double base_assemble = 0, base_link = 0, base_run = 0;
    long timeout_ms = 0;
    unsigned jobs = 1;
    double wall_seconds = 0;                 // the mutants' part of the campaign
    double busy_seconds = 0;                 // summed over the workers
    std::vector<MutantResult> mutants;       // in listing order
    std::vector<std::string> warnings;
};

// Thrown when the unmutated program does not build or does not print the
// expected transcript: there is nothing to measure against.
struct ReferenceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs a campaign. Throws InputError for bad options or input files and
// ReferenceError when the unmutated program is not sound.
Campaign run_campaign(const MutateOptions &options);

// The configuration's name as reports and merges call it: its --name, else
// its compiler command.
inline const std::string &configuration_name(const Campaign &c) { return c.name.empty() ? c.cc_line : c.name; }

// ---- Pieces that the campaign is made of, open for tests ----------------

// The listing with a fill of the stack below main's frame before each call
// of a section: the bytes that a section finds in its frame before it
// writes them are then the same in every run, whatever the sections before
// it left there, so a mutant that reads a slot it never wrote gets the same
// verdict every time (and the pattern, no valid address and no small
// number, makes most such reads show). The fill is inline assembly, which
// no operator mutates.
constexpr unsigned stack_fill_bytes = 16384;
constexpr std::uint32_t stack_fill_pattern = 0x5a5a5a5a;
// The stack protector's canary in every mutant's run: not the fill pattern,
// so that a stale fill word stored over a canary still fails its check, and
// with a zero low byte, as the C library makes it, so that a string copy
// stops at it. Each half, loaded as an x87 control word in place of the
// right one, rounds to nearest and leaves the inexact exception unmasked,
// so that a conversion under it shows.
constexpr std::uint32_t stack_canary_word = 0x10411000;
std::string with_stack_fill(const std::string &assembly, const std::vector<std::string> &sections);

struct ProcessResult;
struct Expected;

// How a run of a mutant ended: its status and the section that showed it.
struct RunVerdict {
    MutantStatus status;
    std::string detected_in, detail;
};
RunVerdict classify_run(const ProcessResult &run, const Expected &expected, const std::string &expected_text);

// A stable 64-bit hash of a text, for sampling and sharding.
std::uint64_t stable_hash(const std::string &text, std::uint64_t seed);

// Whether a mutant belongs to shard k of n (1-based): decided by its
// identity alone, so every machine agrees without talking to the others.
bool in_shard(const std::string &id, unsigned k, unsigned n);

// The indices of the limit identities whose hash under the seed is smallest,
// in their original order: the same sample on every machine, and a mutant
// stays in it when others are added or removed unless it is pushed out.
std::vector<std::size_t> sample_indices(const std::vector<std::string> &ids, std::uint64_t seed, std::size_t limit);

// More shards than this split no campaign (it has some thousands of
// mutants); a merge lists every missing one.
constexpr unsigned max_shards = 10000;

// "K/N" -> {K, N}; throws InputError unless 1 <= K <= N <= max_shards.
std::pair<unsigned, unsigned> parse_shard(const std::string &text);

// Marks as Duplicate every mutant whose code equals that of an earlier one
// (in listing order) and as SameCode one whose code equals the original's.
void resolve_duplicates(std::vector<MutantResult> &mutants, const std::string &original_digest);

// Which section owns each function: the sections' own partial builds say
// which functions each defines; a function that several define goes to the
// first in run order (and gets a note); one that the build without any
// section defines belongs to the driver.
struct Ownership {
    std::map<std::string, std::string> owners;
    std::vector<std::string> notes;
};
Ownership assign_owners(const std::vector<std::string> &run_order,
                        const std::map<std::string, std::vector<std::string>> &functions_by_section,
                        const std::vector<std::string> &driver_functions);

// The owner of a function of the full build, also for the clones that an
// optimiser makes ("name.constprop.0" belongs where "name" does).
std::string owner_of(const std::map<std::string, std::string> &owners, const std::string &function);

inline const char *driver_section = "(driver)";
inline const char *unowned_section = "(unowned)";

// One entry of the list of equivalent mutants: a tab-separated file with the
// columns compiler command ("*" for any), identity, original instruction,
// mutated instruction ("(dropped)" for a dropped one), the kind of proof
// (one of equivalence_proofs()) and the reason in words.
struct EquivalentEntry {
    std::string cc, id, original, mutated, proof, reason;
};

// The kinds of proof that make a mutant equivalent from the code alone.
struct EquivalenceProof {
    const char *name, *meaning;
};
const std::vector<EquivalenceProof> &equivalence_proofs();
std::vector<EquivalentEntry> load_equivalents(const std::string &path);

// The compiler command without its warning options (-W..., -w; not -Wa,
// -Wl, or -Wp,, which pass options on), which change no code.
std::string without_warning_options(const std::string &command);

// Turns the survivors that the list names into Ignored, and warns about
// entries that no longer match their mutant's instructions or whose mutant
// was killed.
void apply_equivalents(Campaign &campaign, const std::vector<EquivalentEntry> &entries);

} // namespace zarn
