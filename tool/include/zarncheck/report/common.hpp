// Helpers that the report formats share (report.cpp); each format's
// renderer lives in a file of its own (text.cpp, tap.cpp, junit.cpp,
// json.cpp, html/).
#pragma once

#include "zarncheck/report/report.hpp"
#include "zarncheck/report/baseline.hpp"
#include "zarncheck/check/source_map.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zarn {

// "signal 11 (SIGSEGV)".
std::string signal_text(int sig);
// "1 section", "2 sections".
std::string plural(std::size_t n, const char *one, const char *many);
// Whether a configuration counts as failed (strict: expected and stale
// deviations too).
bool config_fails(const ConfigResult &r, bool strict);
// "a", "a and b", "a, b and c".
std::string name_list(const std::vector<std::string> &names);
// Why a section's run stopped, with the line that never came.
std::string stop_text(const SectionResult &s);
// How a run that did not finish ended, for the verdict line.
std::string run_problem(const RunInfo &run, const ConfigResult &r);
// What a later run was: "later run: longlong_test crashed, so the 2 sections
// after it ran without it and the sections before it: a and b".
std::string later_run_note(const std::string &stopped_in, const std::string &outcome,
                           const std::vector<std::string> &sections);
// The runs that are not later runs past a stop.
std::size_t first_runs(const ConfigResult &r);
// For sections that build only in parts: the first build that held them
// all and failed.
const BuildAttempt *failed_whole_build(const ConfigResult &r);
std::string apart_message(const ConfigResult &r);
// The sections a table or a test report lists: the run order.
std::vector<std::string> section_rows(const std::vector<ConfigResult> &results, const ReportOptions &options);
// The compiler's --version line, or "unknown compiler".
std::string identity_text(const ConfigResult &r);
// The lines of the whole transcript that a section's report cites.
std::vector<std::size_t> cited_in(const SectionResult &s);

// The first change of a section's diff: the expected line and what came
// instead. line is its number in the whole expected transcript; for a line
// printed where none was expected, the number of the line it follows (0:
// before the first).
struct FirstDifference {
    std::size_t line = 0;
    std::optional<std::string> expected, actual;
};
std::optional<FirstDifference> first_difference(const SectionDiff &d);
// "line 262: expected "after call: 5 -2", got "after call: 5 254"".
std::string difference_text(const FirstDifference &d);
// The line of zarntest.c that a section's report points at: the statement
// that printed its first cited line (the section's own call, when a helper
// printed it), or the line that its first error names; 0 when not known.
std::size_t source_line_of(const SectionResult &s, const SourceMap *sources);
// For a section of a mixed build that failed otherwise than in its whole
// build (an ABI finding): the call that crosses the halves for its cited
// lines; nothing for any other section or without a source map.
std::optional<CrossingCall> crossing_call_of(const ConfigResult &r, const SectionResult &s,
                                             const SourceMap *sources);

// What a test report says of one section: passed, failed, an error, or
// skipped, with a message and details.
struct CaseReport {
    enum Kind { Pass, Failure, Error, Skip } kind = Pass;
    std::string type;    // "differs", "does not build", "crash", ...
    std::string message; // one line
    std::string details; // several lines
};

// The lines of an excerpt, with "... N more lines not shown".
std::string excerpt_text(const Excerpt &e);
CaseReport case_report(const ConfigResult &r, const SectionResult &s, bool strict);
// Runs that failed after their last section, which no section is blamed for.
std::vector<const RunInfo *> unblamed_failures(const ConfigResult &r);

// How a configuration ran, for the reports: "under 'qemu-i386', timeout
// 10 s, only a, b, skip c" ("no timeout" for none).
std::string setup_text(const RunSetup &setup);
// Whether a configuration ran other than plainly (a wrapper, a chosen set
// of sections, a time limit other than the default): the text report then
// says how.
bool notable_setup(const RunSetup &setup);
// "zarncheck 1.0.0, zarntest.c sha256 HEX, TIMESTAMP", as far as known.
std::string meta_text(const ReportMeta &meta);

// "1 of 3 configurations fails: gcc-O2", "all 2 configurations pass".
std::string run_summary(const std::vector<ConfigResult> &results, bool strict);
// The last line of the text report: what ran (meta_text) and how it went.
std::string closing_line(const std::vector<ConfigResult> &results, const ReportOptions &options);

// "1 newly failing, 0 newly fixed, 2 still failing, 0 changed".
std::string baseline_counts(const BaselineComparison &b);
// "gcc-O2: cast_test (differs; was match)".
std::string baseline_entry_text(const BaselineEntry &e, BaselineComparison::Group group);
// The four groups in the order reports show them: what fails the run first.
struct BaselineGroupView {
    const char *name;
    BaselineComparison::Group group;
    const std::vector<BaselineEntry> *entries;
};
std::vector<BaselineGroupView> baseline_groups(const BaselineComparison &b);

// The renderers of the formats.
std::string render_text(const std::vector<ConfigResult> &results, const ReportOptions &options);
std::string render_tap(const std::vector<ConfigResult> &results, const ReportOptions &options);
std::string render_junit(const std::vector<ConfigResult> &results, const ReportOptions &options);
std::string render_json(const std::vector<ConfigResult> &results, const ReportOptions &options);
std::string render_markdown(const std::vector<ConfigResult> &results, const ReportOptions &options);

} // namespace zarn
