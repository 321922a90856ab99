/*
 * Names the statuses and verdicts for reports, looks sections up in a result and boils a result
 * down to one verdict. The verdict is drawn from how the runs ended and from how many sections
 * have certain statuses, so it must be computed after both are final.
 */
#include "zarncheck/check/result.hpp"

#include <algorithm>

namespace zarn {

// The switch has no default, so a compiler that warns about unhandled enumerators points out a new
// status without a name here.
const char *status_name(SectionStatus s)
{
    switch (s) {
    case SectionStatus::Match: return "match";
    case SectionStatus::Differs: return "differs";
    case SectionStatus::ExpectedDeviation: return "expected deviation";
    case SectionStatus::NotBuilt: return "does not build";
    case SectionStatus::LeftOut: return "left out";
    case SectionStatus::Crashed: return "crashed";
    case SectionStatus::TimedOut: return "timed out";
    case SectionStatus::NotReached: return "not reached";
    case SectionStatus::OutputCut: return "output cut";
    }
    return "unknown";
}

const char *verdict_name(Verdict v)
{
    switch (v) {
    case Verdict::Match: return "match";
    case Verdict::ExpectedDeviation: return "expected deviation";
    case Verdict::Differs: return "differs";
    case Verdict::PartlyBuilt: return "partly built";
    case Verdict::BuildFailed: return "build failed";
    case Verdict::Crashed: return "crashed";
    case Verdict::TimedOut: return "timed out";
    case Verdict::OutputCut: return "output cut";
    case Verdict::SwitchesIgnored: return "switches ignored";
    }
    return "unknown";
}

// Gives null for an unknown section. The pointer leads into sections and is lost when that vector
// grows.
const SectionResult *ConfigResult::find(const std::string &section) const
{
    auto it = std::find_if(sections.begin(), sections.end(),
                           [&](const SectionResult &s) { return s.section == section; });
    return it == sections.end() ? nullptr : &*it;
}

SectionResult *ConfigResult::find(const std::string &section)
{
    // Casting const away is allowed because this overload is called on a non-const object.
    return const_cast<SectionResult *>(static_cast<const ConfigResult *>(this)->find(section));
}

std::size_t ConfigResult::count(SectionStatus s) const
{
    return std::count_if(sections.begin(), sections.end(),
                         [&](const SectionResult &r) { return r.status == s; });
}

// The first test that holds wins, so the order is the ranking: a result with one timed-out run and
// three differing sections is TimedOut.
Verdict overall_verdict(const ConfigResult &r)
{
    auto any_run = [&](auto pred) { return std::any_of(r.runs.begin(), r.runs.end(), pred); };
    // A program that exited by itself without finishing counts as crashed too.
    if (any_run([](const RunInfo &run) {
            return run.end == RunEnd::Signaled || run.end == RunEnd::NotStarted ||
                   (run.end == RunEnd::Exited && !run.finished());
        }))
        return Verdict::Crashed;
    if (any_run([](const RunInfo &run) { return run.end == RunEnd::TimedOut; }))
        return Verdict::TimedOut;
    if (any_run([](const RunInfo &run) { return run.end == RunEnd::OutputCut; }))
        return Verdict::OutputCut;
    if (r.count(SectionStatus::Differs))
        return Verdict::Differs;
    if (r.count(SectionStatus::NotBuilt))
        return r.runs.empty() ? Verdict::BuildFailed : Verdict::PartlyBuilt;
    if (!r.switches_ignored.empty())
        return Verdict::SwitchesIgnored;
    if (r.built_apart)
        return Verdict::PartlyBuilt;
    if (r.count(SectionStatus::ExpectedDeviation))
        return Verdict::ExpectedDeviation;
    // Sections left out or not reached do not change the verdict by themselves.
    return Verdict::Match;
}

} // namespace zarn
