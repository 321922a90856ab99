// The expected data files that are JSON arrays of entries (deviations.json,
// hints.json): read and parsed once, in one place, with the same messages.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace zarn {

// The array in the file at path; kind names its entries in messages
// ("deviation" gives "cannot read deviation file ...", "expected an array of
// deviations"). Throws InputError when the file cannot be read, is not JSON
// or holds something other than an array.
nlohmann::json load_json_array(const std::string &path, const std::string &kind);

} // namespace zarn
