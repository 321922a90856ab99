// The fault that a reduction keeps, and the test of one candidate file: the
// compiler under test still shows the fault where the reference compiler
// builds and runs the file cleanly, so that a reduction cannot slide into a
// program whose behaviour C leaves undefined.
#pragma once

#include "zarncheck/check/mixed.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarn {

enum class FaultKind {
    WrongLine,  // prints a line other than the reference's
    BuildFails, // does not build: the first diagnostic
    Signal,     // the program is killed by a signal
    ExitStatus, // the program exits with a status other than 0
    Hang,       // the program does not finish in time
};

struct Fault {
    FaultKind kind = FaultKind::WrongLine;
    // WrongLine: at one line of output, the reference prints expected_line
    // and the compiler under test actual_line; nullopt for no line at all
    // (the output ended before it).
    std::optional<std::string> expected_line, actual_line;
    std::string diagnostic; // BuildFails: the first diagnostic, see first_diagnostic
    int signal = 0;         // Signal; BuildFails: the compiler was killed by it
    int exit_status = 0;    // ExitStatus
    bool compiler_hangs = false; // BuildFails: the compiler did not finish in time
};

bool operator==(const Fault &a, const Fault &b);

// What the compiler under test does: "prints 'x=2' where the reference
// prints 'x=1'", "makes a program that is killed by signal 11
// (Segmentation fault)", ...
std::string describe(const Fault &fault);

// The first line of a compiler's output that reports an error ("error" or
// "fatal", any case), else its first non-blank line; runs of digits become
// '#' and the source file's name FILE, so that the same diagnostic at
// another place of another file compares equal.
std::string first_diagnostic(const std::string &output, const std::string &source);

// How every candidate is judged.
struct CandidateTest {
    std::vector<std::string> cut;                        // the compiler under test
    std::vector<std::string> reference{"gcc", "-m32"};   // the reference compiler
    // Warnings that must not appear in the reference build (each as -Werror=...).
    std::vector<std::string> error_flags;
    std::chrono::milliseconds build_timeout{std::chrono::seconds(60)};
    std::chrono::milliseconds run_timeout{std::chrono::seconds(2)};
    std::chrono::milliseconds memcheck_timeout{std::chrono::seconds(60)};
    // Where the executables that memcheck found clean are noted (by their
    // SHA-256); empty: nowhere.
    std::string memcheck_memo_dir;
    // Words a candidate must still hold: for a build failure, the construct
    // at the line its diagnostic names (a generic "syntax error" alone would
    // let the reduction drift to another construct).
    std::vector<std::string> kept_words;
    // The ISO C diagnostics (-Wpedantic, places masked) that the start file
    // itself gets, for the GNU extensions it uses; a candidate may get no
    // other, so that it does not drift to something that is not C.
    std::vector<std::string> pedantic_allowed;
    // The soundness warnings of -Wall -Wextra (places masked) that the start
    // file's sound reference build gets; a candidate may get no other (a read
    // of an uninitialized variable, a main of another type).
    std::vector<std::string> soundness_allowed;
    // The start file's declarations of C library functions, as
    // library_declarations gives them: a candidate may drop one but not
    // change it (a printf without its const).
    std::vector<std::string> library_declarations;
    // A fault of a mixed build: the compiler under test builds this half
    // (-c with its switch), partner the other half and links them. The file
    // then keeps the groups of each half as "#ifndef ZT_ABI_CALLERS" (the
    // callees') and "#ifndef ZT_ABI_CALLEES" (the callers'), and no other
    // directive, so that the whole build sees every declaration that either
    // half sees and the reference's check of it covers both. Unset: a fault
    // of the whole file.
    std::optional<Half> mixed_half;
    std::vector<std::string> partner;
};

// The directive that opens the group of a half in a file reduced in halves.
const char *half_group(Half half); // "#ifndef ZT_ABI_CALLERS" for the callees

// The declarations of printf, puts, putchar, malloc and free in a source,
// with their white space made plain: "int printf(const char *, ...);".
std::vector<std::string> library_declarations(const std::string &source);

// The word of the source line that a build failure's diagnostic names: a
// GNU keyword ("__label__") when the line has one, else its first word
// that is not a basic type or return; nullopt when no line is named.
std::optional<std::string> failing_construct(const std::string &diagnostics, const std::string &source);

// The -Wpedantic diagnostics that the reference gives the source, with
// their places masked.
std::vector<std::string> pedantic_messages(const CandidateTest &test, const std::string &dir,
                                           const std::string &source);

// The soundness warnings of a build's output: its diagnostics that
// -Wall -Wextra give for undefined behaviour (-Wuninitialized, -Wmain,
// -Wsequence-point, ...), one message each, places masked.
std::vector<std::string> soundness_warnings_in(const std::string &output, const std::string &source);

// The soundness warnings that the sound reference build of source (in dir)
// gets; empty when it does not build.
std::vector<std::string> soundness_warnings(const CandidateTest &test, const std::string &dir,
                                            const std::string &source);

// The sanitizer switches of the sound reference build.
std::vector<std::string> sanitizer_flags();

// The soundness -Werror switches the issue asks for, before any is dropped.
std::vector<std::string> default_error_flags();

struct Examination {
    bool interesting = false;
    std::string why_not; // when not interesting, in a few words
    bool no_fault = false; // not interesting because both compilers print the same
    Fault fault;         // what the compiler under test did (when interesting)
    std::string reference_output; // standard output of the reference run
    std::string cut_output;       // standard output of its run, or the diagnostics of its build
};

// Builds and runs source (a file name in dir, which the builds write into)
// with both compilers (with mixed_half: in halves, as the mixed build, and
// whole by each compiler and in the partner's own halves, which must all
// print what the reference prints). With wanted, interesting means: the compiler under
// test shows exactly that fault and the reference build is sound. Without,
// the fault is found: the first one the compiler under test shows, leaving
// out a differing line whose (expected, actual) pair is in ignored (the
// compiler's known deviations).
Examination examine(const CandidateTest &test, const std::string &dir, const std::string &source,
                    const std::optional<Fault> &wanted,
                    const std::vector<std::pair<std::string, std::string>> &ignored = {});

// The parameters of the interestingness test, as C-Vise's test script hands
// them over: a JSON file, so that no compiler word ever passes through a shell.
struct TestParameters {
    CandidateTest test;
    Fault fault;
    std::string best_file; // where the smallest interesting candidate so far is kept
};
void save_parameters(const TestParameters &parameters, const std::string &path);
TestParameters load_parameters(const std::string &path); // throws InputError

// The smallest interesting candidate so far, with the two outputs.
struct BestCandidate {
    std::string source;
    std::string reference_output, cut_output;
};
// Replaces the kept candidate when this one is smaller (safe between the
// parallel tests of C-Vise: under a lock, written whole and renamed).
void offer_best(const std::string &best_file, const BestCandidate &candidate);
std::optional<BestCandidate> load_best(const std::string &best_file);

} // namespace zarn
