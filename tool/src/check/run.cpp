/*
 * Runs built programs, compares their output with the expected transcript and records what became
 * of each section. run_built handles one program; run_past_stops then takes the sections that a
 * stopped run did not reach, builds them without the others and hands them to run_built again.
 * Both work on the same ConfigResult, where the build attempt of a program must be listed before
 * the program is run. A non-empty fatal ends the work, while a note only goes along with the
 * result.
 */
#include "zarncheck/check/run.hpp"
#include "zarncheck/check/build.hpp"
#include "zarncheck/check/compare.hpp"
#include "zarncheck/base/process.hpp"
#include "zarncheck/base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>

namespace zarn {

namespace {

using Seconds = std::chrono::duration<double>;

// A program that prints many times what it should is stopped there.
std::size_t output_cap_for(const Expected &expected)
{
    std::size_t bytes = 0;
    for (const auto &line : expected.lines)
        bytes += line.size() + 1;
    // The 1 added to each line is its newline. 100 lines of 39 characters make 4000 bytes, and 16
    // times that is 64000, so the floor of 65536 applies; 1000 such lines get 640000.
    return std::max<std::size_t>(64 * 1024, 16 * bytes);
}

// A section that the build leaves out whose first line, which no section
// that it holds prints, came in the output.
std::optional<std::string> printed_left_out_section(const Expected &all, const Expected &expected,
                                                    const std::string &output)
{
    std::vector<std::string> lines = split_lines(output);
    std::set<std::string> printed(lines.begin(), lines.end());
    std::set<std::string> own(expected.lines.begin(), expected.lines.end());
    for (const auto &s : all.sections) {
        const std::string &first = all.lines[s.first];
        // A first line that a held section prints as well proves nothing, so it is passed over.
        // Each section of the transcript must have at least one line, or its first would name
        // another's.
        if (!expected.find(s.name) && !own.count(first) && printed.count(first))
            return s.name;
    }
    return std::nullopt;
}

// Why the file that a build made cannot be started, without the path of
// the temporary directory it was in: what exec answered and, when the file
// is no executable, what it is.
Excerpt not_runnable(const std::string &path, const std::string &spawn_error)
{
    std::string answer = spawn_error;
    // Keeps what follows the last quoted path: "cannot run '/x/prog': Permission denied" becomes
    // "Permission denied". An answer without such a quote is kept whole.
    if (std::size_t quote = spawn_error.rfind("': "); quote != std::string::npos)
        answer = spawn_error.substr(quote + 3);
    std::ifstream in(path, std::ios::binary);
    std::string head(200, '\0');
    in.read(head.data(), head.size());
    // A file shorter than 200 bytes leaves fewer, and one that cannot be read leaves none; without
    // the cut the rest would be null bytes.
    head.resize(in.gcount());
    std::string name = std::filesystem::path(path).filename().string();
    Excerpt why;
    why.lines.push_back(fmt::format("the {} it made cannot be run: {}", name, answer));
    constexpr char kRelocatable = 1; // e_type of an ELF object file
    // The literal is in two pieces because E is a hexadecimal digit and would otherwise be read as
    // part of the \x escape.
    if (head.rfind("\x7f" "ELF", 0) == 0) {
        // e_type follows the 16 bytes of e_ident, and in a little-endian file its low byte comes
        // first, at index 16.
        if (head.size() > 16 && head[16] == kRelocatable)
            why.lines.push_back(fmt::format("{} is an object file, not a linked program", name));
    } else if (head.rfind("#!", 0) != 0) {
        // Only the first line is quoted, with each stretch of blanks made one space.
        std::istringstream words(head.substr(0, head.find('\n')));
        std::string first, word;
        while (words >> word)
            first += (first.empty() ? "" : " ") + word;
        why.lines.push_back(fmt::format("{} is no program: it begins \"{}\"", name, shorten_line(visible(first), 60)));
    }
    return why;
}

} // namespace

// Gives the first file in a temporary directory that the diagnostics of the builds cite and that
// does not lie in a directory named as this tool names its own, or nothing.
std::optional<std::string> foreign_temp_file(const ConfigResult &result)
{
    std::string temp = std::filesystem::temp_directory_path().lexically_normal().string();
    while (temp.size() > 1 && temp.back() == '/')
        temp.pop_back();
    // The added slash keeps /tmpfiles/a.c from counting as under /tmp; this is also why temp must
    // not end in one.
    auto under = [](const std::string &path, const std::string &dir) { return path.rfind(dir + "/", 0) == 0; };
    // Finds an absolute path followed by a colon and a line number: "/tmp/a.h:12" gives "/tmp/a.h"
    // as group 2. The path must begin the line or follow a blank, a quote or an opening
    // parenthesis, so the tail of a relative path does not match.
    static const std::regex named(R"((^|[\s"'`(])(/[^\s:"'`()]+):[0-9]+)");
    for (const auto &b : result.builds)
        for (const auto &line : b.diagnostics.lines)
            for (std::sregex_iterator it(line.begin(), line.end(), named), end; it != end; ++it) {
                std::string path = std::filesystem::path((*it)[2].str()).lexically_normal().string();
                // under must be tested first: it ensures that the path reaches past temp, without
                // which compare would throw. The 10 is the length of "zarncheck-".
                bool ours = under(path, temp) && path.compare(temp.size() + 1, 10, "zarncheck-") == 0;
                // The two usual directories are tested as well, since temp may have been set to
                // another place.
                if (!ours && (under(path, temp) || under(path, "/tmp") || under(path, "/var/tmp")))
                    return path;
            }
    return std::nullopt;
}

// Runs one program and enters the outcome in result. A run is added unless the start fails, so
// callers compare the size of result.runs before and after. If the wrapper cannot start, only
// fatal is set; if the program cannot, its build attempt and its sections are turned into
// failures.
void run_built(const Built &built, const Expected &all, const std::vector<std::string> &wrapper,
               std::chrono::milliseconds timeout, ProcessSlots *slots, ConfigResult &result,
               std::string &note, std::string &fatal, const std::function<bool()> &ignores_switches)
{
    Expected expected = restrict_to(all, built.sections);
    ProcessSpec spec;
    spec.argv = wrapper;
    spec.argv.push_back(built.executable);
    spec.cwd = built.dir;
    spec.timeout = timeout;
    spec.output_cap = output_cap_for(expected);
    spec.use_pty = true;
    ProcessResult ran;
    {
        Slot slot(slots);
        ran = run_process(spec);
    }
    // With a wrapper it is the wrapper that is started, so this failure says nothing about the
    // build and must be caught before the next test blames the compiler.
    if (ran.outcome == Outcome::SpawnFailed && !wrapper.empty()) {
        fatal = fmt::format("{}: cannot start the wrapper: {}", result.name, ran.spawn_error);
        return;
    }
    if (ran.outcome == Outcome::SpawnFailed) {
        // What the compiler made is no program (assembly text, an object
        // file): its build failed, and no section ran.
        Excerpt why = not_runnable(built.executable, ran.spawn_error);
        for (auto &attempt : result.builds)
            if (attempt.ok && attempt.sections == built.sections) {
                attempt.ok = false;
                attempt.failure = why.lines[0];
                attempt.diagnostics = why;
            }
        for (const auto &name : built.sections) {
            SectionResult *s = result.find(name);
            s->status = SectionStatus::NotBuilt;
            s->diagnostics = why;
        }
        return;
    }
    if (!ran.used_pty)
        note = "no pseudo-terminal could be had (" + ran.pty_error +
               "): the program's output went through a pipe, so the C library buffered it "
               "and lines printed just before a crash may be lost";

    RunInfo run;
    run.sections = built.sections;
    std::optional<std::string> extra;
    // There is something to look for only if the build leaves sections out and the caller can say
    // whether switches are ignored. The question is put only once a left-out section's line has
    // turned up.
    if (ignores_switches && built.sections.size() < all.sections.size())
        extra = printed_left_out_section(all, expected, ran.out);
    if (extra && ignores_switches()) {
        result.switches_ignored = fmt::format("the compiler ignores -D options: a build without {0} printed "
                                              "{0}'s lines, so every section was built and run", *extra);
        // From here on the output is held against the whole transcript, so this must come before
        // the comparison.
        expected = all;
        run.sections = all.names();
    }
    run.used_pty = ran.used_pty;
    run.seconds = Seconds(ran.elapsed).count();
    run.stderr_excerpt = excerpt_of(ran.err, 0, kExcerptLines, kExcerptLineBytes);
    if (ran.out_truncated) {
        run.end = RunEnd::OutputCut; // stopped by us at the cap: not a crash of its own
        run.output_limit = spec.output_cap;
    } else if (ran.outcome == Outcome::TimedOut) {
        run.end = RunEnd::TimedOut;
    } else if (ran.outcome == Outcome::Signaled) {
        run.end = RunEnd::Signaled;
        run.signal = ran.signal;
    } else {
        run.end = RunEnd::Exited;
        run.exit_code = ran.exit_code;
    }

    // finished() is asked only now that the end and the exit code of the run are filled in.
    Comparison cmp = compare_output(expected, ran.out, run.finished());
    run.ended_early = cmp.ended_early;
    // Noted before record_run, which may give these sections a new status. A program whose
    // compiler ignores -D prints them too, and they are put back to left out below, except one in
    // which the program stopped: that stop must stay visible.
    std::vector<std::string> not_asked;
    for (const auto &s : result.sections)
        if (s.status == SectionStatus::LeftOut)
            not_asked.push_back(s.section);
    record_run(result, std::move(run), std::move(cmp));
    for (const auto &name : not_asked) {
        SectionResult *s = result.find(name);
        if (!s->stop) {
            s->status = SectionStatus::LeftOut;
            s->diff = {};
        }
    }
}

// Returns the seconds spent on building; those of the runs go to result.run_seconds. With sections
// A to D and a stop in B, C and D are built and run again; if that run stops in C, D gets a run of
// its own.
double run_past_stops(const Config &config, const CheckSettings &settings, const Expected &expected,
                      const std::vector<std::string> &wrapper, std::chrono::milliseconds timeout,
                      ProcessSlots *slots, ConfigResult &result, CheckOutcome &outcome,
                      const std::function<bool()> &ignores_switches, const std::function<bool()> &drops_switches)
{
    double build_seconds = 0;
    std::vector<std::string> all = expected.names();
    std::set<std::string> passed; // the sections already run again past
    // result.runs grows while it is walked: each later run is looked at too.
    // A compiler found to ignore -D builds every section again each time.
    for (std::size_t i = 0; i < result.runs.size() && !processes_interrupted() && result.switches_ignored.empty();
         ++i) {
        // A copy, because run_built adds to result.runs and may move its elements.
        std::vector<std::string> held = result.runs[i].sections;
        auto stop = std::find_if(held.begin(), held.end(), [&](const std::string &name) {
            const SectionResult *s = result.find(name);
            return s && s->stop;
        });
        if (stop == held.end())
            continue;
        std::string stopped_in = *stop;
        // Each section is passed at most once, so the loop ends even if a later run stops in the
        // same place.
        if (!passed.insert(stopped_in).second)
            continue;
        std::vector<std::string> unreached;
        for (auto it = stop + 1; it != held.end(); ++it)
            if (result.find(*it)->status == SectionStatus::NotReached)
                unreached.push_back(*it);
        if (unreached.empty())
            continue;
        std::unique_ptr<WorkDir> work;
        try {
            work = std::make_unique<WorkDir>(settings.source_dir);
        } catch (const std::exception &e) {
            outcome.fatal = e.what();
            return build_seconds;
        }
        if (settings.keep) {
            work->keep();
            outcome.kept_parts.push_back({work->path(), unreached, section_flags(unreached, all)});
        }
        auto start = std::chrono::steady_clock::now();
        // When the later build needs several switches, whether the compiler
        // drops some must be known: its probe runs beside the build, which
        // counts only when the answer is no.
        std::vector<Built> builds;
        BuildSpec spec;
        spec.compiler = config.command;
        spec.flags = section_flags(unreached, all);
        spec.dir = work->path();
        spec.timeout = settings.build_timeout;
        // With at most one switch nothing can be dropped, so the deferred task just answers false
        // when it is asked.
        std::future<bool> drops = spec.flags.size() > 1 ? std::async(std::launch::async, drops_switches)
                                                        : std::async(std::launch::deferred, [] { return false; });
        BuildResult b;
        {
            Slot slot(slots);
            b = build_program(spec);
        }
        // Waits after the slot's block has ended, so that a probe in need of a slot is not held up
        // by this build.
        bool dropped = drops.get();
        if (b.ok && !dropped) {
            BuildAttempt attempt;
            attempt.sections = unreached;
            attempt.flags = spec.flags;
            attempt.ok = true;
            attempt.seconds = Seconds(b.process.elapsed).count();
            result.builds.push_back(std::move(attempt));
            builds.push_back({work->path(), b.output_path, unreached});
        }
        // Otherwise it is built the way the first builds were: taken apart
        // when it fails, each section alone when the compiler drops switches.
        BuildPhase phase(config, settings, *work, slots, result, all, ignores_switches, drops_switches);
        // When the direct build counted, the phase is never run and adds no builds.
        if (builds.empty())
            builds = phase.run(unreached, {});
        // Measured by the clock from before the first build, so it includes waiting for a slot and
        // for the probe.
        build_seconds += Seconds(std::chrono::steady_clock::now() - start).count();
        outcome.kept_parts.insert(outcome.kept_parts.end(), phase.kept_parts.begin(), phase.kept_parts.end());
        if (!phase.fatal.empty()) {
            outcome.fatal = phase.fatal;
            return build_seconds;
        }
        for (const auto &built : builds) {
            std::size_t runs = result.runs.size();
            run_built(built, expected, wrapper, timeout, slots, result, outcome.note, outcome.fatal,
                      ignores_switches);
            if (!outcome.fatal.empty())
                return build_seconds;
            // A file that could not be started added no run, and back() would then be an earlier
            // run with its own stop and seconds.
            if (result.runs.size() > runs) {
                result.runs.back().after_stop_in = stopped_in;
                result.run_seconds += result.runs.back().seconds;
            }
        }
    }
    return build_seconds;
}

} // namespace zarn
