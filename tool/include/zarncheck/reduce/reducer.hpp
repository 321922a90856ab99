// zarncheck reduce: from a section that a compiler gets wrong to a small
// standalone C file that shows the same fault, reduced with C-Vise.
#pragma once

#include "zarncheck/reduce/fault.hpp"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace zarn {

// No reproducer can be made: the compiler shows no fault, or not in the
// section alone, or not soundly. Exit status 1.
struct ReduceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ReduceOptions {
    std::vector<std::string> cut;                      // the compiler under test
    std::vector<std::string> reference{"gcc", "-m32"}; // the reference compiler
    // --abi-with: the reference of the mixed builds; the fault to reduce is
    // then one that a mixed build shows and the whole build does not.
    std::vector<std::string> abi_with;
    std::string section;                               // empty: the first faulty one
    std::string output;                                // empty: reduced-<section>.c
    unsigned jobs = 1;
    std::chrono::seconds time_limit{600};
    // The most a build by the compiler under test may take, in the check of
    // the whole program and for the section alone and each candidate; either
    // is also held to time_limit.
    std::chrono::milliseconds whole_build_timeout{std::chrono::minutes(2)};
    std::chrono::milliseconds build_timeout{std::chrono::seconds(60)};
    std::string pass_group = "all"; // C-Vise's pass group: "all", "delta" or a pass group file
    std::string source_dir, expected_dir;
    std::string self; // the zarncheck executable, which C-Vise's test script runs
};

// Sections whose subject is the preprocessor: reduced unpreprocessed.
bool reduced_unpreprocessed(const std::string &section);

// The start of a reduction: the section alone, as one file that compiles
// without the program's headers. Preprocessed by the reference compiler
// (the partial build -DZT_ONLY_<section> -E -P), or else the program's text
// with its two headers put in place and the section chosen by a #define.
std::string section_alone(const ReduceOptions &options, const std::string &section, bool preprocessed);

// The start of a mixed build's reduction: the section alone, preprocessed as
// above, with the groups of each half kept as "#ifndef ZT_ABI_CALLERS" (the
// callees') and "#ifndef ZT_ABI_CALLEES" (the callers') and the callers'
// declarations of the callees outside both, so that one file builds either
// half with the program's half switch, and whole without one.
std::string section_in_halves(const ReduceOptions &options, const std::string &section);

// The reproducer: a comment with the two commands (building file_name) and
// the two outputs, then the source. Where the source uses __LINE__, a #line
// directive after the comment keeps its line numbers those of the reduction.
std::string reproducer_text(const std::string &source, const std::string &section, const std::string &file_name,
                            const CandidateTest &test, const Fault &fault, const std::string &reference_output,
                            const std::string &cut_output);

// Runs the whole reduction; the result is the process's exit status: 0 the
// reproducer is written (also when stopped by the time limit), 1 when it
// could not be checked once more or lost the fault. Throws ReduceError,
// InputError (bad input) and std::runtime_error (the reduction could not run).
int run_reduce(const ReduceOptions &options);

// C-Vise's interestingness test: examines ./zarntest.c with the parameters
// in parameters_path; 0 when it shows the fault soundly, else 1.
int run_reduce_test(const std::string &parameters_path);

} // namespace zarn
