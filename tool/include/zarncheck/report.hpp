// Rendering check results: a text report for people (colour optional), a
// table of sections against configurations, an HTML page of the same, and
// TAP, JUnit XML and JSON for machines.
#pragma once

#include "zarncheck/result.hpp"

#include <string>
#include <vector>

namespace zarn {

enum class Format { Text, Tap, Junit, Json, Html };

struct ReportOptions {
    bool color = false;  // ANSI colours in the text report
    bool strict = false; // expected deviations count as failures
    std::vector<std::string> all_sections; // run order, for the table and per-section test cases
};

std::string render_report(const std::vector<ConfigResult> &results, Format format,
                          const ReportOptions &options);

// 0 when every configuration matches or differs only by expected deviations
// (those fail under strict, and so do stale deviations), 1 otherwise; 2 for
// an empty list, since checking nothing is no success.
int exit_status(const std::vector<ConfigResult> &results, bool strict);

} // namespace zarn
