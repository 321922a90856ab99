// The results of a whole matrix's jobs joined: one campaign per
// configuration, and a summary of the configurations against the sections.
#pragma once

#include "zarncheck/mutate/campaign.hpp"
#include "zarncheck/mutate/plan.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zarn {

struct MatrixConfiguration {
    std::string name;
    std::optional<Campaign> campaign; // none: no job of it brought a result
    unsigned shard_count = 1;
    std::vector<unsigned> missing;    // shards without a result
    std::string report;               // the file its own report went to; empty: none
};

struct MissingJob {
    std::string name;
    unsigned shard_index = 1, shard_count = 1;
    std::string result, command; // from the plan; empty without one
};

struct MatrixMerge {
    std::vector<MatrixConfiguration> configurations; // in the plan's order, else in that of the results
    std::vector<MissingJob> missing;
    bool complete() const { return missing.empty(); }
};

// Groups the results by configuration and merges each group. A plan, when
// given, names the configurations and jobs that brought nothing. Throws
// InputError when results do not belong together: other digests (program,
// equivalent-mutant list, tool) than the others' or the plan's, a
// configuration or shard count that the plan does not hold, or what
// merge_campaigns refuses.
MatrixMerge merge_matrix(const std::vector<Campaign> &parts, const Plan *plan);

// The summary: per configuration its command, shards, missing shards,
// report file and figures (overall and per section); the sections in run
// order; the missing jobs.
nlohmann::json matrix_summary(const MatrixMerge &m);

// The summary as text: a table of the sections against the configurations
// with the score over the covered mutants of each, the totals below it,
// then the missing jobs with the command that reruns each.
std::string render_matrix_text(const nlohmann::json &summary);

} // namespace zarn
