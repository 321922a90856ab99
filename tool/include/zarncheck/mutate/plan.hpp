// A campaign of a whole matrix, split into independent jobs (one
// configuration's shard each) that any engine can run: a shell, GNU
// parallel over ssh, a CI matrix. Each job is one command line; the
// digests in it tie its result to the program, the equivalent-mutant list
// and the tool that the plan was made with.
#pragma once

#include "zarncheck/mutate/campaign.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zarn {

// The digests of what a campaign here would rest on: lib_dir/zarntest.c,
// the equivalent-mutant list (empty path: none) and this zarncheck.
Digests digests_here(const std::string &lib_dir, const std::string &equivalents_path);

// "program=HEX,equivalents=HEX,tool=VERSION", as a job's --plan-digests
// takes them; parse_digests throws InputError for anything else.
std::string digests_text(const Digests &d);
Digests parse_digests(const std::string &text);

// What differs between the digests a plan wants and those found, one
// phrase each ("zarntest.c (sha256 ab12... here, cd34... in the plan)");
// empty when they agree.
std::vector<std::string> digest_differences(const Digests &found, const Digests &wanted, const char *found_where,
                                            const char *wanted_where);

// A configuration's name as a file name: letters, digits and . _ + -
// kept, anything else '_'.
std::string file_stem(const std::string &name);

struct PlanJob {
    std::string name;      // the configuration
    unsigned shard_index = 1, shard_count = 1;
    std::string result;    // the file that the job writes
    std::string command;   // the whole command line, for a POSIX shell
};

// One configuration of a plan: a row of the matrix file.
struct PlanRow {
    std::string name;
    std::vector<std::string> cc;   // the compiler command, split into words
    std::vector<std::string> only; // sections to build; empty: all
};

// Everything that every job of the plan is given alike.
struct PlanSettings {
    unsigned shards = 1;
    Digests digests;
    // Options passed on to every job word for word (--operators, --seed,
    // --limit, --jobs, --lib, ...), each followed by its value.
    std::vector<std::string> common;
};

// The jobs: for each row in order, its shards 1 to N. A job writes its
// --format json report to NAME.K-of-N.json in its current directory, the
// last word of its line.
std::vector<PlanJob> make_plan(const std::vector<PlanRow> &rows, const PlanSettings &settings);

// The plan as lines that a shell or GNU parallel runs, one job each.
std::string plan_lines(const std::vector<PlanJob> &jobs);
// The same as JSON, for a CI matrix: {"digests": ..., "jobs": [{"name",
// "shard", "result", "command"}, ...]}.
nlohmann::json plan_json(const std::vector<PlanJob> &jobs, const Digests &digests);

// A plan read back from either form, for a merge to name the jobs that
// brought no result. Throws InputError for a file that is neither.
struct Plan {
    std::vector<PlanJob> jobs;
    std::vector<Digests> digests; // those the jobs name (one, unless the file was put together by hand)
};
Plan read_plan(const std::string &path);

} // namespace zarn
