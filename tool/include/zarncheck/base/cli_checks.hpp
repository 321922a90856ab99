// Checks of option values shared by zarncheck's subcommands.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace zarn {

// A number above 0 ("inf" included). CLI::PositiveNumber would print the
// whole range of a double on failure.
const CLI::Validator &positive_number();

// A file name that is not empty: "-o $UNSET" must not quietly mean the
// default.
const CLI::Validator &file_name();

// An --output of "-" is standard output, as for most tools: it becomes the
// empty name that means standard output.
void standard_output_dash(std::string &output);

} // namespace zarn
