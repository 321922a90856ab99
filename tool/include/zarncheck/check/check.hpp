// Checking compiler configurations: each is built in a private copy of lib/,
// run on a pseudo-terminal, and its transcript held against the expected
// one; a matrix of them runs in parallel. A build that fails is taken apart
// by section, so that one check gives an outcome for every section.
#pragma once

#include "zarncheck/check/compare.hpp"
#include "zarncheck/check/deviations.hpp"
#include "zarncheck/check/hints.hpp"
#include "zarncheck/check/matrix_file.hpp"
#include "zarncheck/check/mixed.hpp"
#include "zarncheck/check/result.hpp"
#include "zarncheck/check/slots.hpp"
#include "zarncheck/check/transcript.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zarn {


struct CheckSettings {
    std::string source_dir;                // lib/: zarntest.c and its headers
    std::vector<std::string> sections;     // the sections asked for (--only, --skip), in run order
    std::vector<std::string> exec_wrapper; // the program runs as wrapper words + its path
    std::chrono::milliseconds run_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds build_timeout{std::chrono::minutes(2)};
    bool keep = false;          // leave the working directories in place
    bool split_builds = true;   // take a failed build apart by section
    unsigned jobs = 1;          // child processes at once
    std::vector<Hint> hints;    // advice for sections that do not build
    // --abi-with: the reference whose halves every configuration is also
    // mixed with (both directions); none without it.
    std::shared_ptr<ReferenceHalves> mixed_with;
};

// A build directory that --keep leaves behind, with the sections built there.
struct KeptBuild {
    std::string dir;
    std::vector<std::string> sections;
    std::vector<std::string> flags; // the partial-build switches it was built with
};

struct CheckOutcome {
    ConfigResult result;
    // Set when the compiler or the wrapper could not be started at all (or
    // no working directory could be made): bad input, not a failed check.
    std::string fatal;
    std::string kept_dir; // with keep: where the build was left
    std::vector<std::string> kept_flags; // and the switches of the last build made there
    std::vector<KeptBuild> kept_parts; // with keep: the builds of parts of the program
    std::string note;     // e.g. why no pseudo-terminal could be had
    // With mixed_with: the results of its two mixed builds, the one whose
    // callees its compiler built first.
    std::vector<ConfigResult> mixed;
};

// A result that holds every section of expected: NotReached for those
// asked for (until a run says otherwise), LeftOut for the others.
ConfigResult blank_result(const Config &config, const Expected &expected,
                          const std::vector<std::string> &asked);

// Sets the outcomes of the sections of run.sections from the comparison of
// the run's output with their expected lines, and adds the run.
void record_run(ConfigResult &result, RunInfo run, Comparison comparison);

// Progress of a matrix: called (from worker threads, one at a time) when a
// configuration starts a step: "building", "building parts apart",
// "running", or "done".
using ProgressFn = std::function<void(const Config &config, const char *step)>;

// expected is the whole transcript; the result has an outcome for each of
// its sections.
CheckOutcome check_config(const Config &config, const Expected &expected,
                          const std::vector<Deviation> &deviations, const CheckSettings &settings,
                          const ProgressFn &progress = {}, ProcessSlots *slots = nullptr);

// Checks every configuration, at most settings.jobs child processes at a
// time; results in the order of configs.
std::vector<CheckOutcome> check_all(const std::vector<Config> &configs, const Expected &expected,
                                    const std::vector<Deviation> &deviations,
                                    const CheckSettings &settings, const ProgressFn &progress = {});

} // namespace zarn
