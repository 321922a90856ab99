// A compiler configuration to check, and the matrix files that list them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zarn {

struct Config {
    std::string name;                 // e.g. "gcc-O2", or the command line as given
    std::vector<std::string> command; // the compiler command, split into words
    // A configuration's own choices (a row of a matrix file); they apply to
    // it alone, on top of the run's --only and --skip.
    std::vector<std::string> only, skip;
    std::optional<std::vector<std::string>> exec_wrapper; // replaces --exec
    std::optional<std::chrono::milliseconds> run_timeout; // replaces --timeout
};

// A matrix file: "name<TAB>command" rows, and after them optional columns
// "skip=S1,S2", "only=S1,S2", "exec=WRAPPER" and "timeout=SECONDS"; '#'
// comment lines and blank lines. Throws InputError for a missing file, a row
// without a tab, an empty or badly quoted command, a name given twice, an
// unknown column or section, or a bad timeout. sections are the valid
// section names (empty: not checked).
std::vector<Config> load_matrix(const std::string &path, const std::vector<std::string> &sections = {});

} // namespace zarn
