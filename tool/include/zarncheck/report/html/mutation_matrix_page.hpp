// The HTML summary of a matrix of mutation campaigns: the sections against
// the configurations with the score of each, every configuration linked to
// its own page, and the jobs that brought no result.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace zarn::html {

// `summary` is the matrix summary (matrix_summary); a configuration whose
// "report" names a file is linked to it, relative to the page.
std::string mutation_matrix_page(const nlohmann::json &summary);

} // namespace zarn::html
