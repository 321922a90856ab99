// A run held against an earlier one (--baseline REPORT.json): which
// sections fail now that did not, which no longer fail, which still fail
// as they did, and which fail otherwise than they did. A CI can then stay
// green on what already failed and turn red on what is new.
#pragma once

#include "zarncheck/check/result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zarn {

struct BaselineEntry {
    std::string config, section; // section "(run)": a failure of the run that no section is blamed for
    std::string outcome;         // now
    std::string was;             // in the baseline; empty: not there
};

struct BaselineComparison {
    std::string file;
    std::vector<BaselineEntry> newly_failing, newly_fixed, still_failing, changed;

    enum class Group { None, NewlyFailing, NewlyFixed, StillFailing, Changed };
    Group group_of(const std::string &config, const std::string &section) const;
    // Whether the run fails against the baseline: something newly fails or
    // fails otherwise.
    bool fails() const { return !newly_failing.empty() || !changed.empty(); }
};

// The JSON report at path; throws InputError when it cannot be read or is
// no zarncheck report.
nlohmann::json load_baseline(const std::string &path);

// current and baseline are JSON reports (render_json's shape). A
// configuration or a section that the baseline lacks counts as new.
BaselineComparison compare_with_baseline(const nlohmann::json &current, const nlohmann::json &baseline,
                                         const std::string &file, bool strict);

} // namespace zarn
