// What the unmutated program runs, and where its instructions come from in
// the C source: the two facts about a mutant's instruction that the listing
// alone does not tell.
#pragma once

#include "zarncheck/mutate/asm.hpp"
#include "zarncheck/mutate/campaign.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zarn {

// The listing with a marker before each instruction of listing.instructions
// (movb $1 into a byte of its own, which changes no flag and no register)
// and a destructor that writes those bytes to standard error when the
// program exits, after coverage_dump_header. Addresses are absolute: the
// build needs text relocations, which the linker allows in an i386 PIE.
std::string coverage_listing(const AsmListing &listing);

inline const char *coverage_dump_header = "\nzarncheck-reached\n";

// Which instructions ran, from the standard error of a run of the coverage
// build; nullopt when the dump is missing or has another size.
std::optional<std::vector<bool>> reached_instructions(const std::string &err, std::size_t count);

// The location in `file` of every instruction of `plain` (by its position
// in plain.instructions), read from the .loc directives of `located`, the
// same program compiled with line information. The lines that .loc names
// are those that #line directives of `source` (the text of `file`) make
// them; they are mapped back to the lines of the file, and a line that
// two places of the file claim stays unknown. A function whose
// instructions do not line up one to one with those of its located twin
// gets no locations rather than wrong ones.
std::vector<SourceLocation> source_locations(const AsmListing &plain, const std::string &located,
                                             const std::string &file, const std::string &source);

} // namespace zarn
