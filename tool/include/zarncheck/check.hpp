// Checking compiler configurations: each is built in a private copy of lib/,
// run on a pseudo-terminal, and its transcript held against the expected
// one; a matrix of them runs in parallel.
#pragma once

#include "zarncheck/deviations.hpp"
#include "zarncheck/result.hpp"
#include "zarncheck/transcript.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zarn {

struct Config {
    std::string name;                 // e.g. "gcc-O2", or the command line as given
    std::vector<std::string> command; // the compiler command, split into words
};

// The reference matrix: "name<TAB>command" rows, '#' comment lines and
// blank lines. Throws InputError for a missing file, a row without a tab,
// an empty or badly quoted command, or a name given twice.
std::vector<Config> load_matrix(const std::string &path);

struct CheckSettings {
    std::string source_dir;               // lib/: zarntest.c and its headers
    std::vector<std::string> build_flags; // partial-build switches
    std::vector<std::string> exec_wrapper; // the program runs as wrapper words + its path
    std::chrono::milliseconds run_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds build_timeout{std::chrono::minutes(2)};
    bool keep = false; // leave the working directories in place
};

struct CheckOutcome {
    ConfigResult result;
    // Set when the compiler or the wrapper could not be started at all (or
    // no working directory could be made): bad input, not a failed check.
    std::string fatal;
    std::string kept_dir; // with keep: where the build was left
    std::string note;     // e.g. why no pseudo-terminal could be had
};

// Progress of a matrix: called (from worker threads, one at a time) when a
// configuration starts a step: "building", "running", or "done".
using ProgressFn = std::function<void(const Config &config, const char *step)>;

// expected is the transcript restricted to the sections the build holds.
CheckOutcome check_config(const Config &config, const Expected &expected,
                          const std::vector<Deviation> &deviations, const CheckSettings &settings,
                          const ProgressFn &progress = {});

// Checks every configuration, at most jobs at a time; results in the order
// of configs.
std::vector<CheckOutcome> check_all(const std::vector<Config> &configs, const Expected &expected,
                                    const std::vector<Deviation> &deviations,
                                    const CheckSettings &settings, unsigned jobs,
                                    const ProgressFn &progress = {});

} // namespace zarn
