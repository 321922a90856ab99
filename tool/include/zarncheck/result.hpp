// What checking one compiler configuration found; every report format is
// rendered from a list of these.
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
    // '+' (actual), '@' (a hunk header "@@ -12,2 +12,3 @@" with transcript line
    // numbers) or '\\' (a note: "\\ No newline at end of output", lines left out).
    std::vector<std::string> lines;
    // True when every differing line of this section is covered by an
    // expected deviation of the compiler.
    bool expected_deviation = false;
    std::vector<std::string> deviation_reasons;
};

enum class Verdict {
    Match,             // transcript equals the expected one
    ExpectedDeviation, // differs only by listed deviations of this compiler
    Differs,           // some sections differ
    BuildFailed,       // the compiler returned non-zero or made no executable
    Crashed,           // the program died on a signal or exited non-zero
    TimedOut,          // killed after the timeout
};

struct ConfigResult {
    std::string name;                  // configuration name, e.g. "gcc-O2"
    std::vector<std::string> command;  // the compiler command, split into words
    std::string compiler_id;           // e.g. "gcc 12.2.0", "clang 14.0.6"; empty if unknown
    Verdict verdict = Verdict::Match;

    std::vector<std::string> sections;   // sections this build holds, in run order
    std::vector<SectionDiff> diffs;      // per differing section, in run order
    std::vector<std::string> stale_deviations; // listed deviations that did not occur

    // Build failure.
    int build_status = 0;
    std::string build_diagnostics_tail;

    // Run failure.
    int exit_code = 0;
    int signal = 0;                           // for Crashed by a signal
    std::optional<std::string> stop_section;  // section of the first line that never came
    std::size_t stop_line_in_section = 0;     // that line's number within its section (1-based)
    std::string stop_expected_line;           // and what it should have read
    bool output_truncated = false;
    std::size_t output_limit = 0;             // the cap it went beyond, in bytes (0: unknown)
    std::optional<std::string> partial_line;  // a last line cut short, without its newline
    bool used_pty = true;
    std::string stderr_tail;

    double build_seconds = 0, run_seconds = 0;
};

const char *verdict_name(Verdict v); // "match", "expected deviation", "differs", ...

} // namespace zarn
