// Reports of a mutation campaign: text for people, our own JSON (which
// --merge reads back), and the open mutation-testing report schema that
// existing report viewers display.
#pragma once

#include "zarncheck/mutate/campaign.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zarn {

// Counts by status. The program noticed the killed ones (a timeout counts);
// of the valid mutants, the covered ones are those whose instruction runs.
struct Tally {
    std::size_t killed_output = 0, killed_crash = 0, timeout = 0, survived = 0, no_coverage = 0;
    std::size_t compile_error = 0, ignored = 0, same_code = 0, duplicate = 0;
    void add(MutantStatus s);
    std::size_t killed() const { return killed_output + killed_crash + timeout; }
    std::size_t covered() const { return killed() + survived; }
    std::size_t valid() const { return covered() + no_coverage; }
    std::size_t total() const { return valid() + compile_error + ignored + same_code + duplicate; }
    // Killed over covered and over valid mutants, in percent; nullopt when
    // there are none. With ignored_as_survived the proven equivalents count
    // against the program too.
    std::optional<double> score_covered(bool ignored_as_survived = false) const;
    std::optional<double> score_valid(bool ignored_as_survived = false) const;
};

Tally tally(const std::vector<MutantResult> &mutants);

std::string render_text(const Campaign &c);

nlohmann::json to_json(const Campaign &c);
// Throws InputError when the JSON is not a report of this tool.
Campaign campaign_from_json(const nlohmann::json &j, const std::string &origin);

// The open mutation-testing report (schemaVersion "1"); the assembly listing
// is its one file.
nlohmann::json to_mutation_report(const Campaign &c);

// One campaign from the parts of a sharded one. Throws InputError when the
// parts do not belong together (other compiler, program, operators, sample or
// shard count) or hold the same shard twice; a missing shard gives a warning.
Campaign merge_campaigns(const std::vector<Campaign> &parts);

} // namespace zarn
