// Content digests, for caches keyed by what a file holds.
#pragma once

#include <string>

namespace zarn {

// The SHA-256 of data, as 64 lower-case hexadecimal digits.
std::string sha256_hex(const std::string &data);

} // namespace zarn
