// The HTML report of zarncheck: the verdict of every configuration, a grid
// of sections against configurations, and what went wrong in each cell
// that is not a match. One self-contained page that runs no script.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zarn::html {

// `report` is zarncheck's JSON report (--format json); `sections` the rows
// of the grid in run order (empty: every section some configuration holds).
std::string matrix_page(const nlohmann::json &report, const std::vector<std::string> &sections);

} // namespace zarn::html
