// Whole files in and out of memory, for the steps that copy, rewrite or map
// the program's source.
#pragma once

#include <string>

namespace zarn {

// Throws InputError when text (the start of the file at path) begins with
// a UTF-8 byte-order mark, which some editors write: it would be taken as
// part of the first line or the first name. Every data file is refused
// alike, with a message that names the mark.
void refuse_byte_order_mark(const std::string &text, const std::string &path);

// The bytes of the file at path; throws std::runtime_error ("cannot read
// PATH: reason") when it cannot be opened or read.
std::string read_file(const std::string &path);

} // namespace zarn
