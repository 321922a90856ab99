/*
 * Offers one shared command-line validator, which accepts text that strtod reads to its end as a
 * value above 0.
 */
#include "zarncheck/cli_checks.hpp"

#include <cstdlib>
#include <string>

namespace zarn {

const CLI::Validator &positive_number()
{
    static const CLI::Validator check(
        [](std::string &text) {
            char *end = nullptr;
            double value = std::strtod(text.c_str(), &end);
            return *end == '\0' && value > 0 ? std::string() : "must be a number above 0, not " + text;
        },
        "");
    return check;
}

} // namespace zarn
