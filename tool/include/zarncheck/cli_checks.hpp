// Checks of option values shared by zarncheck's subcommands.
#pragma once

#include <CLI/CLI.hpp>

namespace zarn {

// A number above 0 ("inf" included). CLI::PositiveNumber would print the
// whole range of a double on failure.
const CLI::Validator &positive_number();

} // namespace zarn
