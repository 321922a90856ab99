/*
 * Finds programs that together cover as many of the wanted sections as the compiler will build. It
 * starts with one build of everything, leaves out sections that the diagnostics blame, and splits
 * the rest into parts built in parallel when there is no blame to trust. Blamed sections get a
 * second chance alone before run returns the programs for the caller to execute. Setting fatal
 * voids the phase, so it is checked after each batch of builds. Compiler threads share fatal and
 * kept_parts under mutex_; the other results are recorded by the calling thread.
 */
#include "zarncheck/check/build_phase.hpp"
#include "zarncheck/base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

namespace zarn {

namespace {

using Seconds = std::chrono::duration<double>;
using Clock = std::chrono::steady_clock;



} // namespace

std::vector<Built> BuildPhase::run(const std::vector<std::string> &wanted, const ProgressFn &progress)
{
    std::vector<Built> builds = find_builds(wanted, progress);
    if (!fatal.empty() || blamed_.empty())
        return builds;
    // Blame is a reading of the diagnostics of a build that held other sections too. A section
    // that builds alone was not at fault by itself, so its NotBuilt status is taken back below.
    std::vector<std::vector<std::string>> alone;
    for (const auto &s : blamed_)
        alone.push_back({s});
    std::vector<PartBuild> checks = build_parts(alone);
    if (!fatal.empty())
        return {};
    std::vector<Built> apart;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        if (!checks[i].result.ok)
            continue;
        SectionResult *s = result_.find(blamed_[i]);
        s->status = SectionStatus::NotReached; // until its run says otherwise
        s->diagnostics = {};
        // The path has to be read before the next line moves the WorkDir away. Holding it in
        // part_dirs_ keeps the built program on disk, since the WorkDir destructor removes the
        // directory.
        apart.push_back({checks[i].dir->path(), checks[i].result.output_path, {blamed_[i]}});
        part_dirs_.push_back(std::move(checks[i].dir));
    }
    if (apart.empty())
        return builds;
    std::vector<std::string> together;
    for (const auto &name : all_)
        if (std::any_of(builds.begin(), builds.end(), [&](const Built &b) { return contains(b.sections, name); }) ||
            std::any_of(apart.begin(), apart.end(), [&](const Built &b) { return contains(b.sections, name); }))
            together.push_back(name);
    // With the sections that really fail gone, the others may build together after all: if A and B
    // built and C builds alone, A, B and C are tried as one program. More than one program from
    // find_builds means that the sections already had to be built separately, so this is not
    // tried. The probe for dropped switches runs only if this build needs several.
    if (builds.size() + apart.size() > 1 && builds.size() <= 1 &&
        !(several_switches(together) && drops_switches())) {
        std::vector<PartBuild> whole = build_parts({together});
        if (!fatal.empty())
            return {};
        if (whole[0].result.ok) {
            part_dirs_.push_back(std::move(whole[0].dir));
            return {{part_dirs_.back()->path(), whole[0].result.output_path, together}};
        }
    }
    // Built one section at a time because of the switches, not because
    // they fail together.
    result_.built_apart = builds.size() + apart.size() > 1 && !drops_.value_or(false);
    builds.insert(builds.end(), apart.begin(), apart.end());
    return builds;
}

// Each round tries one build of what is left. A failure either ends the search or starts another
// round, without the blamed sections or with just those that built in parts.
std::vector<Built> BuildPhase::find_builds(std::vector<std::string> left, const ProgressFn &progress)
{
    std::optional<SectionLines> source;
    while (!left.empty()) {
        if (several_switches(left) && drops_switches()) {
            if (settings_.split_builds)
                return build_alone(left);
            Excerpt why;
            why.lines = {fmt::format("the compiler drops -D options when given several, and the build "
                                     "asked for needs {} of them",
                                     section_flags(left, all_).size())};
            for (const auto &s : left)
                not_built(s, why);
            return {};
        }
        auto [b, attempt] = build(work_.path(), left, false);
        if (!fatal.empty())
            return {};
        if (b.ok) {
            result_.builds.push_back(std::move(attempt));
            return {{work_.path(), b.output_path, left}};
        }
        if (!settings_.split_builds) {
            for (const auto &s : left)
                not_built(s, attempt.diagnostics);
            result_.builds.push_back(std::move(attempt));
            return {};
        }
        // Read at the first failure and kept for later rounds, as a build that succeeds has no
        // diagnostics to match with sections.
        if (!source)
            source.emplace((std::filesystem::path(work_.path()) / "zarntest.c").string(), all_);
        std::vector<std::string> lines = text_lines(b.diagnostics);
        // An error in the code of a section that the build leaves out:
        // when the compiler ignores -D, every build holds every section
        // and no part of the program can be built apart.
        auto named = names_left_out_section(lines, *source, left);
        // The probe builds run only once the diagnostics name a section that was left out, so an
        // ordinary failure does not pay for them.
        if (named && ignores_switches_()) {
            result_.switches_ignored =
                fmt::format("the compiler ignores -D options: a build without {} failed at line {} of "
                            "zarntest.c, which is {}'s code", named->first, named->second, named->first);
            // Goes over all sections of the result, not just those in left, so that sections
            // blamed in earlier rounds carry this diagnosis too.
            for (const auto &s : result_.sections)
                if (s.status != SectionStatus::LeftOut)
                    not_built(s.section, attempt.diagnostics);
            result_.builds.push_back(std::move(attempt));
            blamed_.clear(); // nothing can be built alone either
            return {};
        }
        Blame blame = blame_sections(lines, *source, left);
        if (blame.trusted) {
            for (const auto &[section, line] : blame.sections) {
                attempt.blamed.push_back(section);
                blamed_.push_back(section);
                not_built(section, excerpt_about(b, lines, *source, section));
                // Blamed sections must be members of left: erasing at the end iterator, which a
                // failed find returns, is undefined.
                left.erase(std::find(left.begin(), left.end(), section));
            }
            result_.builds.push_back(std::move(attempt));
            continue;
        }
        result_.builds.push_back(std::move(attempt));
        if (left.size() == 1) { // it does not build, alone as it is
            // The attempt was moved into result_.builds just above, so its diagnostics have to be
            // read back from there.
            not_built(left[0], result_.builds.back().diagnostics);
            return {};
        }
        if (left.size() > 2 && drops_switches()) // parts of two sections or more need several
            return build_alone(left);
        if (progress)
            progress(config_, "building parts apart");
        std::vector<Built> parts = build_apart(left, *source);
        if (!fatal.empty())
            return {};
        // If A, B and C built in parts and D did not, left becomes A, B and C, and the next round
        // tries them in one build. D already has its diagnostics from build_apart. If nothing
        // built, left is empty and the loop ends.
        std::vector<std::string> built;
        for (const auto &name : left)
            if (std::any_of(parts.begin(), parts.end(), [&](const Built &p) { return contains(p.sections, name); }))
                built.push_back(name);
        if (built.size() == left.size()) {
            result_.built_apart = true;
            return parts; // each part builds, but not all together: run them one by one
        }
        left = built;
    }
    return {};
}

bool BuildPhase::several_switches(const std::vector<std::string> &sections) const
{
    return section_flags(sections, all_).size() > 1;
}

bool BuildPhase::drops_switches()
{
    // The answer is kept in drops_, so the callback is asked once. An unset drops_ means that no
    // build has needed several switches so far, which run reads as false.
    if (!drops_) {
        drops_ = drops_switches_();
        if (*drops_)
            result_.switches_ignored =
                fmt::format("the compiler drops -D options when given several: a probe given {} of them did "
                            "not see them all, so {}",
                            all_.size(),
                            settings_.split_builds ? "each section was built alone"
                                                   : "the one build asked for (--single-build) was not made");
    }
    return *drops_;
}

// A single section needs at most one -D option, so a compiler that drops some of several can still
// build it. sections, singles and builds share their indices.
std::vector<Built> BuildPhase::build_alone(const std::vector<std::string> &sections)
{
    std::vector<std::vector<std::string>> singles;
    for (const auto &name : sections)
        singles.push_back({name});
    std::vector<PartBuild> builds = build_parts(singles);
    if (!fatal.empty())
        return {};
    std::vector<Built> ok;
    for (std::size_t i = 0; i < builds.size(); ++i) {
        BuildResult &b = builds[i].result;
        if (b.ok) {
            ok.push_back({builds[i].dir->path(), b.output_path, singles[i]});
            part_dirs_.push_back(std::move(builds[i].dir));
        } else {
            not_built(sections[i], excerpt(b, first_error_line(text_lines(b.diagnostics))));
        }
    }
    return ok;
}

std::pair<BuildResult, BuildAttempt> BuildPhase::build(const std::string &dir, const std::vector<std::string> &sections,
                                           bool split)
{
    BuildSpec spec;
    spec.compiler = config_.command;
    spec.flags = section_flags(sections, all_);
    spec.dir = dir;
    spec.timeout = settings_.build_timeout;
    BuildResult b;
    {
        // The slot covers the compiler run alone; the block ends before the diagnostics are worked
        // through, so that another build can start meanwhile.
        Slot slot(slots_);
        b = build_program(spec);
    }
    BuildAttempt attempt;
    // A compiler that cannot be started would fail for every part alike, so this ends the whole
    // phase instead of counting as a failed section. The lock is needed because build_parts calls
    // this from several threads.
    if (b.process.outcome == Outcome::SpawnFailed) {
        std::lock_guard<std::mutex> lock(mutex_);
        fatal = fmt::format("{}: cannot start the compiler: {}", config_.name, b.failure);
        return {b, attempt};
    }
    attempt.sections = sections;
    attempt.flags = spec.flags;
    attempt.split = split;
    attempt.ok = b.ok;
    attempt.seconds = Seconds(b.process.elapsed).count();
    // reason_to_check_alone looks for SIGKILL among these signals and takes it for a possible lack
    // of memory, so a kill for too much output must not show up here.
    if (b.process.outcome == Outcome::Signaled && !b.process.out_truncated) // not killed by us
        attempt.signal = b.process.signal;
    if (!b.ok) {
        attempt.failure = b.failure;
        attempt.diagnostics = excerpt(b, first_error_line(text_lines(b.diagnostics)));
    }
    return {b, attempt};
}

Excerpt BuildPhase::excerpt(const BuildResult &b, std::size_t first) const
{
    Excerpt e = excerpt_of(b.diagnostics, first, kExcerptLines, kExcerptLineBytes);
    // A nonzero exit status is the ordinary failure, which the diagnostics explain. After a
    // timeout, a signal or a status of 0 without an output file they may not, so the failure text
    // goes first.
    bool plain = b.process.outcome == Outcome::Exited && b.process.exit_code != 0;
    if (!plain)
        e.lines.insert(e.lines.begin(), b.failure);
    return e;
}

Excerpt BuildPhase::excerpt_about(const BuildResult &b, const std::vector<std::string> &lines, const SectionLines &source,
                      const std::string &section) const
{
    Excerpt e = excerpt_of(lines_about(lines, source, section), 0, kExcerptLines, kExcerptLineBytes);
    bool plain = b.process.outcome == Outcome::Exited && b.process.exit_code != 0;
    if (!plain)
        e.lines.insert(e.lines.begin(), b.failure);
    return e;
}

void BuildPhase::not_built(const std::string &section, const Excerpt &diagnostics)
{
    SectionResult *s = result_.find(section);
    s->status = SectionStatus::NotBuilt;
    s->diagnostics = diagnostics;
}

std::vector<BuildPhase::PartBuild> BuildPhase::build_parts(const std::vector<std::vector<std::string>> &parts)
{
    // Sized before the threads start, so each thread writes to elements of its own without a lock,
    // and results keep the order of parts whichever build ends first.
    std::vector<PartBuild> builds(parts.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next++) < parts.size();) {
            // An exception that leaves a thread's function ends the process, so it is stored as
            // text and turned into fatal after the join.
            try {
                builds[i].dir = std::make_unique<WorkDir>(settings_.source_dir);
                if (settings_.keep) {
                    builds[i].dir->keep();
                    std::lock_guard<std::mutex> lock(mutex_);
                    kept_parts.push_back({builds[i].dir->path(), parts[i], section_flags(parts[i], all_)});
                }
                std::tie(builds[i].result, builds[i].attempt) = build(builds[i].dir->path(), parts[i], true);
            } catch (const std::exception &e) {
                abandon_if_out_of_resources(e);
                builds[i].error = e.what();
            }
        }
    };
    // With 8 jobs and 3 parts this gives 3: two new threads and the calling one. If a thread
    // cannot be started, the loop stops and those already running share the work.
    unsigned threads = std::max(1u, std::min<unsigned>(settings_.jobs, parts.size()));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads && start_thread(pool, worker); ++t) {
    }
    worker();
    for (auto &t : pool)
        t.join();
    // Runs after the join and so needs no lock. Attempts are appended in the order of parts, which
    // build_apart relies on to find them again.
    for (auto &b : builds) {
        if (!b.error.empty() && fatal.empty())
            fatal = fmt::format("{}: {}", config_.name, b.error);
        if (fatal.empty())
            result_.builds.push_back(b.attempt);
    }
    return builds;
}

std::vector<Built> BuildPhase::build_apart(const std::vector<std::string> &sections, const SectionLines &source)
{
    std::vector<Built> ok;
    std::vector<std::vector<std::string>> pending = {sections};
    bool singles = false;
    while (!pending.empty()) {
        std::vector<std::vector<std::string>> parts;
        // Spreads the jobs over the pending groups, but cuts each group of several sections at
        // least in two, so that groups keep shrinking and the loop ends. With 4 jobs, one group of
        // 10 is cut at 0, 2, 5, 7 and 10, into parts of 2, 3, 2 and 3.
        std::size_t share = std::max<std::size_t>(2, settings_.jobs / pending.size());
        for (const auto &group : pending) {
            std::size_t n = singles ? group.size() : std::min(share, group.size());
            for (std::size_t i = 0; i < n; ++i) // contiguous, their sizes differ by one at most
                parts.emplace_back(group.begin() + group.size() * i / n, group.begin() + group.size() * (i + 1) / n);
        }
        std::vector<PartBuild> builds = build_parts(parts);
        if (!fatal.empty())
            return {};
        pending.clear();
        // Stays true if a round of four parts or more neither built one nor gave a trusted blame.
        // Further halving promises little then, so the next round builds each section alone.
        bool told_nothing = parts.size() >= 4;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            PartBuild &b = builds[i];
            if (b.result.ok) {
                ok.push_back({b.dir->path(), b.result.output_path, parts[i]});
                part_dirs_.push_back(std::move(b.dir));
                told_nothing = false;
                continue;
            }
            std::vector<std::string> lines = text_lines(b.result.diagnostics);
            if (parts[i].size() == 1) {
                not_built(parts[i][0], excerpt(b.result, first_error_line(lines)));
                continue;
            }
            std::vector<std::string> rest = parts[i];
            Blame blame = blame_sections(lines, source, parts[i]);
            if (blame.trusted) {
                told_nothing = false;
                for (const auto &[section, line] : blame.sections) {
                    // build_parts has just appended one attempt for each part, so part i sits that
                    // far from the end: with 7 attempts and 4 parts, part 1 is at 7 - 4 + 1 = 4.
                    result_.builds[result_.builds.size() - parts.size() + i].blamed.push_back(section);
                    blamed_.push_back(section);
                    not_built(section, excerpt_about(b.result, lines, source, section));
                    rest.erase(std::find(rest.begin(), rest.end(), section));
                }
            }
            // Blamed sections are not tried again here; run builds them alone later, from blamed_.
            // What is left of the part goes into the next round.
            if (!rest.empty())
                pending.push_back(rest);
        }
        singles = told_nothing;
    }
    return ok;
}

} // namespace zarn
