#include "zarncheck/check/check.hpp"
#include "zarncheck/check/run.hpp"
#include "zarncheck/check/diagnostics.hpp"
#include "zarncheck/base/process.hpp"
#include "zarncheck/base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <csignal>
#include <future>
#include <memory>
#include <thread>

namespace zarn {

namespace {

using Seconds = std::chrono::duration<double>;
using Clock = std::chrono::steady_clock;



// Each section that does not build gets the line of zarntest.c that its
// first diagnostic names, from the copy that was built (a compiler may
// have changed it): the construct that the compiler stumbled on.
void name_source_lines(ConfigResult &result, const std::string &copy, const std::vector<std::string> &all)
{
    if (!result.count(SectionStatus::NotBuilt))
        return;
    std::optional<SectionLines> source;
    try {
        source.emplace(copy, all);
    } catch (const std::exception &) { // the compiler removed it: nothing to show
        return;
    }
    for (auto &s : result.sections)
        if (s.status == SectionStatus::NotBuilt)
            s.diagnostic_source = named_source_line(s.diagnostics, *source);
}

} // namespace

ConfigResult blank_result(const Config &config, const Expected &expected,
                          const std::vector<std::string> &asked)
{
    ConfigResult result;
    result.name = config.name;
    result.command = config.command;
    for (const auto &s : expected.sections) {
        SectionResult r;
        r.section = s.name;
        r.status = contains(asked, s.name) ? SectionStatus::NotReached : SectionStatus::LeftOut;
        r.first_line = s.origin + 1;
        r.line_count = s.count;
        result.sections.push_back(std::move(r));
    }
    return result;
}

void record_run(ConfigResult &result, RunInfo run, Comparison cmp)
{
    const std::vector<std::string> &built = run.sections;
    // A program may print a line of megabytes: reports quote the start of
    // it and say how much was left out. (Listed deviations are short lines,
    // so matching them still sees the whole of every line it could match.)
    if (cmp.partial_line)
        run.partial_line = shorten_line(*cmp.partial_line, kExcerptLineBytes);
    for (const auto &name : built)
        result.find(name)->status = SectionStatus::Match;
    for (auto &d : cmp.diffs) {
        for (auto &line : d.lines)
            if (line.size() > kExcerptLineBytes)
                line = shorten_line(line, kExcerptLineBytes);
        SectionResult *s = result.find(d.section);
        s->status = SectionStatus::Differs;
        s->diff = std::move(d);
    }
    if (cmp.stop_section) {
        auto stop = std::find(built.begin(), built.end(), *cmp.stop_section);
        SectionResult *s = result.find(*stop);
        s->status = run.end == RunEnd::TimedOut    ? SectionStatus::TimedOut
                    : run.end == RunEnd::OutputCut ? SectionStatus::OutputCut
                                                   : SectionStatus::Crashed;
        s->stop = StopPoint{cmp.stop_line, cmp.stop_line_in_section, cmp.stop_expected_line, cmp.stop_after_section};
        s->signal = run.signal;
        if (run.end == RunEnd::Exited)
            s->exit_code = run.exit_code;
        for (auto it = stop + 1; it != built.end(); ++it)
            result.find(*it)->status = SectionStatus::NotReached;
    }
    result.runs.push_back(std::move(run));
}

namespace {

// Asked for: the run's selection, narrowed by the configuration's own.
std::vector<std::string> wanted_sections(const Config &config, const Expected &expected,
                                         const CheckSettings &settings)
{
    std::vector<std::string> own = select_sections(expected, config.only, config.skip);
    std::vector<std::string> wanted;
    for (const auto &name : settings.sections)
        if (contains(own, name))
            wanted.push_back(name);
    return wanted;
}

// From the outcomes of the sections to the verdict: the source lines that
// the diagnostics name, the listed deviations and the hints.
void judge(const Config &config, const std::string &built_source, const std::vector<std::string> &all,
           const std::vector<Deviation> &deviations, const CheckSettings &settings, const CompilerIdentity &id,
           CheckOutcome &outcome)
{
    ConfigResult &result = outcome.result;
    name_source_lines(result, built_source, all);
    apply_deviations(result, deviations);
    apply_hints(result, settings.hints);
    result.verdict = overall_verdict(result);
    if (id.other_target) {
        std::string other = outcome.note.empty() ? "" : "; " + outcome.note;
        outcome.note = fmt::format("{}: the compiler does not define __i386__ but another target's macros, "
                                   "while zarntest.c is for i386 (gcc and clang need -m32){}", config.name, other);
    }
}

// Its builds may have overwritten each other's (or another configuration's)
// temporary files; or a compiler killed with SIGKILL, as the kernel kills a
// process when memory runs out, may only have lacked the memory that the
// builds beside it took. Either way it is checked again alone; the note
// says why.
std::optional<std::string> reason_to_check_alone(const Config &config, const ConfigResult &result,
                                                 const CheckSettings &settings)
{
    if (settings.jobs <= 1)
        return std::nullopt;
    if (std::optional<std::string> file = foreign_temp_file(result))
        return fmt::format("{}: its build diagnostics name {}, a temporary file outside the "
                           "directories it was given, so it was checked again with no other "
                           "build running (a compiler that writes fixed temporary files mixes "
                           "up builds that run at once)", config.name, *file);
    if (std::any_of(result.builds.begin(), result.builds.end(),
                    [](const BuildAttempt &b) { return b.signal == SIGKILL; }))
        return fmt::format("{}: a build of it was killed with SIGKILL (as when memory runs out) while "
                           "other builds ran, so it was checked again with no other build running",
                           config.name);
    return std::nullopt;
}

// The configuration checked again, its builds one at a time, with nothing
// else running.
CheckOutcome check_alone(const Config &config, const Expected &expected, const std::vector<Deviation> &deviations,
                         const CheckSettings &settings, const ProgressFn &progress, ProcessSlots *slots,
                         const std::string &why)
{
    CheckSettings alone = settings;
    alone.jobs = 1;
    struct Exclusive {
        ProcessSlots *slots;
        ~Exclusive() { if (slots) slots->release_all(); }
    } exclusive{slots};
    if (slots)
        slots->acquire_all();
    CheckOutcome again = check_config(config, expected, deviations, alone, progress, nullptr);
    again.note = again.note.empty() ? why : why + "; " + again.note;
    return again;
}

} // namespace

CheckOutcome check_config(const Config &config, const Expected &expected,
                          const std::vector<Deviation> &deviations, const CheckSettings &settings,
                          const ProgressFn &progress, ProcessSlots *slots)
{
    CheckOutcome outcome;
    std::vector<std::string> wanted = wanted_sections(config, expected, settings);
    outcome.result = blank_result(config, expected, wanted);
    ConfigResult &result = outcome.result;
    if (wanted.empty()) {
        outcome.fatal = fmt::format("{}: its own only= and skip= and the run's --only and --skip leave "
                                    "no section to check", config.name);
        return outcome;
    }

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
    // The identity probe runs beside the build, in a directory of its own,
    // with a limit of its own (a build may take minutes), and never more
    // than a build may take.
    auto identity = std::async(std::launch::async, [&] {
        return identify_compiler(config.command, std::min<std::chrono::milliseconds>(identity_probe_timeout,
                                                                                     settings.build_timeout));
    });
    auto build_start = Clock::now();
    std::vector<std::string> all = expected.names();
    // Asked at most once, when a build with section switches shows the
    // code or the lines of a section it should have left out.
    std::optional<bool> ignores;
    std::function<bool()> ignores_switches = [&] {
        if (!ignores) {
            Slot slot(slots);
            ignores = ignores_define_options(config.command, settings.build_timeout);
        }
        return *ignores;
    };
    // Asked at most once, before the first build that needs several switches.
    std::optional<bool> drops;
    std::function<bool()> drops_switches = [&] {
        if (!drops) {
            Slot slot(slots);
            drops = drops_some_define_options(config.command, all.size(), settings.build_timeout);
        }
        return *drops;
    };
    BuildPhase phase(config, settings, *work, slots, result, all, ignores_switches, drops_switches);
    std::vector<Built> builds = phase.run(wanted, progress);
    result.build_seconds = Seconds(Clock::now() - build_start).count();
    CompilerIdentity id = identity.get();
    result.compiler_id = id.id;
    result.compiler_version_line = id.version_line;
    outcome.kept_parts = phase.kept_parts;
    for (const auto &b : result.builds)
        if (!b.split)
            outcome.kept_flags = b.flags; // the builds in the main directory, the last one stays
    if (!phase.fatal.empty()) {
        outcome.fatal = phase.fatal;
        return outcome;
    }

    if (!builds.empty() && progress)
        progress(config, "running");
    const auto &wrapper = config.exec_wrapper ? *config.exec_wrapper : settings.exec_wrapper;
    auto timeout = config.run_timeout ? *config.run_timeout : settings.run_timeout;
    for (const auto &built : builds) {
        std::size_t runs = result.runs.size();
        run_built(built, expected, wrapper, timeout, slots, result, outcome.note, outcome.fatal, ignores_switches);
        if (!outcome.fatal.empty())
            return outcome;
        if (result.runs.size() > runs) // not when what it built is no program
            result.run_seconds += result.runs.back().seconds;
    }
    // A crash or a hang hides the sections after it: they run again without
    // it. A compiler that ignores -D would build them all again.
    if (settings.split_builds && result.switches_ignored.empty()) {
        result.build_seconds += run_past_stops(config, settings, expected, wrapper, timeout, slots, result, outcome,
                                               ignores_switches, drops_switches);
        if (!outcome.fatal.empty())
            return outcome;
    }
    judge(config, (std::filesystem::path(work->path()) / "zarntest.c").string(), all, deviations, settings, id,
          outcome);

    if (std::optional<std::string> why = reason_to_check_alone(config, result, settings);
        why && !processes_interrupted())
        return check_alone(config, expected, deviations, settings, progress, slots, *why);

    if (settings.mixed_with) {
        if (progress)
            progress(config, "building and running mixed");
        outcome.mixed = check_mixed(config, expected, deviations, settings, builds, wrapper, timeout, slots,
                                    result, ignores_switches, drops_switches, outcome);
    }
    return outcome;
}

std::vector<CheckOutcome> check_all(const std::vector<Config> &configs, const Expected &expected,
                                    const std::vector<Deviation> &deviations,
                                    const CheckSettings &settings, const ProgressFn &progress)
{
    std::vector<CheckOutcome> outcomes(configs.size());
    std::mutex progress_mutex;
    ProgressFn report = [&](const Config &c, const char *step) {
        if (!progress)
            return;
        std::lock_guard<std::mutex> lock(progress_mutex);
        progress(c, step);
    };
    ProcessSlots slots(settings.jobs);
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next++) < configs.size() && !processes_interrupted();) {
            try {
                outcomes[i] = check_config(configs[i], expected, deviations, settings, report, &slots);
            } catch (const std::exception &e) { // out of memory, a file system error...
                abandon_if_out_of_resources(e);
                outcomes[i].result.name = configs[i].name;
                outcomes[i].fatal = fmt::format("{}: {}", configs[i].name, e.what());
            }
            report(configs[i], "done");
        }
    };
    unsigned jobs = std::max(1u, std::min<unsigned>(settings.jobs, static_cast<unsigned>(configs.size())));
    std::vector<std::thread> threads;
    for (unsigned j = 1; j < jobs && start_thread(threads, worker); ++j) {
    }
    worker();
    for (auto &t : threads)
        t.join();
    return outcomes;
}

} // namespace zarn
