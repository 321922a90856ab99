/*
 * Builds programs from two halves of zarntest.c, one compiled by the compiler under test and the
 * other by a reference compiler, to see whether their object files work together.
 * build_mixed_programs compiles both halves with the tested compiler while ReferenceHalves
 * supplies its own, built once per set of flags and shared between threads, and the reference then
 * links the two crosswise. Each step goes through run_step, which reports failure in a MixedStep,
 * so a later stage can tell whose step failed.
 */
#include "zarncheck/check/mixed.hpp"

#include "zarncheck/check/build.hpp"
#include "zarncheck/base/process.hpp"
#include "zarncheck/base/text.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

namespace fs = std::filesystem;

namespace zarn {

namespace {

using Seconds = std::chrono::duration<double>;

// Runs one step and checks that it exited 0 and made output (relative to dir).
MixedStep run_step(std::vector<std::string> argv, const std::string &dir, const std::string &output,
                   std::chrono::milliseconds timeout)
{
    MixedStep step;
    // Absolute, because the link step runs in another directory than the one where the reference
    // made its object.
    step.output_path = (fs::absolute(dir) / output).string();
    std::error_code ignored;
    fs::remove(step.output_path, ignored); // a stale file must not pass for a fresh one
    // Taken before the run, so that made_instead can compare it with the directory afterwards when
    // the expected output is missing.
    auto before = files_in(dir);

    ProcessSpec p;
    p.argv = std::move(argv);
    p.cwd = dir;
    p.timeout = timeout;
    ProcessResult r = run_process(p);
    step.seconds = Seconds(r.elapsed).count();
    step.diagnostics = without_terminal_escapes(r.out + r.err);
    step.spawn_failed = r.outcome == Outcome::SpawnFailed;
    // Kept apart from ok: a step that exits 0 without its output has exited_ok true and ok false,
    // and build_mixed_programs relies on that difference.
    step.exited_ok = r.outcome == Outcome::Exited && r.exit_code == 0;
    if (r.outcome != Outcome::Exited || r.exit_code != 0)
        step.failure = describe_outcome(r, timeout);
    else if (!fs::is_regular_file(step.output_path))
        step.failure = "exited with status 0 but made no " + output + made_instead(before, dir);
    // ok follows from the failure text alone, so each kind of failure has to leave a text there.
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

// Returns "" for a usable object, else words that complete "callees.o is ...". The 18 bytes read
// are the 16 of the ELF identification and the two of e_type. A file that cannot be opened yields
// no bytes and is called empty.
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
    // Byte 4 is the ELF class, where 1 means 32-bit, and byte 5 the byte order, where 1 means
    // little-endian. The order must be settled before e_type is put together below.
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
    // Exit status and file name prove little: a compiler that ignores -c may write a whole
    // executable to callees.o. Then ok is cleared here while exited_ok stays true.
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
    argv.insert(argv.end(), {callees, callers, "-o", output});
    return run_step(std::move(argv), dir, output, timeout);
}

// The halves hold paths of files inside dir, so the directory object is kept as long as they are.
struct ReferenceHalves::Entry {
    std::once_flag built;
    std::unique_ptr<WorkDir> dir;
    Pair halves;
};

ReferenceHalves::ReferenceHalves(std::vector<std::string> reference, std::string source_dir,
                                 std::chrono::milliseconds timeout)
    : reference_(std::move(reference)), source_dir_(std::move(source_dir)), timeout_(timeout)
{
}

ReferenceHalves::~ReferenceHalves() = default;

const ReferenceHalves::Pair &ReferenceHalves::get(const std::vector<std::string> &flags)
{
    std::shared_ptr<Entry> entry;
    {
        // The lock covers only the lookup, not the compiling, so builds for different flags can
        // run at the same time.
        std::lock_guard<std::mutex> lock(mutex_);
        std::shared_ptr<Entry> &slot = entries_[flags];
        if (!slot)
            slot = std::make_shared<Entry>();
        // The copy keeps the entry in hand after the lock is released.
        entry = slot;
    }
    // Other configurations that need the same halves wait here; a throw
    // leaves the flag unset, so that the next caller tries again.
    std::call_once(entry->built, [&] {
        auto dir = std::make_unique<WorkDir>(source_dir_);
        // A failed compilation does not throw; it is stored in the MixedStep like a success, and
        // later callers with the same flags get that failure without a new attempt.
        entry->halves.callees = build_half(reference_, Half::Callees, flags, dir->path(), timeout_);
        entry->halves.callers = build_half(reference_, Half::Callers, flags, dir->path(), timeout_);
        entry->dir = std::move(dir);
    });
    // Refers into the entry that entries_ also holds, so it stays valid after the local pointer is
    // gone.
    return entry->halves;
}

const std::string &ReferenceHalves::identity()
{
    // Asked once and then kept. The probe gets the shorter of its own limit and the timeout for
    // builds.
    std::call_once(identified_, [&] { identity_ = identify_compiler(reference_, std::min<std::chrono::milliseconds>(identity_probe_timeout, timeout_)).id; });
    return identity_;
}

std::vector<MixedProgram> build_mixed_programs(const std::vector<std::string> &tested,
                                               const std::vector<std::string> &flags,
                                               const std::string &dir, ReferenceHalves &reference,
                                               std::chrono::milliseconds timeout)
{
    // The reference builds its halves in a directory of its own meanwhile.
    auto theirs_later = std::async(std::launch::async, [&]() -> const ReferenceHalves::Pair & {
        return reference.get(flags);
    });
    // Both halves go to the same directory under different names, callees.o and callers.o.
    MixedStep ours[] = {build_half(tested, Half::Callees, flags, dir, timeout),
                        build_half(tested, Half::Callers, flags, dir, timeout)};
    const ReferenceHalves::Pair &theirs = theirs_later.get();
    std::vector<MixedProgram> programs;
    // Gives two programs, tested callees first. For Half::Callees the tested callees.o meets the
    // reference's callers.o; for Half::Callers it is the other way round.
    for (Half half : {Half::Callees, Half::Callers}) {
        MixedProgram p;
        p.tested_half = half;
        Half other = half == Half::Callees ? Half::Callers : Half::Callees;
        const MixedStep &own = ours[half == Half::Callees ? 0 : 1];
        const MixedStep &ref = half == Half::Callees ? theirs.callers : theirs.callees;
        // The tested compiler's failure is looked at first, so when both sides failed the program
        // reports that one and reference_failed is not set by this code.
        if (!own.ok) {
            p.failed_step = fmt::format("the compiler under test building the {}' half", half_name(half));
            p.failure = own;
            // Exit 0 without an object is a compiler that ignores -c; a
            // failed build of the half is its own limit, told with its
            // diagnostics.
            p.tested_makes_no_object = own.exited_ok;
        } else if (!ref.ok) {
            p.failed_step = fmt::format("the reference building the {}' half", half_name(other));
            p.failure = ref;
            p.reference_failed = true;
        } else {
            // Whichever side made them, the callees come first on the link line, so both programs
            // are linked in the same order.
            const std::string &callees = half == Half::Callees ? own.output_path : ref.output_path;
            const std::string &callers = half == Half::Callers ? own.output_path : ref.output_path;
            // The output is named after the tested half, zarntest-callees or zarntest-callers;
            // with one name for both, run_step would delete the first program before linking the
            // second.
            MixedStep link = link_halves(reference.reference(), callees, callers, dir,
                                         fmt::format("zarntest-{}", half_name(half)), timeout);
            if (link.ok) {
                p.ok = true;
                p.path = link.output_path;
            } else {
                p.failed_step = "the reference linking the halves";
                p.failure = link;
                p.link_failed = true;
            }
        }
        programs.push_back(std::move(p));
    }
    return programs;
}

} // namespace zarn
