/*
 * Compares the failures in one JSON report with those in an earlier one and sorts them into newly
 * failing, changed, still failing and newly fixed. load_baseline reads the earlier report and
 * checks its shape before compare_with_baseline matches configurations by name. For each
 * configuration both reports are reduced to a map from section to failure, and a signature built
 * from the differing lines decides between still failing and changed. The groups are put into the
 * current report's run order last, and group_of looks up one section in the finished result.
 */
#include "zarncheck/report/baseline.hpp"

#include "zarncheck/base/errors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>

namespace zarn {

using nlohmann::json;

namespace {

// Stands in for a section name when a run fails with no section to blame. The HTML page tests for
// the same text, so the two must change together.
constexpr const char *run_case = "(run)";

// An outcome not listed here, such as a match, a section left out or one not reached, is no
// failure. An expected deviation counts only under strict.
bool failing(const std::string &outcome, bool strict)
{
    return outcome == "differs" || outcome == "does not build" || outcome == "crashed" || outcome == "timed out" ||
           outcome == "output cut" || (strict && outcome == "expected deviation");
}

// What a failure was, to tell "still failing" from "changed": the outcome,
// the lines that differ (not where the hunks stand, which moves with what
// else printed), and where a run stopped.
struct Failure {
    std::string outcome, signature;
};

// The failing cases of a configuration of a report: its sections, and the
// run itself when it fails with no section to blame.
std::map<std::string, Failure> failures_of(const json &config, bool strict)
{
    std::map<std::string, Failure> out;
    for (const auto &s : config.value("sections", json::array())) {
        std::string outcome = s.value("outcome", "");
        if (!failing(outcome, strict))
            continue;
        std::string signature = outcome;
        for (const auto &line : s.value("diff", json::array()))
            if (line.is_string()) {
                std::string text = line.get<std::string>();
                if (!text.empty() && (text[0] == '-' || text[0] == '+'))
                    signature += "\n" + text;
            }
        if (s.contains("stop") && s["stop"].is_object())
            signature += fmt::format("\nstop {}", s["stop"].value("line", 0));
        out[s.value("section", "")] = {outcome, signature};
    }
    // Added only when no section failed, so a failure already blamed on a section is not listed
    // twice. With the verdict as signature, the run counts as changed when its verdict does.
    if (out.empty() && config.value("failed", false))
        out[run_case] = {config.value("verdict", "failed"), config.value("verdict", "failed")};
    return out;
}

const json *find_config(const json &report, const std::string &name)
{
    if (!report.contains("configurations") || !report["configurations"].is_array())
        return nullptr;
    for (const auto &c : report["configurations"]) // by reference: the result points into it
        if (c.value("name", "") == name)
            return &c;
    return nullptr;
}

// Gives an empty string when the configuration is null or does not list the section, which the
// caller reads as "not known".
std::string outcome_in(const json *config, const std::string &section)
{
    if (!config)
        return "";
    for (const auto &s : config->value("sections", json::array()))
        if (s.value("section", "") == section)
            return s.value("outcome", "");
    return section == run_case ? config->value("verdict", "") : "";
}

} // namespace

BaselineComparison::Group BaselineComparison::group_of(const std::string &config, const std::string &section) const
{
    auto in = [&](const std::vector<BaselineEntry> &entries) {
        for (const auto &e : entries)
            if (e.config == config && e.section == section)
                return true;
        return false;
    };
    return in(newly_failing) ? Group::NewlyFailing
           : in(changed)     ? Group::Changed
           : in(still_failing) ? Group::StillFailing
           : in(newly_fixed) ? Group::NewlyFixed
                             : Group::None;
}

json load_baseline(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw InputError(fmt::format("--baseline {}: cannot read it", path));
    // With exceptions off, bad JSON becomes a discarded value. That is not an object, so it ends
    // in the same InputError as a report of the wrong shape.
    json report = json::parse(in, nullptr, false);
    bool shaped = report.is_object() && report.value("report", "") == "zarncheck" &&
                  report.contains("configurations") && report["configurations"].is_array();
    for (const auto &c : shaped ? report["configurations"] : json::array())
        shaped = shaped && c.is_object() && c.contains("name") && c["name"].is_string() && c.contains("sections") &&
                 c["sections"].is_array();
    if (!shaped)
        throw InputError(fmt::format("--baseline {}: not a zarncheck JSON report (zarncheck --format json, or --json FILE)",
                                     path));
    return report;
}

BaselineComparison compare_with_baseline(const json &current, const json &baseline, const std::string &file,
                                         bool strict)
{
    BaselineComparison out;
    out.file = file;
    for (const auto &config : current.value("configurations", json::array())) {
        std::string name = config.value("name", "");
        const json *before = find_config(baseline, name);
        std::map<std::string, Failure> now = failures_of(config, strict);
        // Both reports are judged with the strictness of this call, whatever the baseline was made
        // with. A configuration the baseline lacks gives an empty map, so its failures are all
        // newly failing.
        std::map<std::string, Failure> then = before ? failures_of(*before, strict) : std::map<std::string, Failure>{};
        for (const auto &[section, failure] : now) {
            auto old = then.find(section);
            BaselineEntry e{name, section, failure.outcome, outcome_in(before, section)};
            if (old == then.end())
                out.newly_failing.push_back(e);
            else if (old->second.signature == failure.signature)
                out.still_failing.push_back(e);
            else
                out.changed.push_back(e);
        }
        // Fixed: failing then, and now checked and not failing (a section
        // left out this time is not known to be fixed).
        for (const auto &[section, failure] : then) {
            std::string outcome = outcome_in(&config, section);
            if (now.count(section) || outcome == "left out" || (outcome.empty() && section != run_case))
                continue;
            out.newly_fixed.push_back({name, section, outcome.empty() ? config.value("verdict", "") : outcome,
                                       failure.outcome});
        }
    }
    // Entries in run order within a configuration: the current report's.
    auto order = [&](std::vector<BaselineEntry> &entries) {
        // Numbers the current report's sections in order, with the run itself after the sections
        // of its configuration: sections b and a get 0 and 1, and the run gets 2. The maps above
        // are sorted by name, so without this the entries would come out alphabetically.
        std::map<std::pair<std::string, std::string>, std::size_t> rank;
        std::size_t n = 0;
        for (const auto &c : current.value("configurations", json::array())) {
            for (const auto &s : c.value("sections", json::array()))
                rank[{c.value("name", ""), s.value("section", "")}] = n++;
            rank[{c.value("name", ""), run_case}] = n++;
        }
        std::stable_sort(entries.begin(), entries.end(), [&](const BaselineEntry &a, const BaselineEntry &b) {
            return rank[{a.config, a.section}] < rank[{b.config, b.section}];
        });
    };
    for (auto *group : {&out.newly_failing, &out.newly_fixed, &out.still_failing, &out.changed})
        order(*group);
    return out;
}

} // namespace zarn
