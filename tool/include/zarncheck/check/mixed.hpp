// Mixed builds: the program in its two halves, -DZT_ABI_CALLEES (the
// functions whose calls cross the calling convention) and -DZT_ABI_CALLERS
// (main, the sections and every global), each built as an object by a
// different compiler and linked by the reference compiler's driver. A
// compiler that gets the convention wrong in the same way on both sides of
// every call passes the whole build; it fails a mixed one.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zarn {

enum class Half { Callees, Callers };

// The reference of the mixed builds when --abi-with names none. Optimised,
// so that its callers address their stack through %esp: at -O0 the frame
// pointer of every caller hides a callee that leaves an argument on the
// stack (one that forgets to pop the hidden pointer of a structure result,
// say).
inline constexpr const char *default_abi_reference = "gcc -m32 -O2 -Wno-error=implicit-int";

const char *half_name(Half half);   // "callees", "callers"
const char *half_switch(Half half); // "-DZT_ABI_CALLEES", "-DZT_ABI_CALLERS"

// One compile or link step of a mixed build.
struct MixedStep {
    bool ok = false;
    bool spawn_failed = false; // the command could not be started at all
    bool exited_ok = false;    // it exited with status 0 (and may still have made the wrong file)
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

// The reference compiler's two halves, built on first use for each set of
// partial-build switches in a private copy of the source directory, and
// shared by every configuration of a check. Thread-safe.
class ReferenceHalves {
  public:
    struct Pair {
        MixedStep callees, callers;
    };

    ReferenceHalves(std::vector<std::string> reference, std::string source_dir,
                    std::chrono::milliseconds timeout);
    ~ReferenceHalves();

    const std::vector<std::string> &reference() const { return reference_; }
    // Throws std::runtime_error when no working directory can be made.
    const Pair &get(const std::vector<std::string> &flags);
    // What the reference is ("gcc 12.2.0"), asked once.
    const std::string &identity();

  private:
    struct Entry;
    std::once_flag identified_;
    std::string identity_;
    std::vector<std::string> reference_;
    std::string source_dir_;
    std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    std::map<std::vector<std::string>, std::shared_ptr<Entry>> entries_;
};

// One of the two mixed programs of a configuration: tested_half built by the
// compiler under test, the other half by the reference, linked by the
// reference.
struct MixedProgram {
    Half tested_half = Half::Callees;
    bool ok = false;
    std::string path; // the linked program
    // When not ok: the step that failed, in words ("the compiler under test
    // building the callees' half", "the reference building the callers' half",
    // "the reference linking the halves") and what it said.
    std::string failed_step;
    MixedStep failure;
    // The compiler under test could not build its half as an object (its
    // failure is in failure): it cannot take part in a mixed build at all.
    bool tested_makes_no_object = false;
    // The reference could not build its half: the reference is unfit, not
    // the compiler under test.
    bool reference_failed = false;
    // Both halves built, but the reference could not link them.
    bool link_failed = false;
};

// Builds both mixed programs of the compiler under test in dir (a private
// copy of the source directory): its callees' half and then its callers'
// half, one after the other (a young compiler may write fixed temporary files
// where it runs), each linked with the reference's other half. The result
// holds the callees direction first.
std::vector<MixedProgram> build_mixed_programs(const std::vector<std::string> &tested,
                                               const std::vector<std::string> &flags,
                                               const std::string &dir, ReferenceHalves &reference,
                                               std::chrono::milliseconds timeout);

} // namespace zarn
