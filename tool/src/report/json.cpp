// The JSON report, version 2; tool/report-schema.json describes it. Fields
// are present only where they tell something that happened: a section that
// was not run has no diff, a build that worked no diagnostics, a run that
// exited no signal. Bytes that are not UTF-8 are replaced by U+FFFD.
#include "zarncheck/report/common.hpp"
#include "zarncheck/check/source_map.hpp"

#include <nlohmann/json.hpp>

namespace zarn {

using nlohmann::json;

namespace {


// nlohmann reads a braced list as an object when each element is a pair that starts with a string;
// otherwise it would build an array. The builders below rely on this too.
json excerpt_json(const Excerpt &e) { return {{"lines", e.lines}, {"left_out", e.left_out}}; }

// Shared by printed_at and called_from, so both have the same shape in the report.
json site_json(const SourceSite &site)
{
    return {{"line", site.line}, {"text", site.text}, {"function", site.function}};
}

// Turns one section's result into an object. The first four keys are present for every section and
// the rest depend on the outcome. Sources may be null, and then no cited lines are looked up.
json section_json(const ConfigResult &r, const SectionResult &s, const SourceMap *sources)
{
    json j = {{"section", s.section},
              {"outcome", status_name(s.status)},
              {"first_line", s.first_line},
              {"line_count", s.line_count}};
    if (!s.diff.lines.empty())
        j["diff"] = s.diff.lines;
    // Tied to the outcome and not to the list, so an expected deviation has this key even if the
    // list is empty.
    if (s.status == SectionStatus::ExpectedDeviation)
        j["deviation_reasons"] = s.diff.deviation_reasons;
    if (s.status == SectionStatus::NotBuilt)
        j["diagnostics"] = excerpt_json(s.diagnostics);
    if (s.same_as_whole)
        j["same_as_whole"] = true;
    // Needs both the outcome and a known place: a section that was not built may have diagnostics
    // without a source line.
    if (s.status == SectionStatus::NotBuilt && s.diagnostic_source)
        j["diagnostic_source"] = {{"line", s.diagnostic_source->line}, {"text", s.diagnostic_source->text}};
    if (!s.hints.empty()) {
        json hints = json::array();
        for (const auto &h : s.hints) {
            json hint = {{"name", h.name}, {"advice", h.advice}};
            // The flag is optional within a hint; name and advice are always written.
            if (!h.flag.empty())
                hint["flag"] = h.flag;
            hints.push_back(hint);
        }
        j["hints"] = hints;
    }
    // Says where the output stopped. The place comes from s.stop, but the signal and exit status
    // come from the section itself.
    if (s.stop) {
        json stop = {{"line", s.stop->line},
                     {"line_in_section", s.stop->line_in_section},
                     {"expected", s.stop->expected}};
        // A signal of 0 counts as none. The exit status is tested for presence instead, so a
        // status of 0 is still written.
        if (s.signal)
            stop["signal"] = s.signal;
        if (s.exit_code)
            stop["exit_status"] = *s.exit_code;
        if (!s.stop->after_section.empty())
            stop["after_section"] = s.stop->after_section;
        j["stop"] = stop;
    }
    json cited = json::array();
    for (std::size_t line : sources ? cited_in(s) : std::vector<std::size_t>{})
        if (const LineSource *source = sources->find(line - 1)) {
            json entry = {{"line", line}, {"printed_at", site_json(source->printed_at)}};
            // Present only when the map also recorded a calling place for the line.
            if (source->called_from)
                entry["called_from"] = site_json(*source->called_from);
            cited.push_back(entry);
        }
    if (!cited.empty())
        j["sources"] = cited;
    // Called whether or not there is a source map; the pointer is passed on as it is, null
    // included.
    if (auto call = crossing_call_of(r, s, sources))
        j["crossing_call"] = {
            {"caller_line", call->caller_line}, {"caller_text", call->caller_text}, {"callee", call->callee}};
    return j;
}

// These strings are part of the report's format, so changing one affects its readers. There is no
// default case, which lets a compiler warn when an enumerator is added but not handled here; a
// value outside the enumeration falls through to "unknown".
const char *run_end_name(RunEnd e)
{
    switch (e) {
    case RunEnd::Exited: return "exited";
    case RunEnd::Signaled: return "signal";
    case RunEnd::TimedOut: return "timed out";
    case RunEnd::OutputCut: return "output cut";
    case RunEnd::NotStarted: return "not started";
    }
    return "unknown";
}

// The end of the run decides which detail goes with it: an exit status, a signal, an output limit
// or a spawn error. A run that timed out has none of these, and its end alone tells the story.
json run_json(const RunInfo &run)
{
    json j = {{"sections", run.sections},
              {"end", run_end_name(run.end)},
              {"used_pty", run.used_pty},
              {"stderr", excerpt_json(run.stderr_excerpt)},
              {"seconds", run.seconds}};
    // Tests how the run ended and not the code, so a normal exit with 0 is written as exit_status
    // 0.
    if (run.end == RunEnd::Exited)
        j["exit_status"] = run.exit_code;
    if (run.end == RunEnd::Signaled)
        j["signal"] = run.signal;
    if (run.end == RunEnd::OutputCut)
        j["output_limit"] = run.output_limit;
    if (run.end == RunEnd::NotStarted)
        j["spawn_error"] = run.spawn_error;
    // Tests presence, not content: a partial line that is present but empty would still be
    // written.
    if (run.partial_line)
        j["partial_line"] = *run.partial_line;
    if (!run.after_stop_in.empty())
        j["after_stop_in"] = run.after_stop_in;
    return j;
}

json build_json(const BuildAttempt &b)
{
    json j = {{"sections", b.sections}, {"flags", b.flags}, {"split", b.split}, {"ok", b.ok}, {"seconds", b.seconds}};
    // A reader must look at ok first, because failure, diagnostics and blamed exist only when it
    // is false.
    if (!b.ok) {
        j["failure"] = b.failure;
        j["diagnostics"] = excerpt_json(b.diagnostics);
        j["blamed"] = b.blamed;
    }
    return j;
}


} // namespace

// Builds the whole document in memory and serializes it once at the end. Configurations, and the
// sections, builds and runs inside them, keep the order they have in the results.
std::string render_json(const std::vector<ConfigResult> &results, const ReportOptions &options)
{
    json configs = json::array();
    for (const auto &r : results) {
        // These three start as arrays so that a configuration without any builds or runs gives []
        // and not null.
        json sections = json::array(), builds = json::array(), runs = json::array();
        for (const auto &s : r.sections)
            sections.push_back(section_json(r, s, options.sources));
        for (const auto &b : r.builds)
            builds.push_back(build_json(b));
        for (const auto &run : r.runs)
            runs.push_back(run_json(run));
        // Starts as an empty object, so the compiler key is present even when neither the id nor
        // the version line is known.
        json compiler = json::object();
        if (!r.compiler_id.empty())
            compiler["id"] = r.compiler_id;
        if (!r.compiler_version_line.empty())
            compiler["version_line"] = r.compiler_version_line;
        // The verdict comes from the result alone, while failed also takes the strict option into
        // account. A reader that wants pass or fail should use failed.
        json entry = {
            {"name", r.name},
            {"command", r.command},
            {"compiler", compiler},
            {"verdict", verdict_name(r.verdict)},
            {"summary", summary_text(r)},
            {"failed", config_fails(r, options.strict)},
            {"sections", sections},
            {"builds", builds},
            {"runs", runs},
            {"stale_deviations", r.stale_deviations},
            {"built_apart", r.built_apart},
            {"build_seconds", r.build_seconds},
            {"run_seconds", r.run_seconds},
        };
        // No timeout is written as null, which keeps it apart from a timeout of 0. Both branches
        // are wrapped in json because the two sides of the conditional need a common type.
        entry["setup"] = {{"exec_wrapper", r.setup.exec_wrapper},
                          {"timeout_seconds", r.setup.timeout_seconds ? json(*r.setup.timeout_seconds) : json(nullptr)},
                          {"only", r.setup.only},
                          {"skip", r.setup.skip}};
        if (!r.switches_ignored.empty())
            entry["switches_ignored"] = r.switches_ignored;
        if (r.mixed) {
            entry["mixed"] = {{"configuration", r.mixed->config},
                              {"tested_half", r.mixed->tested_half},
                              {"reference", r.mixed->reference}};
            if (!r.mixed->reference_id.empty())
                entry["mixed"]["reference_id"] = r.mixed->reference_id;
        }
        // The entry holds all sections, builds and runs of the configuration, so it is moved to
        // avoid a deep copy. It must not be used after this.
        configs.push_back(std::move(entry));
    }
    // The status is computed from all results together with the options, so it covers the report
    // as a whole, unlike failed, which belongs to one configuration.
    json doc = {{"report", "zarncheck"},
                {"version", 2},
                {"strict", options.strict},
                {"exit_status", exit_status(results, options)},
                {"configurations", configs}};
    // Without a baseline the key is absent, which differs from a baseline with four empty lists,
    // where nothing changed.
    if (const BaselineComparison *b = options.baseline) {
        // Converts each of the four lists in the same way. The earlier outcome is written only
        // when one is recorded.
        auto entries = [](const std::vector<BaselineEntry> &list) {
            json out = json::array();
            for (const auto &e : list) {
                json entry = {{"configuration", e.config}, {"section", e.section}, {"outcome", e.outcome}};
                if (!e.was.empty())
                    entry["was"] = e.was;
                out.push_back(entry);
            }
            return out;
        };
        doc["baseline"] = {{"file", b->file},
                           {"newly_failing", entries(b->newly_failing)},
                           {"newly_fixed", entries(b->newly_fixed)},
                           {"still_failing", entries(b->still_failing)},
                           {"changed", entries(b->changed)}};
    }
    // Each of these three is written only when it was supplied, so a report without a timestamp
    // has no such key and not an empty string.
    if (!options.meta.tool_version.empty())
        doc["tool_version"] = options.meta.tool_version;
    if (!options.meta.program_sha256.empty())
        doc["program_sha256"] = options.meta.program_sha256;
    if (!options.meta.timestamp.empty())
        doc["timestamp"] = options.meta.timestamp;
    // Indents by two spaces and writes non-ASCII characters as UTF-8 rather than as escapes. The
    // replace handler matters because program output may hold arbitrary bytes: the default handler
    // would throw on invalid UTF-8 and there would be no report. Keys come out sorted by name,
    // whatever the order of insertion above.
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
} // namespace zarn
