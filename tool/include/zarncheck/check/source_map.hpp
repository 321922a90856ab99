// Where each line of the transcript comes from: the statement of zarntest.c
// that printed it and, for a line printed by a helper function (cast1, ps,
// num, the floating-point family, ...), the statement of the section entry
// function that called the helper.
//
// The map is derived from the program and a reference compiler, never from
// the compiler under test: a debug build of the program (with every #line
// directive blanked out, so that line numbers are the real ones in the file)
// has printf, puts and putchar renamed to recording wrappers that note the
// call stack of the call that wrote the last character of each line; the
// return addresses are turned into lines with addr2line. It is cached per
// program content, so that a check pays for it once.
#pragma once

#include "zarncheck/check/transcript.hpp"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zarn {

struct SourceSite {
    int line = 0;         // 1-based line of zarntest.c
    std::string text;     // the statement as written, blanks squeezed
    std::string function; // the function it stands in
};

struct LineSource {
    SourceSite printed_at;                 // the output call that printed the line
    std::optional<SourceSite> called_from; // the section's call of the helper, when a helper printed it
};

struct SourceMap {
    std::vector<LineSource> lines; // one per line of the whole expected transcript
    // The program's lines and the functions that the callees' half of a mixed
    // build defines, read from the program each time (not cached): they name
    // the call that crosses the halves.
    std::vector<std::string> source;
    std::set<std::string> callees;

    // The source of a line of the whole transcript; nullptr when out of range.
    const LineSource *find(std::size_t transcript_line) const;
    // The source of a line given as a section and its number in it (1-based).
    const LineSource *find(const Expected &all, const std::string &section, std::size_t line_in_section) const;
};

struct SourceMapSettings {
    std::string source_dir;                          // lib/: zarntest.c and its headers
    // the reference compiler (gcc from 14 on rejects the old-style definitions'
    // implicit int without the option)
    std::vector<std::string> reference{"gcc", "-m32", "-Wno-error=implicit-int"};
    std::string cache_dir; // empty: no cache; see default_cache_dir()
    std::chrono::milliseconds timeout{std::chrono::minutes(2)}; // for each step
};

// $XDG_CACHE_HOME/zarncheck, else $HOME/.cache/zarncheck when HOME is a
// directory; empty otherwise (no cache).
std::string default_cache_dir();

// The map of the program in settings.source_dir, from the cache when it
// holds one for the same program content and reference compiler, else built
// (and then cached). all is the whole expected transcript: a build whose
// number of lines differs from it gives an error. Throws std::runtime_error
// when the reference compiler, the program or addr2line fails.
SourceMap source_map_for(const SourceMapSettings &settings, const Expected &all);

// The lines of the whole expected transcript that a section's unified-diff
// body cites: its '-' lines, numbered from the hunk headers ("@@ -12,2
// +12,3 @@", whose '-' numbers count lines of the whole transcript).
std::vector<std::size_t> cited_lines(const std::vector<std::string> &diff);

// The statement that begins on line (1-based) of source: that line, and the
// lines after it while its parentheses are open, joined with single blanks.
std::string statement_at(const std::vector<std::string> &source, int line);

// The functions defined where ZT_IN_CALLEES holds and ZT_IN_CALLERS does not
// (#ifdef ZT_IN_CALLEES, #ifndef ZT_IN_CALLERS and the #else of their
// opposites): those of the callees' half of a mixed build.
std::set<std::string> callees_half_functions(const std::vector<std::string> &source);

// A call from the callers' half to a function of the callees' half.
struct CrossingCall {
    int caller_line = 0;     // 1-based line of zarntest.c where the call's statement begins
    std::string caller_text; // that statement, blanks squeezed
    std::string callee;      // the function of the callees' half that it calls
};

// The call that crosses the halves for the first of the cited lines (of the
// whole transcript, 1-based) that has one: for a line printed inside a
// function of the callees' half, the section's call of it; for a line the
// section prints itself, a call of a callees' function in the printing
// statement or, failing that, the nearest one before it in the section.
std::optional<CrossingCall> crossing_call(const SourceMap &map, const std::vector<std::size_t> &cited);

// "zarntest.c:1737 lsta2 = struct_assign_test2(lsta1, 4); (struct_assign_test2
// in the callees' half)"
std::string describe(const CrossingCall &call);

// "zarntest.c:123 printf(...)" or, with a caller, "zarntest.c:45 printf(...)
// in cast1, called from zarntest.c:60 cast1(a, a, a, a)".
std::string describe(const LineSource &source);

} // namespace zarn
