// Rendering check results: a text report for people (colour optional), a
// table of sections against configurations, an HTML page of the same, and
// TAP, JUnit XML and JSON for machines.
#pragma once

#include "zarncheck/check/result.hpp"

#include <string>
#include <vector>

namespace zarn {

struct SourceMap;
struct BaselineComparison;

enum class Format { Text, Tap, Junit, Json, Html, Markdown };

// What every report records of the run as a whole; an empty field is not
// known and left out.
struct ReportMeta {
    std::string tool_version;   // zarncheck's, "1.0.0"
    std::string program_sha256; // of the zarntest.c that was built
    std::string timestamp;      // when the run ended, UTC, ISO 8601
};

struct ReportOptions {
    ReportMeta meta;
    bool color = false;  // ANSI colours in the text report
    bool strict = false; // expected deviations count as failures
    std::vector<std::string> all_sections; // run order, for the table and per-section test cases
    // Where each expected line comes from in zarntest.c, for the lines that
    // text and JSON cite (differing lines, the line that never came); null:
    // not known.
    const SourceMap *sources = nullptr;
    // --baseline: how the run compares with an earlier one; null: no baseline.
    const BaselineComparison *baseline = nullptr;
};

std::string render_report(const std::vector<ConfigResult> &results, Format format,
                          const ReportOptions &options);

// The verdict line of a configuration, e.g. "36 of 38 sections build: 35
// match, 1 differs; sizeof_test and local_label_test do not build".
std::string summary_text(const ConfigResult &result);

// 0 when every configuration matches or differs only by expected deviations
// (those fail under strict, and so do stale deviations), 1 otherwise; 2 for
// an empty list, since checking nothing is no success.
int exit_status(const std::vector<ConfigResult> &results, bool strict);
// The same, but with a baseline 1 only for what newly fails or fails
// otherwise than it did.
int exit_status(const std::vector<ConfigResult> &results, const ReportOptions &options);

} // namespace zarn
