// Advice for builds that fail on a known construct: expected/hints.json
// lists, for each, a pattern of the diagnostic that compilers print, the
// sections whose code holds the construct, what the construct is and how to
// build it anyway.
#pragma once

#include "zarncheck/check/result.hpp"

#include <regex>
#include <string>
#include <vector>

namespace zarn {

struct Hint {
    std::string name;                  // e.g. "implicit-int"
    std::string pattern;               // ECMAScript regular expression, searched in each diagnostic line
    std::vector<std::string> sections; // where the construct stands; empty: anywhere
    std::string advice;                // what the construct is and what builds it
    std::string flag;                  // the compiler flag that builds it, if one does
    // Compiler commands that print the diagnostic today (the test suite
    // checks that the pattern still matches what they print).
    std::vector<std::string> seen_with;
    std::regex compiled;
};

// Throws InputError on a missing or malformed file (a pattern that is not
// a regular expression included).
std::vector<Hint> load_hints(const std::string &path);

// Diagnostic lines are searched up to this many bytes: a regular
// expression over a line of unbounded length could exhaust the stack.
constexpr std::size_t hint_line_limit = 4096;

// The hints that a failed build calls for, each once and in the order of
// the list: those whose pattern matches one of the diagnostic lines and
// that name one of sections (the sections the failure is traced to, or
// those the build holds), or no section at all.
std::vector<const Hint *> matching_hints(const std::vector<Hint> &hints,
                                         const std::vector<std::string> &diagnostic_lines,
                                         const std::vector<std::string> &sections);

// Gives each section of result that does not build the hints that its
// diagnostics call for.
void apply_hints(ConfigResult &result, const std::vector<Hint> &hints);

} // namespace zarn
