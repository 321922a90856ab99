// Aligning an actual transcript against the expected one (a real diff, so a
// missing or extra line does not shift every later section) and attributing
// each differing line to its section.
#pragma once

#include "zarncheck/check/result.hpp"
#include "zarncheck/check/transcript.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zarn {

struct Comparison {
    bool match = false;
    std::vector<SectionDiff> diffs; // one per differing section, in run order
    // For a run that stopped early (crash, timeout, output cut): the section
    // of the first expected line that never came; empty when all came.
    std::optional<std::string> stop_section;
    // That line itself: its number within its section (1-based) and its text.
    std::size_t stop_line_in_section = 0;
    std::size_t stop_line = 0; // its number in the whole expected transcript (1-based)
    std::string stop_expected_line;
    // When that line is the first of its section: the section before it,
    // whose last line came (the run may have stopped in either).
    std::string stop_after_section;
    // A run that finished but printed nothing after a line before the last
    // section: it is taken as stopped there (see stop_section).
    bool ended_early = false;
    // compare_output only: the text after the last newline of a run that did
    // not finish (a line it was printing when it stopped). It is not compared:
    // that line counts as one that never came.
    std::optional<std::string> partial_line;
};

// complete is false when the run did not finish normally; the expected lines
// after the last one that came are then not reported as differences but
// give stop_section instead. Every element of actual is taken as a whole line.
Comparison compare_transcripts(const Expected &expected, const std::vector<std::string> &actual,
                               bool complete);

// The same for the raw standard output of a run, which also tells whether the
// last line ended with its newline: a complete run that leaves it out (or
// adds one the expected transcript lacks) differs on that line, and in a run
// that stopped early the unfinished last line goes to partial_line.
Comparison compare_output(const Expected &expected, const std::string &output, bool complete);

} // namespace zarn
