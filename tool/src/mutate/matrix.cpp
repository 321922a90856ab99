/*
 * Joins the reports of sharded campaigns into one view of a matrix of configurations and renders
 * it. merge_matrix checks that the reports rest on the same digests, groups them by configuration
 * name, merges each group and notes the shards nobody reported. matrix_summary turns that into
 * JSON, and render_matrix_text works from this JSON alone, so the keys of the two must change
 * together. A plan is optional: without one, a configuration that sent no report at all goes
 * unnoticed. Input that does not fit together ends in InputError.
 */
#include "zarncheck/mutate/matrix.hpp"

#include "zarncheck/base/errors.hpp"
#include "zarncheck/mutate/report.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <set>

namespace zarn {

using nlohmann::json;

// With a plan, `parts` may be empty: the configurations then carry no campaign and their shards
// are listed as missing. `planned` and `wanted` point into the arguments, so these must stay
// unchanged during the call.
MatrixMerge merge_matrix(const std::vector<Campaign> &parts, const Plan *plan)
{
    if (parts.empty() && !plan)
        throw InputError("--merge needs at least one report");
    // Every result of one plan rests on the same program, list and tool.
    const Digests *wanted = nullptr;
    const char *wanted_where = "in the first report";
    if (plan) {
        // read_plan keeps distinct digests, so more than one entry means the jobs disagree; an
        // empty list is refused as well, which makes front() below valid.
        if (plan->digests.size() != 1)
            throw InputError("the plan's jobs name different digests: it was put together from several plans");
        wanted = &plan->digests.front();
        wanted_where = "in the plan";
    } else if (!parts.empty()) {
        wanted = &parts.front().digests;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Without a plan the first report is the yardstick, and comparing it with itself finds
        // nothing.
        auto differences = digest_differences(parts[i].digests, *wanted, "in it", wanted_where);
        if (!differences.empty())
            throw InputError(fmt::format("report {} ({} shard {}) does not belong with the {}: other {}", i + 1,
                                         configuration_name(parts[i]), fmt::join(parts[i].shards, ","),
                                         plan ? "plan" : "first", fmt::join(differences, ", ")));
    }

    // The configurations in the plan's order, then any the results add.
    MatrixMerge m;
    std::map<std::string, std::size_t> index;
    // Finds a configuration by name or appends it. `index` holds positions rather than pointers
    // because appending may move the vector's elements; for the same reason a returned reference
    // must be used before the next call.
    auto entry = [&](const std::string &name) -> MatrixConfiguration & {
        auto [it, added] = index.emplace(name, m.configurations.size());
        if (added) {
            m.configurations.emplace_back();
            m.configurations.back().name = name;
        }
        return m.configurations[it->second];
    };
    // Keyed by name and shard index, the pair that read_plan has checked to be unique, so a
    // missing shard can be traced to its job.
    std::map<std::pair<std::string, unsigned>, const PlanJob *> planned;
    if (plan)
        for (const auto &job : plan->jobs) {
            entry(job.name).shard_count = job.shard_count;
            planned[{job.name, job.shard_index}] = &job;
        }
    std::map<std::string, std::vector<Campaign>> groups;
    for (const auto &p : parts) {
        const std::string &name = configuration_name(p);
        // Looked up in `index`, since entry() would add the unknown name and hide the mismatch.
        if (plan && !index.count(name))
            throw InputError(fmt::format("a report of {}, which the plan does not hold", name));
        if (plan && entry(name).shard_count != p.shard_count)
            throw InputError(fmt::format("a report of {} in {} shards; the plan has {}", name, p.shard_count,
                                         entry(name).shard_count));
        // Without a plan this gives a configuration its place, in the order in which names first
        // turn up among the reports.
        entry(name);
        groups[name].push_back(p);
    }
    for (auto &c : m.configurations) {
        auto group = groups.find(c.name);
        if (group != groups.end()) {
            try {
                c.campaign = merge_campaigns(group->second);
            } catch (const InputError &e) {
                // The error of a single merge does not say which configuration it came from, so
                // the name is put in front.
                throw InputError(fmt::format("{}: {}", c.name, e.what()));
            }
            // Without a plan no count has been set before this point, and the search for missing
            // shards below depends on it.
            c.shard_count = c.campaign->shard_count;
        }
        std::set<unsigned> held;
        if (c.campaign)
            held.insert(c.campaign->shards.begin(), c.campaign->shards.end());
        // Shards count from 1. With a shard_count of 3 and shards 1 and 3 held, k = 2 goes both
        // into this configuration's list and into the list for the whole matrix.
        for (unsigned k = 1; k <= c.shard_count; ++k) {
            if (held.count(k))
                continue;
            c.missing.push_back(k);
            // Result and command stay empty when no plan names the job; matrix_summary writes them
            // as null.
            MissingJob job{c.name, k, c.shard_count, "", ""};
            auto it = planned.find({c.name, k});
            if (it != planned.end()) {
                job.result = it->second->result;
                job.command = it->second->command;
            }
            m.missing.push_back(job);
        }
    }
    return m;
}

namespace {

// The sections of all configurations in run order: each configuration's
// own order, a section that only some build placed after the one before it.
std::vector<std::string> all_sections(const MatrixMerge &m)
{
    // `at` is the place just after the last section handled. With .text, .data in `order` and a
    // build that has .text, .init, .data, the search finds .text, .init is inserted behind it and
    // .data is found again, giving .text, .init, .data. insert() may invalidate iterators, so `at`
    // is taken afresh from its result.
    std::vector<std::string> order;
    for (const auto &c : m.configurations) {
        if (!c.campaign)
            continue;
        auto at = order.begin();
        for (const auto &s : c.campaign->sections) {
            auto found = std::find(order.begin(), order.end(), s);
            at = found != order.end() ? found + 1 : order.insert(at, s) + 1;
        }
    }
    return order;
}

std::string score_cell(const json &v) { return v.is_number() ? fmt::format("{:.1f}%", v.get<double>()) : "-"; }

} // namespace

// A configuration without a campaign keeps the same keys, with null or an empty array as values,
// so a reader can use at() without testing for the key first.
json matrix_summary(const MatrixMerge &m)
{
    json configurations = json::array();
    std::optional<Digests> digests;
    for (const auto &c : m.configurations) {
        json row = {{"name", c.name},
                    {"shard_count", c.shard_count},
                    {"missing_shards", c.missing},
                    {"report", c.report.empty() ? json(nullptr) : json(c.report)}};
        if (c.campaign) {
            row["cc"] = c.campaign->cc_line;
            row["shards"] = c.campaign->shards;
            row["summary"] = to_json(*c.campaign).at("summary");
            // Overwritten by later configurations without loss: merge_matrix accepts just reports
            // whose digests agree.
            digests = c.campaign->digests;
        } else {
            row["cc"] = nullptr;
            row["shards"] = json::array();
            row["summary"] = nullptr;
        }
        configurations.push_back(row);
    }
    json missing = json::array();
    for (const auto &j : m.missing)
        missing.push_back({{"name", j.name},
                           {"shard", fmt::format("{}/{}", j.shard_index, j.shard_count)},
                           {"result", j.result.empty() ? json(nullptr) : json(j.result)},
                           {"command", j.command.empty() ? json(nullptr) : json(j.command)}});
    json d = nullptr;
    if (digests)
        d = {{"program", digests->program}, {"equivalents", digests->equivalents}, {"tool", digests->tool}};
    return {{"tool", "zarncheck mutate"}, {"matrix", 1},       {"complete", m.complete()},
            {"digests", d},               {"sections", all_sections(m)}, {"configurations", configurations},
            {"missing_jobs", missing}};
}

// Expects the object built by matrix_summary; at() throws on an absent key.
std::string render_matrix_text(const json &summary)
{
    const json &configs = summary.at("configurations");
    std::size_t jobs = 0, missing = summary.at("missing_jobs").size();
    for (const auto &c : configs)
        jobs += c.at("shard_count").get<std::size_t>();
    // The subtraction cannot wrap for a summary made here, as missing jobs are drawn from the
    // shards counted in `jobs`.
    std::string out = fmt::format("zarncheck mutate: a matrix of {} configurations, {} of {} jobs merged\n",
                                  configs.size(), jobs - missing, jobs);

    // Columns by name while they are few and short, else c1, c2, ... with a key.
    bool keyed = configs.size() >= 10;
    // One name of more than 12 characters, or ten configurations, switches the whole table to c1,
    // c2, ...; the key with full names and compilers follows below the table.
    for (const auto &c : configs)
        keyed = keyed || c.at("name").get<std::string>().size() > 12;
    std::vector<std::string> heads;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const json &c = configs[i];
        std::string head = keyed ? fmt::format("c{}", i + 1) : c.at("name").get<std::string>();
        // "?" marks a column without any result, "*" one whose figures come from part of its
        // shards. The mark belongs to the head before the widths are taken, so it is counted in
        // them.
        if (!c.at("missing_shards").empty())
            head += c.at("summary").is_null() ? "?" : "*";
        heads.push_back(head);
    }
    // The title column starts at the 16 characters of the longest fixed title and grows with
    // longer section names.
    std::size_t first = std::string("score over valid").size();
    for (const auto &s : summary.at("sections"))
        first = std::max(first, s.get<std::string>().size());
    std::vector<std::size_t> widths;
    // Six characters hold "100.0%", the widest score.
    for (const auto &h : heads)
        widths.push_back(std::max<std::size_t>(h.size(), 6));
    // Appends one line: the title padded on the right, then what `cell` returns for each
    // configuration, right-aligned under its head.
    auto row = [&](const std::string &title, auto cell) {
        std::string line = fmt::format("{:<{}}", title, first);
        for (std::size_t i = 0; i < configs.size(); ++i)
            line += fmt::format(" {:>{}}", cell(configs[i]), widths[i]);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    };
    out += "\nscore over the covered mutants (killed / (killed + survived)) by section:\n";
    {
        std::string line = fmt::format("{:<{}}", "section", first);
        for (std::size_t i = 0; i < heads.size(); ++i)
            line += fmt::format(" {:>{}}", heads[i], widths[i]);
        out += line + "\n";
    }
    for (const auto &s : summary.at("sections")) {
        std::string name = s.get<std::string>();
        // Three outcomes are kept apart: "?" for a configuration without results, "." for one
        // whose summary lacks the section, and "-" from score_cell for a section without a score.
        row(name, [&](const json &c) -> std::string {
            if (c.at("summary").is_null())
                return "?";
            for (const auto &r : c.at("summary").at("sections"))
                if (r.at("section") == name)
                    return score_cell(r.at("score_covered"));
            return ".";
        });
    }
    // Makes the cell function for one key of the summary. Floats and null are taken as scores,
    // whereas integers are counts and are printed as they are. The returned lambda keeps the
    // pointer `key`, which suits the string literals passed below.
    auto total = [&](const char *key) {
        return [key](const json &c) -> std::string {
            if (c.at("summary").is_null())
                return "?";
            const json &v = c.at("summary").at(key);
            return v.is_number_float() || v.is_null() ? score_cell(v) : v.dump();
        };
    };
    row("all sections", total("score_covered"));
    row("score over valid", total("score_valid"));
    row("mutants", total("mutants"));
    row("covered", total("covered"));
    row("survived", total("survived"));
    out += "\n-: no covered mutant; .: no mutant (the section is not built there, or has none)";
    // The legend explains "*" and "?" just when a column bears them; the tests match those that
    // built the heads.
    bool incomplete = false, absent = false;
    for (const auto &c : configs) {
        incomplete = incomplete || (!c.at("missing_shards").empty() && !c.at("summary").is_null());
        absent = absent || c.at("summary").is_null();
    }
    if (incomplete)
        out += "; *: shards missing, the figures cover part of the campaign";
    if (absent)
        out += "; ?: no result at all";
    out += "\n";

    if (keyed) {
        out += "\n";
        for (std::size_t i = 0; i < configs.size(); ++i)
            out += fmt::format("c{:<3} {}{}\n", i + 1, configs[i].at("name").get<std::string>(),
                               configs[i].at("cc").is_null() ? "" : ": " + configs[i].at("cc").get<std::string>());
    }
    bool reports = false;
    for (const auto &c : configs)
        reports = reports || !c.at("report").is_null();
    if (reports) {
        out += "\nreports:\n";
        for (const auto &c : configs)
            if (!c.at("report").is_null())
                out += fmt::format("  {}: {}\n", c.at("name").get<std::string>(), c.at("report").get<std::string>());
    }
    // The command comes from the plan, so without one a missing job is listed by name and shard
    // alone.
    if (missing) {
        out += fmt::format("\n{} missing (failed or lost); rerun {} alone, then merge again:\n",
                           missing == 1 ? "1 job" : fmt::format("{} jobs", missing), missing == 1 ? "it" : "each");
        for (const auto &j : summary.at("missing_jobs")) {
            out += fmt::format("  {} shard {}", j.at("name").get<std::string>(), j.at("shard").get<std::string>());
            if (!j.at("command").is_null())
                out += ": " + j.at("command").get<std::string>();
            out += "\n";
        }
    }
    return out;
}

} // namespace zarn
