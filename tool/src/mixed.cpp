/*
 * Builds the two halves of a test, callees and callers, as separate object files and links them
 * into one program. Builds and links both go through run_step, which deletes the old output, runs
 * the command in dir and records time, diagnostics and any failure in a MixedStep. A half must
 * also pass object_file_problem, and both halves have to exist before link_halves runs.
 */
#include "zarncheck/mixed.hpp"

#include "zarncheck/build.hpp"
#include "zarncheck/process.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace zarn {

namespace {

using Seconds = std::chrono::duration<double>;

// Runs one step and checks that it exited 0 and made output (relative to dir).
MixedStep run_step(std::vector<std::string> argv, const std::string &dir, const std::string &output,
                   std::chrono::milliseconds timeout)
{
    MixedStep step;
    // The command runs in dir and is given output as a relative name; the absolute path lets this
    // process find the same file.
    step.output_path = (fs::absolute(dir) / output).string();
    std::error_code ignored;
    fs::remove(step.output_path, ignored); // a stale file must not pass for a fresh one

    ProcessSpec p;
    p.argv = std::move(argv);
    p.cwd = dir;
    p.timeout = timeout;
    ProcessResult r = run_process(p);
    step.seconds = Seconds(r.elapsed).count();
    step.diagnostics = r.out + r.err;
    step.spawn_failed = r.outcome == Outcome::SpawnFailed;
    if (r.outcome != Outcome::Exited || r.exit_code != 0)
        step.failure = describe_outcome(r, timeout);
    else if (!fs::is_regular_file(step.output_path))
        step.failure = "exited with status 0 but made no " + output;
    // An empty failure text is what marks success, so a failing step must leave a message.
    step.ok = step.failure.empty();
    return step;
}

} // namespace

const char *half_name(Half half)
{
    return half == Half::Callees ? "callees" : "callers";
}

const char *half_switch(Half half)
{
    return half == Half::Callees ? "-DZT_ABI_CALLEES" : "-DZT_ABI_CALLERS";
}

// Returns an empty string for a 32-bit little-endian relocatable ELF file, otherwise words that
// fit after "callees.o is". The 18 bytes read reach just to the end of the type field at offset
// 16.
std::string object_file_problem(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[18] = {};
    in.read(reinterpret_cast<char *>(head), sizeof head);
    std::streamsize got = in.gcount();
    if (got == 0)
        return "empty";
    if (got < 4 || head[0] != 0x7f || head[1] != 'E' || head[2] != 'L' || head[3] != 'F')
        return "no ELF file";
    if (got < static_cast<std::streamsize>(sizeof head))
        return "a truncated ELF file";
    if (head[4] != 1)
        return "a 64-bit ELF file, not a 32-bit one";
    if (head[5] != 1)
        return "a big-endian ELF file";
    // e_type, little-endian: 1 relocatable, 2 executable, 3 shared (also a PIE).
    unsigned type = head[16] | head[17] << 8;
    switch (type) {
    case 1:
        return "";
    case 2:
    case 3:
        return "an executable or shared object, not an object file";
    default:
        return fmt::format("an ELF file of type {}, not an object file", type);
    }
}

MixedStep build_half(const std::vector<std::string> &compiler, Half half,
                     const std::vector<std::string> &flags, const std::string &dir,
                     std::chrono::milliseconds timeout)
{
    std::string output = fmt::format("{}.o", half_name(half));
    std::vector<std::string> argv = compiler;
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), {"-c", half_switch(half), "zarntest.c", "-o", output});
    MixedStep step = run_step(std::move(argv), dir, output, timeout);
    // Only a step that succeeded is inspected, so an earlier failure message is not overwritten.
    if (step.ok) {
        if (std::string problem = object_file_problem(step.output_path); !problem.empty()) {
            step.ok = false;
            step.failure = fmt::format("exited with status 0, but {} is {}", output, problem);
        }
    }
    return step;
}

MixedStep link_halves(const std::vector<std::string> &reference, const std::string &callees,
                      const std::string &callers, const std::string &dir, const std::string &output,
                      std::chrono::milliseconds timeout)
{
    std::vector<std::string> argv = reference;
    // Relative object paths are resolved in dir, where the command runs.
    argv.insert(argv.end(), {callees, callers, "-o", output});
    return run_step(std::move(argv), dir, output, timeout);
}

} // namespace zarn
