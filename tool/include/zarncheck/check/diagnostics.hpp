// Tracing a failed build to the sections that caused it: which section's
// code each line of zarntest.c holds (its "#ifdef ZT_HAS_<section>" ...
// "#endif" blocks), and which lines of the compiler's diagnostics name
// zarntest.c and a line.
#pragma once

#include "zarncheck/check/result.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zarn {

class SectionLines {
  public:
    // Reads the source at path; sections are the names that a block
    // "#ifdef ZT_HAS_<name>" may hold. Line numbers are those a compiler
    // reports, after the file's "#line" directives. Throws InputError when
    // the file cannot be read.
    SectionLines(const std::string &path, const std::vector<std::string> &sections);

    // The section whose code stands on that line of zarntest.c; nullopt when
    // the line is outside every section's block (the driver, the section
    // selection, shared helpers), or when directives give that number to
    // lines of different places.
    std::optional<std::string> section_at(std::size_t line) const;

    // The line of the file that bears that number (as a compiler reports it):
    // its place in the file as it stands (1-based) and its text; nullopt
    // when no line or more than one bears it.
    std::optional<std::pair<std::size_t, std::string>> source_at(std::size_t line) const;

  private:
    // For each line number, where the lines bearing it stand ("" for
    // outside every section).
    std::map<std::size_t, std::set<std::string>> owners_;
    // For each line number, the places in the file of the lines bearing it.
    std::map<std::size_t, std::vector<std::size_t>> places_;
    std::vector<std::string> text_;
};

// The line of zarntest.c that a diagnostic line names, in any of the forms
// compilers use: "zarntest.c:12:5: error", "zarntest.c:12: error",
// "zarntest.c, line 12: ...", "\"zarntest.c\", line 12: ...",
// "zarntest.c(12)" (with or without a directory before the name).
std::optional<std::size_t> diagnostic_line_number(const std::string &line);

// Whether a diagnostic line reports an error (it says "error" or "fatal",
// in any case) rather than a warning or a note.
bool reports_error(const std::string &line);

// Whether a diagnostic line says it is a warning or a note (and not an
// error): a line it names was accepted, so it never blames a section.
bool reports_warning(const std::string &line);

struct Blame {
    // The sections that the diagnostics trace to, in the order their first
    // lines came; with the index of that first line.
    std::vector<std::pair<std::string, std::size_t>> sections;
    // False when nothing can be traced: no line names zarntest.c and a line,
    // or one names a line outside every section of the build.
    bool trusted = false;
};

// Traces the diagnostics of a failed build of the sections built. The lines
// that report errors count; when none does (a compiler that words its errors
// otherwise), every line that names a place counts, but never a warning.
Blame blame_sections(const std::vector<std::string> &diagnostics, const SectionLines &source,
                     const std::vector<std::string> &built);

// The first line that blame_sections would count and that names a line of
// a section the build does not hold: the section and the line of
// zarntest.c. A compiler that honours the partial-build switches never
// sees that code, so this hints that it ignores them.
std::optional<std::pair<std::string, std::size_t>> names_left_out_section(const std::vector<std::string> &diagnostics,
                                                                          const SectionLines &source,
                                                                          const std::vector<std::string> &built);

// The lines of the diagnostics that are about one section: each line that
// names a line of the section's code, with the lines that follow it until
// the next line that names zarntest.c (a compiler's quote of the source, its
// caret line, a continued message).
std::vector<std::string> lines_about(const std::vector<std::string> &diagnostics, const SectionLines &source,
                                     const std::string &section);

// The index of the first line that reports an error, 0 when none does. When
// that line is a linker driver's summary ("collect2: error: ld returned 1
// exit status"), the linker's own lines before it, which say what is
// missing or defined twice without saying "error", come first.
std::size_t first_error_line(const std::vector<std::string> &diagnostics);

// The first line of an excerpt of diagnostics that names a line of
// zarntest.c, and that line of the file as it stands (its place and text):
// what the build of a section that does not build stumbled on.
std::optional<SourceLine> named_source_line(const Excerpt &diagnostics, const SectionLines &source);

} // namespace zarn
