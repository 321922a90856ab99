/*
 * Builds and runs one program under a list of compiler configurations and judges each run against
 * the expected output. load_matrix reads the list, and check_all hands its entries to worker
 * threads. Each worker calls check_config, which builds and runs in a work directory, then passes
 * the run to judge_run and the judged result to apply_deviations. Workers write to separate slots
 * of one vector, so outcomes keep the order of the list whatever finishes first.
 */
#include "zarncheck/check.hpp"

#include "zarncheck/build.hpp"
#include "zarncheck/compare.hpp"
#include "zarncheck/process.hpp"
#include "zarncheck/words.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace zarn {

namespace {

using Seconds = std::chrono::duration<double>;

// A program that prints many times what it should is stopped there.
std::size_t output_cap_for(const Expected &expected)
{
    // The added 1 is each line's newline. 10,000 expected lines of 9 bytes make 100,000 bytes and
    // a cap of 1,600,000; short expectations get the floor of 64 KiB.
    std::size_t bytes = 0;
    for (const auto &line : expected.lines)
        bytes += line.size() + 1;
    return std::max<std::size_t>(64 * 1024, 16 * bytes);
}

// Fills in the run part of result from what the program did.
void judge_run(ConfigResult &result, const ProcessResult &run, const Expected &expected,
               std::size_t output_cap)
{
    result.used_pty = run.used_pty;
    result.output_truncated = run.out_truncated;
    if (run.out_truncated)
        result.output_limit = output_cap;
    result.stderr_tail = tail_lines(run.err, 20);
    result.run_seconds = Seconds(run.elapsed).count();

    // Tells compare_output whether the program came to its own normal end, since output that was
    // cut short can stop in the middle of a line.
    bool finished = run.outcome == Outcome::Exited && run.exit_code == 0 && !run.out_truncated;
    Comparison cmp = compare_output(expected, run.out, finished);
    result.diffs = cmp.diffs;
    result.stop_section = cmp.stop_section;
    result.stop_line_in_section = cmp.stop_line_in_section;
    result.stop_expected_line = cmp.stop_expected_line;
    result.partial_line = cmp.partial_line;

    // The order of these tests decides the verdict: truncation comes first, whatever outcome the
    // stopped process reports. Match therefore needs uncut output, exit code 0 and a matching
    // comparison.
    if (run.out_truncated) {
        result.verdict = Verdict::Differs; // stopped by us at the cap: not a crash of its own
    } else if (run.outcome == Outcome::TimedOut) {
        result.verdict = Verdict::TimedOut;
    } else if (run.outcome == Outcome::Signaled) {
        result.verdict = Verdict::Crashed;
        result.signal = run.signal;
    } else if (run.outcome == Outcome::SpawnFailed) {
        // The compiler made a file that cannot be executed (wrong format...).
        result.verdict = Verdict::Crashed;
        result.exit_code = 127;
        // The program never started, so the reason for that takes the place of its stderr.
        result.stderr_tail = run.spawn_error;
    } else if (run.exit_code != 0) {
        result.verdict = Verdict::Crashed;
        result.exit_code = run.exit_code;
    } else {
        result.verdict = cmp.match ? Verdict::Match : Verdict::Differs;
    }
}

} // namespace

// Each line holds a name, a tab and a command: "fast<TAB>cc -O2" gives the name fast and the words
// cc and -O2. Only the first tab separates; later ones are white space within the command. The
// returned list is never empty and its names are unique.
std::vector<Config> load_matrix(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        throw InputError(fmt::format("cannot read the matrix {}", path));
    std::vector<Config> configs;
    std::set<std::string> names;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank lines and comments are skipped, so that error messages give the
        // line's true position in the file.
        ++number;
        if (!line.empty() && line.back() == '\r') // a file written on Windows
            line.pop_back();
        if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string::npos)
            continue;
        auto where = [&] { return fmt::format("{}:{}", path, number); };
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0)
            throw InputError(where() + ": expected \"name<TAB>compiler command\"");
        Config c{line.substr(0, tab), {}};
        // split_command knows nothing of the file, so its error is thrown again with the path and
        // line in front.
        try {
            c.command = split_command(line.substr(tab + 1));
        } catch (const InputError &e) {
            throw InputError(where() + ": " + e.what());
        }
        if (c.command.empty())
            throw InputError(where() + ": empty compiler command for " + c.name);
        if (!names.insert(c.name).second)
            throw InputError(where() + ": configuration " + c.name + " is listed twice");
        configs.push_back(std::move(c));
    }
    if (configs.empty())
        throw InputError(path + ": no configurations");
    return configs;
}

// Failures take two forms: fatal is set when the work directory, the compiler or the wrapper
// cannot be had, while a failed build is a verdict in result. Early returns leave the fields of
// later steps unfilled, so look at fatal before the verdict.
CheckOutcome check_config(const Config &config, const Expected &expected,
                          const std::vector<Deviation> &deviations, const CheckSettings &settings,
                          const ProgressFn &progress)
{
    CheckOutcome outcome;
    ConfigResult &result = outcome.result;
    result.name = config.name;
    result.command = config.command;
    result.sections = expected.names();

    // Declared outside the try block so that the directory object lives until the function
    // returns, through both the build and the run.
    std::unique_ptr<WorkDir> work;
    try {
        work = std::make_unique<WorkDir>(settings.source_dir);
    } catch (const std::exception &e) {
        outcome.fatal = e.what();
        return outcome;
    }
    if (settings.keep) {
        work->keep();
        outcome.kept_dir = work->path();
    }

    if (progress)
        progress(config, "building");
    // The identity probe runs beside the build, so that it costs no time
    // when a core is free.
    std::string spawn_error;
    auto identity = std::async(std::launch::async, [&] {
        return identify_compiler(config.command, work->path(), settings.build_timeout, &spawn_error);
    });
    BuildSpec spec;
    spec.compiler = config.command;
    spec.flags = settings.build_flags;
    spec.dir = work->path();
    spec.timeout = settings.build_timeout;
    BuildResult build = build_program(spec);
    // The probe writes spawn_error from its own thread without a lock, so the string may be read
    // only after get() has returned. If build_program throws, the destructor of identity waits for
    // the probe before spawn_error and work, which the probe refers to, are destroyed.
    result.compiler_id = identity.get();
    if (!spawn_error.empty()) {
        outcome.fatal = fmt::format("{}: cannot start the compiler: {}", config.name, spawn_error);
        return outcome;
    }
    result.build_seconds = Seconds(build.process.elapsed).count();
    if (build.process.outcome == Outcome::SpawnFailed) {
        outcome.fatal = fmt::format("{}: cannot start the compiler: {}", config.name, build.failure);
        return outcome;
    }
    if (!build.ok) {
        result.verdict = Verdict::BuildFailed;
        // A signal is reported as shells do it, so signal 9 gives 137. A compiler that exits with
        // 0 but leaves no usable output has status 0 here, and other outcomes give -1.
        result.build_status = build.process.outcome == Outcome::Exited   ? build.process.exit_code
                              : build.process.outcome == Outcome::Signaled ? 128 + build.process.signal
                                                                           : -1;
        // The status says it all for a plain failure; a timeout, a signal or a
        // missing output file is said in words before the diagnostics.
        bool plain_failure = build.process.outcome == Outcome::Exited && build.process.exit_code != 0;
        result.build_diagnostics_tail = build.diagnostics_tail;
        if (!plain_failure)
            result.build_diagnostics_tail = build.failure + (build.diagnostics_tail.empty() ? "" : "\n") + build.diagnostics_tail;
        return outcome;
    }

    if (progress)
        progress(config, "running");
    ProcessSpec run;
    // The wrapper's words come first and the program's path is its last argument. With no wrapper,
    // the program itself is argv[0].
    run.argv = settings.exec_wrapper;
    run.argv.push_back(build.output_path);
    run.cwd = work->path();
    run.timeout = settings.run_timeout;
    run.output_cap = output_cap_for(expected);
    run.use_pty = true;
    ProcessResult ran = run_process(run);
    // With a wrapper, a failed start says nothing about the built program, so no verdict is given.
    // Without one, it was the program that could not start, and judge_run counts that as a crash.
    if (ran.outcome == Outcome::SpawnFailed && !settings.exec_wrapper.empty()) {
        outcome.fatal = fmt::format("{}: cannot start the wrapper: {}", config.name, ran.spawn_error);
        return outcome;
    }
    if (!ran.used_pty)
        outcome.note = "no pseudo-terminal could be had (" + ran.pty_error +
                       "): the program's output went through a pipe, so the C library buffered it "
                       "and lines printed just before a crash may be lost";
    judge_run(result, ran, expected, run.output_cap);
    apply_deviations(result, deviations);
    return outcome;
}

// Returns when all workers are done, with one outcome for each configuration at the same index.
// After an interrupt, configurations not yet begun keep a default outcome without even a name.
std::vector<CheckOutcome> check_all(const std::vector<Config> &configs, const Expected &expected,
                                    const std::vector<Deviation> &deviations,
                                    const CheckSettings &settings, unsigned jobs,
                                    const ProgressFn &progress)
{
    std::vector<CheckOutcome> outcomes(configs.size());
    std::mutex progress_mutex;
    // The lock keeps calls to progress from overlapping. report itself is never empty, so the test
    // in check_config passes each time and a missing callback is dealt with here.
    ProgressFn report = [&](const Config &c, const char *step) {
        if (!progress)
            return;
        std::lock_guard<std::mutex> lock(progress_mutex);
        progress(c, step);
    };
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // The atomic increment gives each index to one worker only. The interrupt is looked at
        // between configurations, after an index has been taken, so that index is then left
        // undone.
        for (std::size_t i; (i = next++) < configs.size() && !processes_interrupted();) {
            // An exception that left a std::thread's function would end the whole process. The
            // name is set again because the check that threw never assigned its outcome to the
            // slot.
            try {
                outcomes[i] = check_config(configs[i], expected, deviations, settings, report);
            } catch (const std::exception &e) { // out of memory, a file system error...
                outcomes[i].result.name = configs[i].name;
                outcomes[i].fatal = fmt::format("{}: {}", configs[i].name, e.what());
            }
            report(configs[i], "done");
        }
    };
    // Keeps at least one worker and no more than there are configurations: 0 jobs become 1, and 8
    // jobs for 3 configurations become 3.
    jobs = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(configs.size())));
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread is a worker too: 3 jobs start two threads.
    for (unsigned j = 1; j < jobs; ++j)
        threads.emplace_back(worker);
    worker();
    for (auto &t : threads)
        t.join();
    return outcomes;
}

} // namespace zarn
