// The HTML report of a mutation campaign: the mutation-testing-elements
// viewer showing the campaign's mutation-testing report, with our per-section
// and per-operator figures beside it. One file that works offline.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace zarn::html {

// `campaign` is the campaign's JSON report (--format json: its "cc",
// "summary" and "warnings" are used), `mutation_report` its report in the
// mutation-testing report schema (--format mutation-report).
std::string mutation_page(const nlohmann::json &campaign, const nlohmann::json &mutation_report);

} // namespace zarn::html
