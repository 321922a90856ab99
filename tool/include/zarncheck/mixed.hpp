// Mixed builds: the program in its two halves, -DZT_ABI_CALLEES (the
// functions whose calls cross the calling convention) and -DZT_ABI_CALLERS
// (main, the sections and every global), each built as an object by a
// different compiler and linked by the reference compiler's driver. A
// compiler that gets the convention wrong in the same way on both sides of
// every call passes the whole build; it fails a mixed one.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zarn {

enum class Half { Callees, Callers };

const char *half_name(Half half);   // "callees", "callers"
const char *half_switch(Half half); // "-DZT_ABI_CALLEES", "-DZT_ABI_CALLERS"

// One compile or link step of a mixed build.
struct MixedStep {
    bool ok = false;
    bool spawn_failed = false; // the command could not be started at all
    std::string output_path;   // absolute path of the file it made
    std::string failure;       // when not ok: "exit status 1", "made an executable, not an object file", ...
    std::string diagnostics;   // what the command printed, standard output then standard error
    double seconds = 0;
};

// Builds one half in dir (which holds zarntest.c): compiler + flags + "-c" +
// the half's switch + "zarntest.c -o <half>.o". The step succeeds only when
// the file it made is a relocatable 32-bit ELF object: a compiler that
// ignores -c and links, or writes something else, is told apart from one
// whose build fails.
MixedStep build_half(const std::vector<std::string> &compiler, Half half,
                     const std::vector<std::string> &flags, const std::string &dir,
                     std::chrono::milliseconds timeout);

// Links the callees' and the callers' objects (absolute paths) with the
// reference compiler's driver: reference + callees + callers + "-o" output,
// in dir.
MixedStep link_halves(const std::vector<std::string> &reference, const std::string &callees,
                      const std::string &callers, const std::string &dir, const std::string &output,
                      std::chrono::milliseconds timeout);

// What a file holds, for the message of a half that is no object: empty for
// a relocatable 32-bit little-endian ELF object, else "an executable", "a
// 64-bit ELF object", "no ELF file", "empty", ...
std::string object_file_problem(const std::string &path);

} // namespace zarn
