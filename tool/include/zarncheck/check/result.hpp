// What checking one compiler configuration found: one outcome for every
// section of the program, the builds that were tried and the runs of what
// built. Every report format is rendered from a list of these.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zarn {

// One differing region of the transcript, attributed to one section.
struct SectionDiff {
    std::string section;
    // Unified-diff body lines, each starting with ' ' (context), '-' (expected),
    // '+' (actual), '@' (a hunk header "@@ -12,2 +12,3 @@ line 3 of beta" whose
    // '-' numbers count lines of the whole expected transcript, whatever the
    // build holds, and whose '+' numbers count lines of this run's output) or
    // '\\' (a note: "\\ No newline at end of output", lines left out).
    std::vector<std::string> lines;
    // True when every differing line of this section is covered by an
    // expected deviation of the compiler.
    bool expected_deviation = false;
    std::vector<std::string> deviation_reasons;
};

// The first lines of a long text (compiler diagnostics, a program's
// standard error), each shortened, and how many lines were not kept.
struct Excerpt {
    std::vector<std::string> lines;
    std::size_t left_out = 0;
    bool empty() const { return lines.empty() && left_out == 0; }
};

enum class SectionStatus {
    Match,             // its lines equal the expected ones
    Differs,           // some of its lines differ
    ExpectedDeviation, // differs only by listed deviations of this compiler
    NotBuilt,          // the compiler rejects its code
    LeftOut,           // the user left it out (--skip, --only, a matrix row)
    Crashed,           // the program crashed (or exited) while in it
    TimedOut,          // the program was killed after the timeout while in it
    NotReached,        // built, but the run stopped before it
    OutputCut,         // the run was stopped in it for printing too much
};

// "match", "differs", "expected deviation", "does not build", "left out",
// "crashed", "timed out", "not reached", "output cut".
const char *status_name(SectionStatus s);

// Where a run that stopped early stopped: the first expected line that
// never came.
struct StopPoint {
    std::size_t line = 0;            // its number in the whole expected transcript (1-based)
    std::size_t line_in_section = 0; // and within its section (1-based)
    std::string expected;            // what it should have read
    // When it is the first line of its section: the section before, whose
    // last line came, so that the stop lies between the two.
    std::string after_section;
};

// Advice for a section that does not build on a known construct
// (expected/hints.json): what the construct is and what builds it.
struct HintNote {
    std::string name;   // e.g. "implicit-int"
    std::string advice;
    std::string flag;   // the compiler flag that builds it; empty when none does
};

// A line of zarntest.c as it stands: its number in the file and its text.
struct SourceLine {
    std::size_t line = 0;
    std::string text;
};

struct SectionResult {
    std::string section;
    SectionStatus status = SectionStatus::Match;
    std::size_t first_line = 0, line_count = 0; // where it stands in the whole expected transcript (1-based)
    SectionDiff diff;              // Differs, ExpectedDeviation; and what a stopped section printed wrong
    Excerpt diagnostics;           // NotBuilt: the compiler's first diagnostic lines about it
    std::vector<HintNote> hints;   // NotBuilt: advice that its diagnostics call for
    std::optional<SourceLine> diagnostic_source; // NotBuilt: the line its first diagnostic names
    std::optional<StopPoint> stop; // Crashed, TimedOut, OutputCut
    int signal = 0;                // Crashed by a signal
    std::optional<int> exit_code;  // Crashed by exiting with a non-zero status
    // A mixed build's section whose outcome is the one its configuration's
    // whole build has (the same lines, the same stop): a fault of the
    // compiler that the halves only repeat, not one of the calls between them.
    bool same_as_whole = false;
};

// One build of the program, with the partial-build switches it was given.
struct BuildAttempt {
    std::vector<std::string> sections; // what it held
    std::vector<std::string> flags;    // the switches that chose them
    bool split = false;                // a part of a failed build, built to learn which sections build
    bool ok = false;
    std::string failure;               // when not ok: "exit status 1", "timed out after 120 s", ...
    Excerpt diagnostics;               // when not ok: from its first error line on
    std::vector<std::string> blamed;   // the sections its diagnostics were traced to
    double seconds = 0;
    int signal = 0;                    // the signal that killed the compiler, if one did
};

// How a run of a built program ended.
enum class RunEnd {
    Exited,    // on its own, with exit_code
    Signaled,  // killed by signal
    TimedOut,  // killed after the timeout
    OutputCut, // killed by the tool for printing more than output_limit bytes
    NotStarted // the executable could not be started (spawn_error)
};

struct RunInfo {
    std::vector<std::string> sections; // the sections its build holds
    RunEnd end = RunEnd::Exited;
    int exit_code = 0;
    int signal = 0;
    std::size_t output_limit = 0;
    std::string spawn_error;
    std::optional<std::string> partial_line; // a last line cut short, without its newline
    bool used_pty = true;
    Excerpt stderr_excerpt;
    double seconds = 0;
    // It exited with status 0 but stopped printing before a section that it
    // holds (its transcript says where).
    bool ended_early = false;
    // Set for a later run: the section that an earlier run stopped in, whose
    // sections after it this run holds (built again without it and the
    // sections before it, so that they get an outcome of their own).
    std::string after_stop_in;
    bool finished() const { return end == RunEnd::Exited && exit_code == 0 && !ended_early; }
};

enum class Verdict {
    Match,             // every section that was asked for matches
    ExpectedDeviation, // ... or differs only by listed deviations of this compiler
    Differs,           // some sections differ
    PartlyBuilt,       // what built matches, but some sections do not build (or not together)
    BuildFailed,       // no section builds
    Crashed,           // the program died on a signal or exited non-zero
    TimedOut,          // killed after the timeout
    OutputCut,         // stopped for printing too much
    SwitchesIgnored,   // what was asked for matches, but the compiler ignores the partial-build switches
};

// What a mixed build (--abi-with) was: the compiler under test built one
// half of the program, the reference the other, and the reference linked them.
struct MixedOf {
    std::string config;                 // the configuration it belongs to
    std::string tested_half;            // "callees" or "callers": the half its compiler built
    std::vector<std::string> reference; // the reference's command
    std::string reference_id;           // its compiler_id (deviations of both apply)
};

// How a configuration was run, for the reports: a crash under a wrapper
// (qemu-i386) is not the compiler's.
constexpr double default_run_timeout_seconds = 10; // --timeout's default

struct RunSetup {
    std::vector<std::string> exec_wrapper; // the program ran under it; empty: directly
    std::optional<double> timeout_seconds = default_run_timeout_seconds; // the run's time limit; none: no limit
    std::vector<std::string> only, skip;   // the sections chosen, by the run and by the configuration's own row
};

struct ConfigResult {
    std::string name;                 // configuration name, e.g. "gcc-O2"
    std::vector<std::string> command; // the compiler command, split into words
    // The compiler's family and version, "gcc 12.2.0" or "clang 14.0.6", only
    // when both its predefined macros and its --version say so; empty
    // otherwise. Deviations apply to this only.
    std::string compiler_id;
    // What reports show: compiler_id, else the first line of --version
    // (made printable and short), else empty (unknown).
    std::string compiler_version_line;
    Verdict verdict = Verdict::Match;

    std::vector<SectionResult> sections; // every section of the program, in run order
    std::vector<BuildAttempt> builds;    // in the order they were tried
    std::vector<RunInfo> runs;           // of what built; empty when nothing did
    std::vector<std::string> stale_deviations; // listed deviations that did not occur
    // Every section that was asked for builds in some part of the program,
    // but the parts do not build together (they ran one by one).
    bool built_apart = false;
    // Set when a build with partial-build switches showed that the compiler
    // ignores -D options (and a probe proved it): how it showed. Its builds
    // then hold every section, whatever they were asked to leave out.
    std::string switches_ignored;

    double build_seconds = 0, run_seconds = 0;
    RunSetup setup;

    // Set for the result of a mixed build, which follows its configuration's
    // own result in a list of results.
    std::optional<MixedOf> mixed;

    const SectionResult *find(const std::string &section) const;
    SectionResult *find(const std::string &section);
    std::size_t count(SectionStatus s) const;
    // The sections that were asked for (all but the left-out ones).
    std::size_t wanted() const { return sections.size() - count(SectionStatus::LeftOut); }
};

const char *verdict_name(Verdict v); // "match", "expected deviation", "differs", ...

// The verdict that the sections and runs of r add up to (the worst thing
// that happened): a crash, timeout or cut of a run, then differing
// sections, then sections that do not build.
Verdict overall_verdict(const ConfigResult &r);

} // namespace zarn
