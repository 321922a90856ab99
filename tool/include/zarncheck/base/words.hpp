// Splitting a command line given as one string (--cc, --exec, the matrix)
// into words, as a POSIX shell would split it, without running a shell.
#pragma once

#include <string>
#include <vector>

namespace zarn {

// Blanks separate words; single quotes keep everything up to the next single
// quote; double quotes keep everything but let a backslash escape $ ` " \ and
// newline; outside quotes a backslash keeps the next character. Nothing is
// expanded ($VAR, ~ and * stay as they are). Throws InputError for an
// unbalanced quote or a backslash at the end.
std::vector<std::string> split_command(const std::string &line);

// The words joined back into one line that split_command reads the same way
// (quoted where needed), for messages and reports.
std::string join_command(const std::vector<std::string> &words);

// The fields of text between separators, empty ones included ("a..b" split
// at '.' gives "a", "", "b"); text without a separator is one field.
std::vector<std::string> split_fields(const std::string &text, char separator);

} // namespace zarn
