// Whole files in and out of memory, for the steps that copy, rewrite or map
// the program's source.
#pragma once

#include <string>

namespace zarn {

// The bytes of the file at path; throws std::runtime_error ("cannot read
// PATH: reason") when it cannot be opened or read.
std::string read_file(const std::string &path);

} // namespace zarn
