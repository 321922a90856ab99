/*
 * Checks for command-line option values, where a validator accepts with an empty string and
 * refuses with a message, and the turning of "-" into an empty output name.
 */
#include "zarncheck/base/cli_checks.hpp"

#include <cstdlib>
#include <string>

namespace zarn {

const CLI::Validator &positive_number()
{
    static const CLI::Validator check(
        [](std::string &text) {
            char *end = nullptr;
            double value = std::strtod(text.c_str(), &end);
            // Empty text and "nan" fail on value > 0, "10s" on the end pointer.
            return *end == '\0' && value > 0 ? std::string() : "must be a number above 0, not " + text;
        },
        "");
    return check;
}

const CLI::Validator &file_name()
{
    static const CLI::Validator check(
        [](std::string &text) { return text.empty() ? std::string("an empty file name") : std::string(); }, "");
    return check;
}

void standard_output_dash(std::string &output)
{
    if (output == "-")
        output.clear();
}

} // namespace zarn
