// Building the program: a private working copy of lib/, the compiler run
// inside it, the partial-build switches, and the compiler's identity.
#pragma once

#include "zarncheck/base/process.hpp"
#include "zarncheck/check/transcript.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zarn {

// A private temporary directory (mkdtemp, mode 0700) holding a copy of the
// regular files of a source directory; removed with everything in it when
// the object goes, unless keep() was called.
class WorkDir {
  public:
    // Throws std::runtime_error when the directory cannot be made or filled.
    explicit WorkDir(const std::string &source_dir);
    ~WorkDir();
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;

    const std::string &path() const { return path_; }
    void keep() { keep_ = true; }

  private:
    std::string path_;
    bool keep_ = false;
};

struct BuildSpec {
    std::vector<std::string> compiler; // the command words, e.g. {"gcc", "-m32", "-O2"}
    std::vector<std::string> flags;    // appended after them, e.g. partial-build switches
    std::string dir;                   // where the compiler runs; the source is in it
    std::string source = "zarntest.c";
    std::string output = "zarntest";   // relative to dir
    std::chrono::milliseconds timeout{std::chrono::minutes(2)};
};

struct BuildResult {
    ProcessResult process;
    bool ok = false;              // exited 0 and made the output file
    std::string output_path;      // absolute path of the output file
    std::string failure;          // when not ok: "exit status 1", "timed out after 120 s", ...
    std::string diagnostics;      // what the compiler printed, standard output then standard error
};

// Runs compiler words + flags + source + "-o" + output in dir. A compiler
// that cannot be started gives process.outcome == SpawnFailed.
BuildResult build_program(const BuildSpec &spec);

// What the compiler says it is.
struct CompilerIdentity {
    std::string id;           // "gcc 12.2.0" or "clang 14.0.6" when proven, else empty
    // id, else the first line of its --version (printable, short), else
    // empty; followed by why it is not identified when a step timed out.
    std::string version_line;
    bool other_target = false; // its macros say it targets something else than i386 (x86-64...)
    std::vector<std::string> timed_out; // the steps that did not answer in time ("-E", "--version")
};

// How long each identity probe step may take. Long enough for --version on
// a loaded machine (a probe cut short leaves a gcc or clang unidentified,
// and its listed deviations would not apply: the report then says so);
// short enough that a compiler whose probes hang holds nothing up for long.
constexpr std::chrono::seconds identity_probe_timeout{10};

// Asks the compiler what it is, in a private directory of its own (a young
// compiler may write fixed temporary files where it runs, so the probe must
// not share the build's directory) and within timeout for each of its two
// steps, which run at the same time: the macros it predefines (-E of a
// small probe) and its --version.
// A family is claimed only when both agree: clang when __clang__ is defined
// and --version has clang's own first line for that version, gcc when
// __GNUC__ is defined without __clang__ and --version has gcc's (a compiler
// that predefines __GNUC__ for compatibility is not called gcc). A probe that fails or hangs gives an
// empty identity (a step that timed out is named in version_line); it never fails the check.
// Whether the first line of a compiler's --version is the one that family
// prints for that version (X.Y.Z, from its macros): gcc's "NAME (PKGVERSION)
// X.Y.Z[ ...]" with NAME gcc, cc or a target's gcc ("i686-linux-gnu-gcc-12"),
// clang's "[VENDOR ]clang version X.Y.Z[ ...]". A line that only mentions
// the family ("GCC-compatible", "pgcc") proves nothing.
bool version_line_proves(const std::string &family, const std::string &version, const std::string &line);

CompilerIdentity identify_compiler(const std::vector<std::string> &compiler,
                                   std::chrono::milliseconds timeout = identity_probe_timeout);

// Whether the compiler drops -D options, proved by two builds of tiny
// programs in a private directory: one that builds only when
// -DZT_SWITCH_PROBE_1 reaches its preprocessor fails, while a plain one
// builds. False when it honours them or when it cannot build even the
// plain one (then nothing is proved).
bool ignores_define_options(const std::vector<std::string> &compiler, std::chrono::milliseconds timeout);

// Whether the compiler takes one -D option but drops some when given count
// of them at once (a young compiler may keep only the first or the last),
// proved by builds of tiny programs in a private directory: a plain one and
// one that needs a single macro build, while one that needs count macros,
// each given by its own -D and tested by its own #ifndef, fails twice. False when it takes them all,
// or when the plain or the single probe fails (then this proves nothing).
bool drops_some_define_options(const std::vector<std::string> &compiler, std::size_t count,
                               std::chrono::milliseconds timeout);

// The regular files of a directory, with the time each was last written.
std::map<std::string, std::filesystem::file_time_type> files_in(const std::string &dir);

// The files of dir that are new or rewritten since before was taken, as
// "; it made a.out instead" for a build that made no file of the name it
// was given; "" when it made none.
std::string made_instead(const std::map<std::string, std::filesystem::file_time_type> &before,
                         const std::string &dir);

// The partial-build switches that make a build hold exactly the sections
// chosen out of all (in run order): none for all of them, -DZT_ONLY_<name>
// for each chosen one when they are few, else -DZT_SKIP_<name> for each
// other one.
std::vector<std::string> section_flags(const std::vector<std::string> &chosen,
                                       const std::vector<std::string> &all);

// The last max_lines lines of text (all of it when shorter).
std::string tail_lines(const std::string &text, std::size_t max_lines);

// "exit status 1", "killed by signal 11 (Segmentation fault)", "timed out
// after 10 s", "stopped after 16777216 bytes of output" (its output went
// beyond the cap), or the spawn error.
std::string describe_outcome(const ProcessResult &result, std::chrono::milliseconds timeout);

} // namespace zarn
