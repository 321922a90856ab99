/*
 * Excuses known compiler differences in a finished run by means of a JSON list. load_deviations
 * reads and checks the list, deviation_applies picks the entries that fit one compiler id, and
 * apply_deviations holds their line pairs against the diff of each differing section. A section
 * whose changes are all listed becomes ExpectedDeviation; an applicable entry whose lines did not
 * show is noted as stale. The sections need their status and diff before apply_deviations runs,
 * because it reads both and then works out the verdict anew.
 */
#include "zarncheck/check/deviations.hpp"

#include "zarncheck/base/json_file.hpp"
#include "zarncheck/check/transcript.hpp"
#include "zarncheck/base/words.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>

namespace zarn {

namespace {

// "14" and "14.0" match 14.0.6 but not 140.1: whole components only.
bool version_matches(const std::string &prefix, const std::string &version)
{
    // The size test has to come first: std::equal reads as many fields of have as want holds, so
    // prefix "14.0.6" against version "14" would run past the end.
    std::vector<std::string> want = split_fields(prefix, '.'), have = split_fields(version, '.');
    return want.size() <= have.size() && std::equal(want.begin(), want.end(), have.begin());
}

// A version or a bound: dotted runs of digits ("13", "14.0.6").
bool is_version(const std::string &text)
{
    for (const auto &field : split_fields(text, '.'))
        if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos)
            return false;
    return !text.empty();
}

// Two runs of digits compared as numbers, however long: <0, 0 or >0.
int compare_numbers(std::string a, std::string b)
{
    // Without leading zeros the longer run is the larger number: "007" shrinks to "7" and is below
    // "12". In a run of zeros alone the search gives npos, which std::min cuts to the size, so "0"
    // and "000" both become empty and compare equal.
    a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
    b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // At equal length the order of the text is the order of the numbers, so nothing is converted
    // and nothing can overflow.
    return a.compare(b);
}

// version against bound, on the components of bound alone (a missing
// component of version counts as 0): "15.0.6" against "15" is 0.
int compare_to_bound(const std::string &version, const std::string &bound)
{
    std::vector<std::string> have = split_fields(version, '.'), want = split_fields(bound, '.');
    // The first component that differs decides. "14" against "14.0.6": 14 equals 14, the missing
    // second counts as 0 and equals 0, the missing third is 0 against 6, so the result is -1.
    for (std::size_t i = 0; i < want.size(); ++i)
        if (int c = compare_numbers(i < have.size() ? have[i] : "0", want[i]))
            return c;
    return 0;
}

bool in_range(const Deviation &d, const std::string &version)
{
    // A version with anything but digits and dots, such as "14.0.6-rc1", lies in no range, not
    // even one with an open end.
    if (!is_version(version))
        return false;
    // An empty bound leaves its side open. Since only the components of the bound count, through
    // "15" takes in 15.0.6, while through "15.0" leaves out 15.1.
    return (d.from.empty() || compare_to_bound(version, d.from) >= 0) &&
           (d.through.empty() || compare_to_bound(version, d.through) <= 0);
}

// One replaced line of a diff: the expected line and what came instead.
using LinePair = std::pair<std::string, std::string>;

// The pairs of a diff body when every change in it replaces lines one for
// one (as many '-' as '+' lines in each run of changes); nullopt when a line
// is missing, extra, or a note says something else is wrong.
std::optional<std::vector<LinePair>> replaced_pairs(const SectionDiff &diff)
{
    std::vector<LinePair> pairs;
    std::vector<std::string> removed, added;
    // Ends a run of changes and pairs its lines by position: "-a", "-b", "+c", "+d" gives (a, c)
    // and (b, d). Unequal counts return false, and the whole diff is then given up.
    auto close_run = [&] {
        if (removed.size() != added.size())
            return false;
        for (std::size_t i = 0; i < removed.size(); ++i)
            pairs.emplace_back(removed[i], added[i]);
        removed.clear();
        added.clear();
        return true;
    };
    for (const auto &line : diff.lines) {
        // An empty line counts as context, so it ends a run just as an unchanged line does.
        char mark = line.empty() ? ' ' : line[0];
        if (mark == '-')
            removed.push_back(line.substr(1));
        else if (mark == '+')
            added.push_back(line.substr(1));
        else if (mark == '\\')
            return std::nullopt;
        else if (!close_run())
            return std::nullopt;
    }
    // A diff can end in the middle of a run, with no context line after it to close the last
    // pairs.
    if (!close_run())
        return std::nullopt;
    return pairs;
}

bool diff_shows(const SectionDiff &diff, char mark, const std::string &text)
{
    return std::find(diff.lines.begin(), diff.lines.end(), mark + text) != diff.lines.end();
}

std::string describe(const Deviation &d)
{
    std::string versions = deviation_versions(d);
    return fmt::format("{}: \"{}\" was listed to come as \"{}\" with {}{}{}, but did not",
                       d.section, d.expected, d.actual, d.compiler, versions.empty() ? "" : " ",
                       versions);
}

} // namespace

std::string deviation_versions(const Deviation &d)
{
    if (!d.from.empty() && !d.through.empty())
        return d.from == d.through ? d.from : fmt::format("{} to {}", d.from, d.through);
    if (!d.from.empty())
        return d.from + " and later";
    if (!d.through.empty())
        return d.through + " and earlier";
    // With neither bound set, the listed prefixes are joined, as in "13/14". An entry for all
    // versions gives an empty string, for which describe leaves out the space.
    return fmt::format("{}", fmt::join(d.versions, "/"));
}

std::vector<Deviation> load_deviations(const std::string &path)
{
    const nlohmann::json doc = load_json_array(path, "deviation");

    std::vector<Deviation> deviations;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const auto &entry = doc[i];
        // Only builds the error; the throw stays at the place of the check. Entries are counted
        // from 1 in the message.
        auto fail = [&](const std::string &why) {
            return InputError(fmt::format("{}: deviation {}: {}", path, i + 1, why));
        };
        if (!entry.is_object())
            throw fail("not an object");
        auto text = [&](const char *key) {
            // contains must be asked first, because operator[] on a const json object with a
            // missing key is undefined behaviour.
            if (!entry.contains(key) || !entry[key].is_string())
                throw fail(fmt::format("\"{}\" must be a string", key));
            return entry[key].get<std::string>();
        };
        Deviation d;
        d.compiler = text("compiler");
        d.section = text("section");
        d.expected = text("expected");
        d.actual = text("actual");
        d.reason = text("reason");
        if (d.compiler.empty() || d.section.empty())
            throw fail("\"compiler\" and \"section\" must not be empty");
        if (d.expected == d.actual)
            throw fail("\"expected\" and \"actual\" are the same line");
        if (entry.contains("versions")) {
            const auto &versions = entry["versions"];
            if (!versions.is_array())
                throw fail("\"versions\" must be an array of strings");
            for (const auto &v : versions) {
                if (!v.is_string() || v.get<std::string>().empty())
                    throw fail("\"versions\" must be an array of non-empty strings");
                d.versions.push_back(v.get<std::string>());
            }
        }
        // Both bounds pass the same check and are stored through the pointer. As is_version
        // refuses "", an empty from or through means from here on that the key was absent.
        for (auto [key, bound] : {std::pair{"from", &d.from}, std::pair{"through", &d.through}}) {
            if (!entry.contains(key))
                continue;
            if (!entry[key].is_string() || !is_version(entry[key].get<std::string>()))
                throw fail(fmt::format("\"{}\" must be a version such as \"13\" or \"14.0.6\"", key));
            *bound = entry[key].get<std::string>();
        }
        // deviation_applies looks at the range first and would silently pass over a list of
        // versions given beside it.
        if (!d.versions.empty() && (!d.from.empty() || !d.through.empty()))
            throw fail("give either \"versions\" or a range (\"from\", \"through\"), not both");
        // The lowest version of the range is from itself, zeros after it.
        if (!d.from.empty() && !d.through.empty() && compare_to_bound(d.from, d.through) > 0)
            throw fail(fmt::format("the range from {} through {} holds no version", d.from, d.through));
        deviations.push_back(std::move(d));
    }
    return deviations;
}

bool deviation_applies(const Deviation &d, const std::string &compiler_id)
{
    // The id is read as name, space, version, as in "gcc 14.0.6". An id without a space matches no
    // entry, not even one that names no version.
    std::size_t space = compiler_id.find(' ');
    if (space == std::string::npos || compiler_id.substr(0, space) != d.compiler)
        return false;
    std::string version = compiler_id.substr(space + 1);
    if (!d.from.empty() || !d.through.empty())
        return in_range(d, version);
    if (d.versions.empty())
        return true;
    return std::any_of(d.versions.begin(), d.versions.end(),
                       [&](const std::string &prefix) { return version_matches(prefix, version); });
}

void apply_deviations(ConfigResult &result, const std::vector<Deviation> &deviations,
                      const std::optional<std::string> &callers_id)
{
    // When callers_id is given, it takes the place of the result's own compiler id in choosing the
    // entries, and the check for stale entries below is skipped.
    const std::string &id = callers_id ? *callers_id : result.compiler_id;
    std::vector<const Deviation *> applicable;
    for (const auto &d : deviations)
        if (deviation_applies(d, id))
            applicable.push_back(&d);

    for (auto &section : result.sections) {
        if (section.status != SectionStatus::Differs)
            continue;
        auto pairs = replaced_pairs(section.diff);
        // std::all_of is true for an empty list, so without this test a differing section with no
        // replaced line would pass as expected.
        if (!pairs || pairs->empty())
            continue;
        std::vector<std::string> reasons;
        // Each pair needs an entry for this very section with both lines equal to the character.
        // One unlisted pair keeps the section at Differs, and the reasons gathered so far are
        // dropped.
        bool covered = std::all_of(pairs->begin(), pairs->end(), [&](const LinePair &p) {
            for (const Deviation *d : applicable) {
                if (d->section == section.section && d->expected == p.first && d->actual == p.second) {
                    // Several pairs may share a reason; it is kept once, in the order of first
                    // use.
                    if (std::find(reasons.begin(), reasons.end(), d->reason) == reasons.end())
                        reasons.push_back(d->reason);
                    return true;
                }
            }
            return false;
        });
        if (covered) {
            section.status = SectionStatus::ExpectedDeviation;
            section.diff.expected_deviation = true;
            section.diff.deviation_reasons = std::move(reasons);
        }
    }

    // A listed deviation is stale when its section ran to the end here and
    // the listed pair of lines did not show. A section that does not build,
    // was left out, or where the run stopped (or never came) tells nothing.
    for (const Deviation *d : callers_id ? std::vector<const Deviation *>{} : applicable) {
        const SectionResult *section = result.find(d->section);
        if (!section || (section->status != SectionStatus::Match && section->status != SectionStatus::Differs &&
                         section->status != SectionStatus::ExpectedDeviation))
            continue;
        if (!(diff_shows(section->diff, '-', d->expected) && diff_shows(section->diff, '+', d->actual)))
            result.stale_deviations.push_back(describe(*d));
    }
    // Comes last because the loops above change the section statuses and the stale list in the
    // result handed over here.
    result.verdict = overall_verdict(result);
}

} // namespace zarn
