// Known deviations of reference compilers from the target data model, listed
// in expected/deviations.json, so that they count as expected rather than as
// failures (or as failures under --strict).
#pragma once

#include "zarncheck/check/result.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zarn {

struct Deviation {
    std::string compiler;              // compiler family: "gcc", "clang", ...
    std::vector<std::string> versions; // version prefixes ("14", "14.0"); empty: every version
    std::string section;
    std::string expected;              // the expected line
    std::string actual;                // the line that compiler prints instead
    std::string reason;
    // A range of versions instead of a list, both ends inclusive and compared
    // on the components they give ("from 13" is 13.0.0 and later, "through
    // 15" takes in every 15.x); an empty end is open.
    std::string from, through;
};

// Throws InputError on a missing or malformed file.
std::vector<Deviation> load_deviations(const std::string &path);

// The versions a deviation is listed for, in words: "", "14", "13/15",
// "13 and later", "13 to 15", "15 and earlier".
std::string deviation_versions(const Deviation &d);

// compiler_id is "family major.minor.patch" (e.g. "clang 14.0.6").
bool deviation_applies(const Deviation &d, const std::string &compiler_id);

// Marks the differing sections of result that consist only of deviations
// listed for its compiler as expected deviations, records listed deviations
// that did not occur (in sections that ran to their end) in
// stale_deviations, and sets the verdict the sections then add up to. In a
// mixed build, the deviations that count are those of the compiler that
// built the callers' half (callers_id), which holds every section's own
// code; none is stale there.
void apply_deviations(ConfigResult &result, const std::vector<Deviation> &deviations,
                      const std::optional<std::string> &callers_id = std::nullopt);

} // namespace zarn
