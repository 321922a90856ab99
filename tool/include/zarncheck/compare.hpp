// Aligning an actual transcript against the expected one (a real diff, so a
// missing or extra line does not shift every later section) and attributing
// each differing line to its section.
#pragma once

#include "zarncheck/result.hpp"
#include "zarncheck/transcript.hpp"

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
};

// complete is false when the run did not finish normally; the expected lines
// after the last one that came are then not reported as differences but
// give stop_section instead.
Comparison compare_transcripts(const Expected &expected, const std::vector<std::string> &actual,
                               bool complete);

} // namespace zarn
