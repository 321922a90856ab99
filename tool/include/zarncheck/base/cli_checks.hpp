// Checks of option values shared by zarncheck's subcommands.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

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

// Throws InputError ("cannot write the WHAT to PATH: reason") unless PATH can
// be written: its directory exists, it is no directory, it can be opened for
// writing (tried without changing it; a file made for the try is removed),
// and it is none of the inputs, which writing it would destroy. Long runs
// call it first, so that their result is not lost at the end.
void check_output_file(const std::string &path, const std::string &what, const std::vector<std::string> &inputs);

} // namespace zarn
