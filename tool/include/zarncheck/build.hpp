// Building the program: a private working copy of lib/, the compiler run
// inside it, the partial-build switches, and the compiler's identity.
#pragma once

#include "zarncheck/process.hpp"
#include "zarncheck/transcript.hpp"

#include <chrono>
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
    std::string diagnostics_tail; // the last lines the compiler printed
};

// Runs compiler words + flags + source + "-o" + output in dir. A compiler
// that cannot be started gives process.outcome == SpawnFailed.
BuildResult build_program(const BuildSpec &spec);

// "gcc 12.2.0", "clang 14.0.6", from the predefined macros that the command
// shows when it preprocesses a small probe (written into dir) with -E;
// empty when it is neither or cannot tell. spawn_error is set when the
// compiler cannot be started.
std::string identify_compiler(const std::vector<std::string> &compiler, const std::string &dir,
                              std::chrono::milliseconds timeout, std::string *spawn_error = nullptr);

// The program's partial-build switches for --only / --skip: -DZT_ONLY_<name>
// for each chosen section when only is given (the program then ignores
// ZT_SKIP_), else -DZT_SKIP_<name> for each skipped one.
std::vector<std::string> partial_build_flags(const std::vector<std::string> &chosen,
                                             const std::vector<std::string> &only,
                                             const std::vector<std::string> &skip);

// The last max_lines lines of text (all of it when shorter).
std::string tail_lines(const std::string &text, std::size_t max_lines);

// "exit status 1", "killed by signal 11 (Segmentation fault)", "timed out
// after 10 s", or the spawn error.
std::string describe_outcome(const ProcessResult &result, std::chrono::milliseconds timeout);

} // namespace zarn
