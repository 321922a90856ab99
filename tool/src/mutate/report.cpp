/*
 * Turns a mutation campaign into a text report, a JSON report and a report in the mutation-testing
 * schema, reads the JSON back, and merges the campaigns of several shards into one. The three
 * outputs recompute their figures from the mutant list through shared filtering and grouping
 * helpers, so no stored total has to be kept in step. Mutants of operators counted apart stay out
 * of the overall scores and the section tables, but keep rows of their own by operator. A field
 * added to the JSON has to be written in to_json, read in campaign_from_json and given a rule in
 * merge_campaigns.
 */
#include "zarncheck/mutate/report.hpp"

#include "zarncheck/mutate/asm.hpp"
#include "zarncheck/mutate/plan.hpp"
#include "zarncheck/check/transcript.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <set>

namespace zarn {

using nlohmann::json;

// Version 2: the statuses of the mutation-testing schema, coverage and
// source locations. Version 3: the configuration's name and the digests of
// what the results rest on.
constexpr int report_version = 3;

// Each status raises exactly one counter, so the counters can be summed without counting a mutant
// twice. The switch has no default: a new status needs a case here, or its mutants would go
// uncounted.
void Tally::add(MutantStatus s)
{
    switch (s) {
    case MutantStatus::KilledOutput: ++killed_output; break;
    case MutantStatus::KilledCrash: ++killed_crash; break;
    case MutantStatus::Timeout: ++timeout; break;
    case MutantStatus::Survived: ++survived; break;
    case MutantStatus::NoCoverage: ++no_coverage; break;
    case MutantStatus::CompileError: ++compile_error; break;
    case MutantStatus::Ignored: ++ignored; break;
    case MutantStatus::SameCode: ++same_code; break;
    case MutantStatus::Duplicate: ++duplicate; break;
    }
}

// No value when the whole is 0, so that "nothing to measure" stays distinct from a score of 0%. 45
// of 60 gives 75.0.
static std::optional<double> percent(std::size_t part, std::size_t whole)
{
    if (whole == 0)
        return std::nullopt;
    return 100.0 * double(part) / double(whole);
}

// With the flag set, the ignored mutants join the denominator and not the numerator, so the score
// can fall but not rise. With 8 killed, 10 covered and 2 ignored, it is 80% without the flag and 8
// of 12, or 66.7%, with it.
std::optional<double> Tally::score_covered(bool ignored_as_survived) const
{
    return percent(killed(), covered() + (ignored_as_survived ? ignored : 0));
}

// Works like score_covered, but over valid(), so the two differ only in the denominator they start
// from.
std::optional<double> Tally::score_valid(bool ignored_as_survived) const
{
    return percent(killed(), valid() + (ignored_as_survived ? ignored : 0));
}

// Skips the operators counted apart. Code that wants figures for such an operator has to call
// Tally::add itself, as render_text does, since this would return an empty tally for it.
Tally tally(const std::vector<MutantResult> &mutants)
{
    Tally t;
    for (const auto &m : mutants)
        if (!counts_apart(m.op))
            t.add(m.status);
    return t;
}

// Applies the same filter as tally(), but keeps the mutants, for the groupings that need more than
// counts. The results are copies in their given order, independent of the input list.
std::vector<MutantResult> scored_mutants(const std::vector<MutantResult> &mutants)
{
    std::vector<MutantResult> out;
    for (const auto &m : mutants)
        if (!counts_apart(m.op))
            out.push_back(m);
    return out;
}

namespace {

std::string shown(const std::string &instruction) { return instruction.empty() ? "(dropped)" : instruction; }

// A score without a denominator prints as "-", not as 0.0%.
std::string score_text(std::optional<double> score) { return score ? fmt::format("{:.1f}%", *score) : "-"; }

// Null stands for a score without a denominator, so a reader of the JSON can tell it from a real
// 0.
json score_json(std::optional<double> score) { return score ? json(*score) : json(nullptr); }

// "zarntest.c:12:5", or "" when the listing does not say.
std::string source_text(const MutantResult &m)
{
    return m.source.known() ? fmt::format("zarntest.c:{}:{}", m.source.line, m.source.column) : "";
}

// Per-section or per-operator tallies, in the given order, then any key
// that the order does not name.
std::vector<std::pair<std::string, Tally>> tallies_by(const std::vector<MutantResult> &mutants,
                                                      const std::vector<std::string> &order,
                                                      std::string MutantResult::*key)
{
    // The member pointer picks the string to group by, so one function serves both sections and
    // operators. It does no filtering: a caller that wants the operators counted apart left out
    // passes scored_mutants().
    std::map<std::string, Tally> by;
    for (const auto &m : mutants)
        by[m.*key].add(m.status);
    std::vector<std::pair<std::string, Tally>> out;
    // A name without mutants gets no row. Each row found is erased from the map, so a name that
    // the order repeats appears once and what remains afterwards is exactly the keys the order
    // lacks.
    for (const auto &name : order) {
        auto it = by.find(name);
        if (it != by.end()) {
            out.push_back(*it);
            by.erase(it);
        }
    }
    // The map is sorted by key, so these extra rows come out alphabetically and do not depend on
    // the order of the mutants.
    for (const auto &rest : by)
        out.push_back(rest);
    return out;
}

// How many ignored mutants each rule and each kind of proof of the list
// accounts for, in the order of first use.
std::vector<std::pair<std::string, std::size_t>> ignored_by(const std::vector<MutantResult> &mutants)
{
    std::vector<std::pair<std::string, std::size_t>> out;
    for (const auto &m : mutants) {
        if (m.status != MutantStatus::Ignored)
            continue;
        // An ignored mutant that names no rule is still counted, under "unstated", so the counts
        // add up to the number of ignored mutants passed in.
        std::string why = m.ignored_by.empty() ? "unstated" : m.ignored_by;
        auto it = std::find_if(out.begin(), out.end(), [&](const auto &p) { return p.first == why; });
        if (it == out.end())
            out.push_back({why, 1});
        else
            ++it->second;
    }
    // The names are unique by now, so the final order depends on the names alone, and two lists
    // with the same mutants in another order give the same text.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return out;
}

// Gives tallies_by the order of the operator table, so the rows follow the definition order of the
// operators instead of the alphabet.
std::vector<std::string> operator_order()
{
    std::vector<std::string> names;
    for (const auto &o : mutation_operators())
        names.push_back(o.name);
    return names;
}

// The shared body of the summary and of each section and operator row; callers add their own keys
// to the object it returns. Both ways of treating ignored mutants are written, so a reader need
// not recompute them.
json tally_json(const Tally &t)
{
    return {{"mutants", t.total()},
            {"killed", t.killed()},
            {"killed_output", t.killed_output},
            {"killed_crash", t.killed_crash},
            {"timeout", t.timeout},
            {"survived", t.survived},
            {"no_coverage", t.no_coverage},
            {"compile_error", t.compile_error},
            {"ignored", t.ignored},
            {"same_code", t.same_code},
            {"duplicate", t.duplicate},
            {"covered", t.covered()},
            {"valid", t.valid()},
            {"score_covered", score_json(t.score_covered())},
            {"score_valid", score_json(t.score_valid())},
            {"score_covered_ignored_as_survived", score_json(t.score_covered(true))},
            {"score_valid_ignored_as_survived", score_json(t.score_valid(true))}};
}

// Names only the restrictions that apply. A limited and sharded campaign may read "50 of 900
// candidates, sample of 100 with seed 7, shard 1,3/4, sections a,b"; without any restriction the
// text ends after "candidates".
std::string campaign_scope(const Campaign &c)
{
    std::string scope = fmt::format("{} of {} candidates", c.mutants.size(), c.candidates);
    if (c.limit)
        scope += fmt::format(", sample of {} with seed {}", *c.limit, c.seed);
    // A merged campaign can hold several shards, so their numbers are joined by commas before the
    // slash. A campaign that was not split has a shard count of 1 and gets no shard text.
    if (c.shard_count > 1) {
        std::string held;
        for (unsigned k : c.shards)
            held += (held.empty() ? "" : ",") + std::to_string(k);
        scope += fmt::format(", shard {}/{}", held, c.shard_count);
    }
    if (!c.only.empty()) {
        std::string only;
        for (const auto &s : c.only)
            only += (only.empty() ? "" : ",") + s;
        scope += ", sections " + only;
    }
    return scope;
}

} // namespace

std::string render_text(const Campaign &c)
{
    // This tally leaves out the operators counted apart, while the first line of the report gives
    // the size of the whole mutant list. The figures below can therefore add up to less than that
    // number.
    Tally t = tally(c.mutants);
    std::string out;
    out += fmt::format("zarncheck mutate: {}; {} mutants ({})\n", c.cc_line, c.mutants.size(), campaign_scope(c));
    out += fmt::format("mutation score {} over the {} covered mutants (killed {}: {} by the transcript, {} by a "
                       "crash, {} by a timeout; {} survived)\n",
                       score_text(t.score_covered()), t.covered(), t.killed(), t.killed_output, t.killed_crash,
                       t.timeout, t.survived);
    out += fmt::format("mutation score {} over all {} valid mutants ({} never run{})\n", score_text(t.score_valid()),
                       t.valid(), t.no_coverage, c.coverage_measured ? "" : "; coverage not measured");
    out += fmt::format("with the {} ignored counted as survived: {} over covered, {} over valid\n", t.ignored,
                       score_text(t.score_covered(true)), score_text(t.score_valid(true)));
    out += fmt::format("not counted: {} compile errors, {} ignored (proven equivalent), {} with the original "
                       "machine code, {} duplicates\n",
                       t.compile_error, t.ignored, t.same_code, t.duplicate);
    // The breakdown by reason uses the filtered list so that its counts add up to the ignored
    // figure printed above, which comes from the filtered tally.
    std::vector<MutantResult> scored = scored_mutants(c.mutants);
    auto by_why = ignored_by(scored);
    if (!by_why.empty()) {
        std::vector<std::string> parts;
        for (const auto &[why, n] : by_why)
            parts.push_back(fmt::format("{} {}", why, n));
        out += fmt::format("ignored by: {}\n", fmt::join(parts, ", "));
    }
    // Each operator counted apart gets a line of its own, even with no mutants, in which case its
    // score shows as "-".
    for (const auto &o : mutation_operators()) {
        if (!o.apart)
            continue;
        std::vector<MutantResult> own;
        for (const auto &m : c.mutants)
            if (m.op == o.name)
                own.push_back(m);
        // Filled by hand, because tally() would skip every one of these mutants.
        Tally a;
        for (const auto &m : own)
            a.add(m.status);
        std::vector<std::string> why;
        for (const auto &[w, n] : ignored_by(own))
            why.push_back(fmt::format("{} {}", w, n));
        out += fmt::format("counted apart, {}: {} mutants, {} killed, {} survived, {} never run, {} ignored{}; {} "
                           "over covered\n",
                           o.name, a.total(), a.killed(), a.survived, a.no_coverage, a.ignored,
                           why.empty() ? "" : fmt::format(" ({})", fmt::join(why, ", ")),
                           score_text(a.score_covered()));
    }
    double base = c.base_assemble + c.base_link + c.base_run;
    out += fmt::format("unmutated program: assemble {:.3f} s, link {:.3f} s, run {:.3f} s; mutant timeout {} ms\n",
                       c.base_assemble, c.base_link, c.base_run, c.timeout_ms);
    std::size_t built = t.covered();
    // Both values are divisors below, so an empty campaign or one without a measured wall time
    // leaves the line out.
    if (!c.mutants.empty() && c.wall_seconds > 0) {
        // Work per mutant comes from the busy time summed over the jobs, not from the wall time,
        // so it does not shrink as jobs are added. With 120 s of work on 400 mutants it is 0.300
        // s; against an unmutated total of 0.25 s that prints as 1.20 x. A total of 0 prints as
        // 0.00 x instead of dividing by it.
        double per = c.busy_seconds / double(c.mutants.size());
        out += fmt::format("campaign: {:.1f} s on {} jobs, {:.1f} mutants/s; {:.3f} s of work per mutant "
                           "({:.2f} x the unmutated assemble, link and run; {} were linked and run)\n",
                           c.wall_seconds, c.jobs, double(c.mutants.size()) / c.wall_seconds, per,
                           base > 0 ? per / base : 0.0, built);
    }

    // Appends to the report text directly. Heading and rows share one format string, so a column
    // has to be added to the string, the heading and the row arguments together. The "dup" column
    // joins the mutants with the original's machine code and those with another mutant's.
    auto table = [&](const char *title, const std::vector<std::pair<std::string, Tally>> &rows) {
        const char *row = "{:<22} {:>7} {:>6} {:>8} {:>8} {:>7} {:>7} {:>7} {:>8} {:>6}\n";
        out += "\n" + fmt::format(row, title, "mutants", "killed", "survived", "no cover", "compile", "ignored",
                                  "dup", "covered", "valid");
        for (const auto &[name, r] : rows)
            out += fmt::format(row, name, r.total(), r.killed(), r.survived, r.no_coverage, r.compile_error,
                               r.ignored, r.same_code + r.duplicate, score_text(r.score_covered()),
                               score_text(r.score_valid()));
    };
    // The section table uses the filtered mutants and so agrees with the overall score. The
    // operator table below takes all of them, since there the operators counted apart have
    // separate rows and cannot blur the others.
    table("section", tallies_by(scored, c.sections, &MutantResult::section));
    table("operator", tallies_by(c.mutants, operator_order(), &MutantResult::op));

    if (!c.ownership_notes.empty()) {
        out += "\n";
        for (const auto &n : c.ownership_notes)
            out += "note: " + n + "\n";
    }
    // Prints the mutants of one status in campaign order, or nothing at all, heading included,
    // when there are none. It picks from the whole list, so mutants of operators counted apart
    // appear too and a heading's count can exceed the figure in the summary. The pointers refer
    // into the campaign, which does not change while the report is built.
    auto list = [&](MutantStatus status, const char *title, bool with_reason) {
        std::vector<const MutantResult *> picked;
        for (const auto &m : c.mutants)
            if (m.status == status)
                picked.push_back(&m);
        if (picked.empty())
            return;
        out += fmt::format("\n{} ({}):\n", title, picked.size());
        for (const auto *m : picked) {
            std::string where = source_text(*m);
            out += fmt::format("  {} {} line {}{}: {} -> {}  [{}]{}\n", m->section, m->function, m->line,
                               where.empty() ? "" : " (" + where + ")", m->original, shown(m->mutated), m->id,
                               with_reason ? "  " + m->detail : "");
        }
    };
    list(MutantStatus::Survived, "survivors", false);
    list(MutantStatus::NoCoverage, "never run by the unmutated program", true);
    list(MutantStatus::Ignored, "ignored as equivalent, with the reason", true);
    if (!c.warnings.empty()) {
        out += "\n";
        for (const auto &w : c.warnings)
            out += "warning: " + w + "\n";
    }
    return out;
}

// Writes everything campaign_from_json needs to rebuild the campaign. The summary is there for
// other readers: reading back ignores it, and later reports work the figures out again from the
// mutants.
json to_json(const Campaign &c)
{
    json mutants = json::array();
    for (const auto &m : c.mutants) {
        json j = {{"id", m.id},
                  {"ordinal", m.ordinal},
                  {"function", m.function},
                  {"section", m.section},
                  {"line", m.line},
                  {"index", m.index},
                  {"source", {{"line", m.source.line}, {"column", m.source.column}}},
                  {"operator", m.op},
                  {"variant", m.variant},
                  {"original", m.original},
                  {"mutated", m.mutated},
                  {"status", status_name(m.status)}};
        // Empty texts are left out from here on, and campaign_from_json takes a missing key as
        // empty. The keys above are written for every mutant and are required when reading.
        if (!m.detected_in.empty())
            j["detected_in"] = m.detected_in;
        if (!m.detail.empty())
            j["detail"] = m.detail;
        if (!m.code_digest.empty())
            j["code_digest"] = m.code_digest;
        if (!m.duplicate_of.empty())
            j["duplicate_of"] = m.duplicate_of;
        if (!m.ignored_by.empty())
            j["ignored_by"] = m.ignored_by;
        mutants.push_back(j);
    }
    json sections = json::array(), operators = json::array();
    std::vector<MutantResult> scored = scored_mutants(c.mutants);
    // Sections leave out the operators counted apart, as the summary's own tally does; the
    // operator rows include them and mark them with "apart", so a reader who adds up operator rows
    // has to skip the marked ones.
    for (const auto &[name, t] : tallies_by(scored, c.sections, &MutantResult::section)) {
        json row = tally_json(t);
        row["section"] = name;
        sections.push_back(row);
    }
    for (const auto &[name, t] : tallies_by(c.mutants, operator_order(), &MutantResult::op)) {
        json row = tally_json(t);
        row["operator"] = name;
        row["apart"] = counts_apart(name);
        operators.push_back(row);
    }
    // Made an object at once, so that a campaign without ignored mutants gives {} and not null.
    json why = json::object();
    for (const auto &[w, n] : ignored_by(scored))
        why[w] = n;
    json summary = tally_json(tally(c.mutants));
    summary["sections"] = sections;
    summary["operators"] = operators;
    summary["ignored_by"] = why;
    // The keys and their types are a contract with campaign_from_json, which requires an exact
    // match of the version. A change to the layout therefore goes with a new report_version.
    return {{"tool", "zarncheck mutate"},
            {"version", report_version},
            {"name", configuration_name(c)},
            {"digests", {{"program", c.digests.program}, {"equivalents", c.digests.equivalents}, {"tool", c.digests.tool}}},
            {"cc", c.cc_line},
            {"only", c.only},
            {"operators", c.operators},
            {"seed", c.seed},
            {"limit", c.limit ? json(*c.limit) : json(nullptr)},
            {"shard_count", c.shard_count},
            {"shards", c.shards},
            {"sections", c.sections},
            {"owners", c.owners},
            {"ownership_notes", c.ownership_notes},
            {"candidates", c.candidates},
            {"baseline",
             {{"assemble_seconds", c.base_assemble}, {"link_seconds", c.base_link}, {"run_seconds", c.base_run}}},
            {"timeout_ms", c.timeout_ms},
            {"jobs", c.jobs},
            {"wall_seconds", c.wall_seconds},
            {"busy_seconds", c.busy_seconds},
            {"summary", summary},
            {"mutants", mutants},
            {"warnings", c.warnings},
            {"code_digest", c.code_digest},
            {"assembly_digest", c.assembly_digest},
            {"assembly", c.assembly},
            {"source", c.source},
            {"coverage_measured", c.coverage_measured}};
}

// Rebuilds a campaign from a report of to_json. The origin, such as a file name, leads each error
// message, so that with several reports the user can tell which one was refused.
Campaign campaign_from_json(const json &j, const std::string &origin)
{
    // The object test comes first because value() throws on anything that is not an object, and
    // this check stands outside the try block below.
    if (!j.is_object() || j.value("tool", "") != "zarncheck mutate" || !j.contains("version"))
        throw InputError(fmt::format("{}: not a JSON report of zarncheck mutate (--format json)", origin));
    // Older and newer reports are both refused; nothing is converted. The version is printed with
    // dump(), which also works when it is not a number.
    if (j.at("version") != report_version)
        throw InputError(fmt::format("{}: a report of another version of zarncheck mutate (report version {}; this "
                                     "one reads version {})",
                                     origin, j.at("version").dump(), report_version));
    try {
        Campaign c;
        c.cc_line = j.at("cc").get<std::string>();
        c.name = j.at("name").get<std::string>();
        // A name equal to the compiler line is stored as empty, so only a name that says something
        // more is kept.
        if (c.name == c.cc_line)
            c.name.clear();
        const json &d = j.at("digests");
        c.digests = {d.at("program").get<std::string>(), d.at("equivalents").get<std::string>(),
                     d.at("tool").get<std::string>()};
        c.only = j.at("only").get<std::vector<std::string>>();
        c.operators = j.at("operators").get<std::vector<std::string>>();
        c.seed = j.at("seed").get<std::uint64_t>();
        // Numbers are checked before use: a negative one would be read
        // into an unsigned as a huge one, and a merge loops over the shards.
        auto count = [&](const json &v, const char *what, std::uint64_t low, std::uint64_t high) {
            // The parser gives non-negative whole numbers an unsigned type, but a JSON value built
            // in code may hold them as signed, so both are accepted. -1 and 3.0 are refused. The
            // order matters: the range is compared as unsigned only once the value is known not to
            // be negative.
            bool whole = v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
            if (!whole || v.get<std::uint64_t>() < low || v.get<std::uint64_t>() > high)
                throw InputError(fmt::format("{}: \"{}\" must be a whole number from {} to {}", origin, what, low, high));
            return v.get<std::uint64_t>();
        };
        // 2 to the power of 40, about 1.1 million million, as an upper bound for counts that have
        // no natural one.
        const std::uint64_t many = std::uint64_t(1) << 40;
        // Null means that no sample was taken, which is why a limit of 0 is refused and not read
        // as "no limit".
        if (!j.at("limit").is_null())
            c.limit = count(j.at("limit"), "limit", 1, many);
        // Read before the shards because it is their upper bound. Shards count from 1: with a
        // shard count of 4, both shard 0 and shard 5 are refused.
        c.shard_count = static_cast<unsigned>(count(j.at("shard_count"), "shard_count", 1, max_shards));
        for (const auto &k : j.at("shards"))
            c.shards.push_back(static_cast<unsigned>(count(k, "shards", 1, c.shard_count)));
        // The results of these three calls are dropped: they are here to refuse bad numbers, and
        // the fields are read further down. 86400000 ms is 24 hours.
        count(j.at("candidates"), "candidates", 0, many);
        count(j.at("timeout_ms"), "timeout_ms", 0, 86400000);
        count(j.at("jobs"), "jobs", 0, many);
        c.sections = j.at("sections").get<std::vector<std::string>>();
        c.owners = j.at("owners").get<std::map<std::string, std::string>>();
        c.ownership_notes = j.at("ownership_notes").get<std::vector<std::string>>();
        c.candidates = j.at("candidates").get<std::size_t>();
        c.base_assemble = j.at("baseline").at("assemble_seconds").get<double>();
        c.base_link = j.at("baseline").at("link_seconds").get<double>();
        c.base_run = j.at("baseline").at("run_seconds").get<double>();
        c.timeout_ms = j.at("timeout_ms").get<long>();
        c.jobs = j.at("jobs").get<unsigned>();
        c.wall_seconds = j.at("wall_seconds").get<double>();
        c.busy_seconds = j.at("busy_seconds").get<double>();
        c.warnings = j.at("warnings").get<std::vector<std::string>>();
        c.code_digest = j.at("code_digest").get<std::string>();
        c.assembly_digest = j.at("assembly_digest").get<std::string>();
        c.assembly = j.at("assembly").get<std::string>();
        c.source = j.at("source").get<std::string>();
        c.coverage_measured = j.at("coverage_measured").get<bool>();
        for (const auto &jm : j.at("mutants")) {
            MutantResult m;
            m.id = jm.at("id").get<std::string>();
            m.ordinal = jm.at("ordinal").get<std::size_t>();
            m.function = jm.at("function").get<std::string>();
            m.section = jm.at("section").get<std::string>();
            m.line = jm.at("line").get<std::size_t>();
            m.index = jm.at("index").get<std::size_t>();
            m.source.line = jm.at("source").at("line").get<std::size_t>();
            m.source.column = jm.at("source").at("column").get<std::size_t>();
            m.op = jm.at("operator").get<std::string>();
            m.variant = jm.at("variant").get<std::string>();
            m.original = jm.at("original").get<std::string>();
            m.mutated = jm.at("mutated").get<std::string>();
            // Statuses travel as names, not as enum values, so reordering the enum does not change
            // what a stored report means. An unknown name refuses the whole report, because
            // leaving out one mutant would shift the scores.
            auto status = status_from_name(jm.at("status").get<std::string>());
            if (!status)
                throw InputError(fmt::format("{}: mutant {} has an unknown status", origin, m.id));
            m.status = *status;
            // These are the keys that to_json leaves out when empty, so a missing one is no error.
            m.detected_in = jm.value("detected_in", "");
            m.detail = jm.value("detail", "");
            m.code_digest = jm.value("code_digest", "");
            m.duplicate_of = jm.value("duplicate_of", "");
            m.ignored_by = jm.value("ignored_by", "");
            c.mutants.push_back(m);
        }
        return c;
    } catch (const json::exception &e) {
        // Covers missing keys and wrong types anywhere in the block, so callers meet the same kind
        // of error as for a bad number.
        throw InputError(fmt::format("{}: malformed report: {}", origin, e.what()));
    }
}

json to_mutation_report(const Campaign &c)
{
    // A mutant stands in zarntest.c where the listing's line information
    // places it, else in the listing; the description names the listing
    // line either way. Mutants with the original's or an earlier mutant's
    // machine code are no program of their own and stay out, and so do
    // those of the operators counted apart, so that the viewer's score is
    // the campaign's.
    std::vector<std::string> asm_lines = split_lines(c.assembly), c_lines = split_lines(c.source);
    // The schema groups mutants by file, so they are gathered in two lists and attached to their
    // files at the end.
    json in_c = json::array(), in_asm = json::array();
    for (const auto &m : c.mutants) {
        // Stays null for the statuses that have no place in this report, and the check after the
        // switch then skips the mutant.
        const char *status = nullptr;
        switch (m.status) {
        case MutantStatus::KilledOutput:
        case MutantStatus::KilledCrash: status = "Killed"; break;
        case MutantStatus::Timeout: status = "Timeout"; break;
        case MutantStatus::Survived: status = "Survived"; break;
        case MutantStatus::NoCoverage: status = "NoCoverage"; break;
        case MutantStatus::CompileError: status = "CompileError"; break;
        case MutantStatus::Ignored: status = "Ignored"; break;
        case MutantStatus::SameCode:
        case MutantStatus::Duplicate: break;
        }
        if (!status || counts_apart(m.op))
            continue;
        // A source line beyond the end of the stored source counts as unknown, and the mutant
        // falls back to its place in the listing. The line, the text and the list it joins all
        // follow this one choice.
        bool in_source = m.source.known() && m.source.line <= c_lines.size();
        std::size_t line = in_source ? m.source.line : m.line;
        const std::vector<std::string> &lines = in_source ? c_lines : asm_lines;
        std::string text = line - 1 < lines.size() ? lines[line - 1] : "";
        // In the listing the mutant starts at the first character that is not a blank: "\tmovl $1,
        // %eax" gives column 2. If the line is blank or empty, the search returns npos, and adding
        // 1 wraps it to 0, which the next check turns into column 1.
        std::size_t column = in_source ? std::max<std::size_t>(m.source.column, 1) : text.find_first_not_of(" \t") + 1;
        if (column == 0 || column > text.size())
            column = 1;
        std::string reason = m.detail;
        if (!m.detected_in.empty())
            reason = "shown in " + m.detected_in + (reason.empty() ? "" : " (" + reason + ")");
        // The end column lies one past the last character, so the mark covers the rest of the
        // line: the 14 characters of "\tmovl $1, %eax" give start 2 and end 15. An empty text
        // gives 1 and 2, so the range is never empty.
        json jm = {{"id", m.id},
                   {"mutatorName", m.op},
                   {"replacement", m.mutated},
                   {"description", fmt::format("zarntest.s line {}: {} -> {} [{}, {}]", m.line, m.original,
                                               shown(m.mutated), m.section, m.function)},
                   {"location",
                    {{"start", {{"line", line}, {"column", column}}},
                     {"end", {{"line", line}, {"column", std::max(column, text.size()) + 1}}}}},
                   {"status", status}};
        if (!reason.empty())
            jm["statusReason"] = reason;
        (in_source ? in_c : in_asm).push_back(jm);
    }
    // The listing is entered even without mutants of its own; the C file is added only when the
    // campaign carries its source.
    json files = {{"zarntest.s", {{"language", "asm"}, {"source", c.assembly}, {"mutants", in_asm}}}};
    if (!c.source.empty())
        files["zarntest.c"] = {{"language", "c"}, {"source", c.source}, {"mutants", in_c}};
    return {{"schemaVersion", "1"}, {"thresholds", {{"high", 80}, {"low", 60}}}, {"files", files}};
}

// Combines campaigns that were split into shards. Every part must agree with the first on whatever
// decides which mutants exist and how they fare; any difference throws, and no partial result is
// returned.
Campaign merge_campaigns(const std::vector<Campaign> &parts)
{
    if (parts.empty())
        throw InputError("--merge needs at least one report");
    // Starts as a copy of the first part, which supplies the shared settings along with the
    // sections, owners, baseline times and timeout. Whatever is added up over the parts is reset
    // here, because the loop visits the first part again and would otherwise count it twice.
    Campaign c = parts.front();
    c.shards.clear();
    c.mutants.clear();
    c.warnings.clear();
    c.jobs = 0;
    c.wall_seconds = c.busy_seconds = 0;
    std::set<unsigned> shards;
    std::set<std::string> ids, warnings;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Campaign &p = parts[i];
        // Returns the error for the caller to throw. Reports are numbered from 1 in the order
        // given.
        auto differs = [&](const char *what) {
            return InputError(fmt::format("report {} does not belong with the first: other {}", i + 1, what));
        };
        if (configuration_name(p) != configuration_name(c))
            throw differs("configuration");
        if (p.cc_line != c.cc_line)
            throw differs("compiler");
        if (p.digests != c.digests)
            throw InputError(fmt::format("report {} does not belong with the first: other {}", i + 1,
                                         fmt::join(digest_differences(p.digests, c.digests, "in it",
                                                                      "in the first"), ", ")));
        if (p.assembly_digest != c.assembly_digest || p.code_digest != c.code_digest)
            throw differs("program or assembly listing");
        if (p.operators != c.operators || p.only != c.only)
            throw differs("operators or sections");
        if (p.seed != c.seed || p.limit != c.limit)
            throw differs("sample (seed or limit)");
        if (p.shard_count != c.shard_count)
            throw differs("shard count");
        // insert() reports whether the number was new. Parts holding shards 1,2 and 2,3 are
        // refused at the second 2, since its mutants would count double.
        for (unsigned k : p.shards)
            if (!shards.insert(k).second)
                throw InputError(fmt::format("shard {}/{} is given twice", k, c.shard_count));
        // Checked as well as the shard numbers, because campaigns that were not split properly can
        // overlap while their shard numbers differ.
        for (const auto &m : p.mutants) {
            if (!ids.insert(m.id).second)
                throw InputError(fmt::format("mutant {} is in more than one report", m.id));
            c.mutants.push_back(m);
        }
        // A warning that several parts share is kept once, at its first place.
        for (const auto &w : p.warnings)
            if (warnings.insert(w).second)
                c.warnings.push_back(w);
        // Treats the parts as run side by side: jobs and work add up, while the wall time is that
        // of the slowest. Two parts of 4 jobs taking 100 s and 80 s become 8 jobs and 100 s.
        c.jobs += p.jobs;
        c.wall_seconds = std::max(c.wall_seconds, p.wall_seconds);
        c.busy_seconds += p.busy_seconds;
    }
    c.shards.assign(shards.begin(), shards.end());
    // A missing shard gives a warning and not an error, so an incomplete set can still be
    // reported. With shards 1 and 3 of 4, there is one warning each for 2 and 4.
    for (unsigned k = 1; k <= c.shard_count; ++k)
        if (!shards.count(k))
            c.warnings.push_back(fmt::format("shard {}/{} is missing: the figures cover only part of the campaign", k,
                                             c.shard_count));
    // Puts the mutants back in campaign order, whatever the order of the reports, so that the
    // result does not depend on how they were listed. This has to come before the duplicates are
    // resolved: a duplicate refers to an earlier mutant, and a part alone cannot see one that
    // another part holds.
    std::sort(c.mutants.begin(), c.mutants.end(),
              [](const MutantResult &a, const MutantResult &b) { return a.ordinal < b.ordinal; });
    resolve_duplicates(c.mutants, c.code_digest);
    return c;
}

} // namespace zarn
