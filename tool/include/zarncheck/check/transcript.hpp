// The expected transcript and its section index: loading, validating,
// cutting into sections and restricting to the sections a build holds.
#pragma once

#include "zarncheck/base/errors.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace zarn {

struct Section {
    std::string name;
    std::size_t first = 0; // index of its first line in the transcript (0-based)
    std::size_t count = 0; // number of lines
    // Index of its first line in the whole expected transcript: the same as
    // first there, kept by restrict_to, so that reports cite the numbers of
    // the whole transcript whatever a build holds.
    std::size_t origin = 0;
};

struct Expected {
    std::vector<std::string> lines;   // without their newlines
    std::vector<Section> sections;    // in run order, contiguous
    bool final_newline = true;        // the transcript text ends with a newline
    std::vector<std::string> names() const;
    const Section *find(const std::string &name) const; // nullptr if unknown
    const Section &section_of_line(std::size_t line) const; // line < lines.size()
};

// Splits text into lines at '\n'. A last line without its newline is kept
// as a line of its own (a transcript cut short by a crash ends that way).
std::vector<std::string> split_lines(const std::string &text);

// Loads the transcript and the index ("name<TAB>first_line<TAB>count" rows,
// 1-based first lines, '#' comment lines); throws InputError when a file is
// missing or the index does not cut the transcript into contiguous sections.
Expected load_expected(const std::string &transcript_path, const std::string &index_path);

// Throws InputError unless every section of the index is one that the
// program at source_path can leave out (it reads -DZT_SKIP_<name>): a name
// it does not know would leave out nothing, and the whole program would be
// held against a part of the transcript.
void check_index_against_program(const Expected &expected, const std::string &index_path,
                                 const std::string &source_path);

// The expected transcript of a build that holds only the named sections,
// kept in run order; throws InputError for an unknown name, listing the
// valid ones.
Expected restrict_to(const Expected &all, const std::vector<std::string> &names);

// The names of all sections minus the skipped ones, or only the chosen ones
// (in run order), as --skip and --only select them; validates the names.
// Both may be given (the chosen ones minus the skipped ones); an empty
// selection is an InputError.
std::vector<std::string> select_sections(const Expected &all, const std::vector<std::string> &only,
                                         const std::vector<std::string> &skip);

} // namespace zarn
