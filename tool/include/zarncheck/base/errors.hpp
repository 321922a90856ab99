// The errors that zarncheck reports to its user rather than as a verdict.
#pragma once

#include <stdexcept>

namespace zarn {

// Bad input (missing or malformed file, unknown section name, a command
// that cannot be split, ...): the tool reports the message and exits with
// status 2.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace zarn
