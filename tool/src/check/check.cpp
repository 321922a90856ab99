#include "zarncheck/check/check.hpp"

#include "zarncheck/check/build.hpp"
#include "zarncheck/check/compare.hpp"
#include "zarncheck/check/diagnostics.hpp"
#include "zarncheck/base/process.hpp"
#include "zarncheck/base/text.hpp"
#include "zarncheck/base/words.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace zarn {

namespace {

using Seconds = std::chrono::duration<double>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kExcerptLines = 12;     // diagnostic lines quoted per build or section
constexpr std::size_t kExcerptLineBytes = 300; // longer lines are shortened

// A program that prints many times what it should is stopped there.
std::size_t output_cap_for(const Expected &expected)
{
    std::size_t bytes = 0;
    for (const auto &line : expected.lines)
        bytes += line.size() + 1;
    return std::max<std::size_t>(64 * 1024, 16 * bytes);
}

// Holds one of the slots while a child runs.
class Slot {
  public:
    explicit Slot(ProcessSlots *slots) : slots_(slots)
    {
        if (slots_)
            slots_->acquire();
    }
    ~Slot()
    {
        if (slots_)
            slots_->release();
    }
    Slot(const Slot &) = delete;
    Slot &operator=(const Slot &) = delete;

  private:
    ProcessSlots *slots_;
};

bool contains(const std::vector<std::string> &names, const std::string &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A program built and ready to run: its directory, and the sections it holds.
struct Built {
    std::string dir;
    std::string executable;
    std::vector<std::string> sections;
};

// Builds the configuration's sections, taking a failed build apart until
// what is left builds or nothing is: sections that its diagnostics trace to
// are dropped and the rest rebuilt; when they trace to nothing, parts of
// the sections are built in parallel (each in its own copy of lib/, since a
// young compiler may use fixed file names where it runs) to learn which
// build.
class BuildPhase {
  public:
    BuildPhase(const Config &config, const CheckSettings &settings, WorkDir &work, ProcessSlots *slots,
               ConfigResult &result, const std::vector<std::string> &all, std::function<bool()> ignores_switches,
               std::function<bool()> drops_switches)
        : config_(config), settings_(settings), work_(work), slots_(slots), result_(result), all_(all),
          ignores_switches_(std::move(ignores_switches)), drops_switches_(std::move(drops_switches))
    {
    }

    // The builds to run (none when nothing builds); sets fatal when the
    // compiler cannot be started. A section is said not to build only when
    // it does not build alone: one that diagnostics blamed is built alone
    // at the end (in parallel). Those that build alone are then built with
    // the rest, so that the whole picture comes from one program; when that
    // fails too, they run apart and the result says the sections build only
    // in parts.
    std::vector<Built> run(const std::vector<std::string> &wanted, const ProgressFn &progress)
    {
        std::vector<Built> builds = find_builds(wanted, progress);
        if (!fatal.empty() || blamed_.empty())
            return builds;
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

    std::string fatal;
    std::vector<KeptBuild> kept_parts; // with keep: the part builds left behind

  private:
    std::vector<Built> find_builds(std::vector<std::string> left, const ProgressFn &progress)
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
            if (!source)
                source.emplace((std::filesystem::path(work_.path()) / "zarntest.c").string(), all_);
            std::vector<std::string> lines = text_lines(b.diagnostics);
            // An error in the code of a section that the build leaves out:
            // when the compiler ignores -D, every build holds every section
            // and no part of the program can be built apart.
            auto named = names_left_out_section(lines, *source, left);
            if (named && ignores_switches_()) {
                result_.switches_ignored =
                    fmt::format("the compiler ignores -D options: a build without {} failed at line {} of "
                                "zarntest.c, which is {}'s code", named->first, named->second, named->first);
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
                    left.erase(std::find(left.begin(), left.end(), section));
                }
                result_.builds.push_back(std::move(attempt));
                continue;
            }
            result_.builds.push_back(std::move(attempt));
            if (left.size() == 1) { // it does not build, alone as it is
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

    bool several_switches(const std::vector<std::string> &sections) const
    {
        return section_flags(sections, all_).size() > 1;
    }

    // Whether the compiler drops some of several -D options (it may keep
    // only the first or the last): asked before the first build that needs
    // more than one. Such a compiler builds each section alone, with
    // one switch, and the verdict says why.
    bool drops_switches()
    {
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

    // Each section built alone (with one switch), in parallel; returns those
    // that build, and the others do not build.
    std::vector<Built> build_alone(const std::vector<std::string> &sections)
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

    std::pair<BuildResult, BuildAttempt> build(const std::string &dir, const std::vector<std::string> &sections,
                                               bool split)
    {
        BuildSpec spec;
        spec.compiler = config_.command;
        spec.flags = section_flags(sections, all_);
        spec.dir = dir;
        spec.timeout = settings_.build_timeout;
        BuildResult b;
        {
            Slot slot(slots_);
            b = build_program(spec);
        }
        BuildAttempt attempt;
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
        if (b.process.outcome == Outcome::Signaled && !b.process.out_truncated) // not killed by us
            attempt.signal = b.process.signal;
        if (!b.ok) {
            attempt.failure = b.failure;
            attempt.diagnostics = excerpt(b, first_error_line(text_lines(b.diagnostics)));
        }
        return {b, attempt};
    }

    // The diagnostics from line first on; a failure that is not a plain
    // non-zero exit (a timeout, a signal, no output file) is said first.
    Excerpt excerpt(const BuildResult &b, std::size_t first) const
    {
        Excerpt e = excerpt_of(b.diagnostics, first, kExcerptLines, kExcerptLineBytes);
        bool plain = b.process.outcome == Outcome::Exited && b.process.exit_code != 0;
        if (!plain)
            e.lines.insert(e.lines.begin(), b.failure);
        return e;
    }

    // The diagnostics about one section of a build that held others too.
    Excerpt excerpt_about(const BuildResult &b, const std::vector<std::string> &lines, const SectionLines &source,
                          const std::string &section) const
    {
        Excerpt e = excerpt_of(lines_about(lines, source, section), 0, kExcerptLines, kExcerptLineBytes);
        bool plain = b.process.outcome == Outcome::Exited && b.process.exit_code != 0;
        if (!plain)
            e.lines.insert(e.lines.begin(), b.failure);
        return e;
    }

    void not_built(const std::string &section, const Excerpt &diagnostics)
    {
        SectionResult *s = result_.find(section);
        s->status = SectionStatus::NotBuilt;
        s->diagnostics = diagnostics;
    }

    struct PartBuild {
        std::unique_ptr<WorkDir> dir;
        BuildResult result;
        BuildAttempt attempt;
        std::string error;
    };

    // Builds each part in its own copy of lib/, in parallel; the attempts
    // are recorded in the order of the parts.
    std::vector<PartBuild> build_parts(const std::vector<std::vector<std::string>> &parts)
    {
        std::vector<PartBuild> builds(parts.size());
        std::atomic<std::size_t> next{0};
        auto worker = [&] {
            for (std::size_t i; (i = next++) < parts.size();) {
                try {
                    builds[i].dir = std::make_unique<WorkDir>(settings_.source_dir);
                    if (settings_.keep) {
                        builds[i].dir->keep();
                        std::lock_guard<std::mutex> lock(mutex_);
                        kept_parts.push_back({builds[i].dir->path(), parts[i]});
                    }
                    std::tie(builds[i].result, builds[i].attempt) = build(builds[i].dir->path(), parts[i], true);
                } catch (const std::exception &e) {
                    builds[i].error = e.what();
                }
            }
        };
        unsigned threads = std::max(1u, std::min<unsigned>(settings_.jobs, parts.size()));
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(worker);
        worker();
        for (auto &t : pool)
            t.join();
        for (auto &b : builds) {
            if (!b.error.empty() && fatal.empty())
                fatal = fmt::format("{}: {}", config_.name, b.error);
            if (fatal.empty())
                result_.builds.push_back(b.attempt);
        }
        return builds;
    }

    // Learns which of the sections build: parts of them are built in
    // parallel, about one per job; a part that builds clears its sections, a
    // part that fails is split again (and the sections its diagnostics trace
    // to are marked at once) until single sections are left. When every part
    // of a round fails without saying why, the fault is likely common to
    // them all, and the next round builds single sections. Returns the parts
    // that build.
    std::vector<Built> build_apart(const std::vector<std::string> &sections, const SectionLines &source)
    {
        std::vector<Built> ok;
        std::vector<std::vector<std::string>> pending = {sections};
        bool singles = false;
        while (!pending.empty()) {
            std::vector<std::vector<std::string>> parts;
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
                        result_.builds[result_.builds.size() - parts.size() + i].blamed.push_back(section);
                        blamed_.push_back(section);
                        not_built(section, excerpt_about(b.result, lines, source, section));
                        rest.erase(std::find(rest.begin(), rest.end(), section));
                    }
                }
                if (!rest.empty())
                    pending.push_back(rest);
            }
            singles = told_nothing;
        }
        return ok;
    }

    const Config &config_;
    const CheckSettings &settings_;
    WorkDir &work_;
    ProcessSlots *slots_;
    ConfigResult &result_;
    const std::vector<std::string> &all_;
    std::function<bool()> ignores_switches_;
    std::function<bool()> drops_switches_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<WorkDir>> part_dirs_; // where the parts that build are
    std::vector<std::string> blamed_;                  // said not to build by diagnostics only
    std::optional<bool> drops_;                        // the compiler drops some of several -D options
};

// A file that the diagnostics of a build name in a temporary directory,
// outside zarncheck's own directories there: the compiler writes temporary
// files of fixed names (not in the TMPDIR it was given), which builds that
// run at once overwrite for each other.
std::optional<std::string> foreign_temp_file(const ConfigResult &result)
{
    std::string temp = std::filesystem::temp_directory_path().lexically_normal().string();
    while (temp.size() > 1 && temp.back() == '/')
        temp.pop_back();
    auto under = [](const std::string &path, const std::string &dir) { return path.rfind(dir + "/", 0) == 0; };
    static const std::regex named(R"((^|[\s"'`(])(/[^\s:"'`()]+):[0-9]+)");
    for (const auto &b : result.builds)
        for (const auto &line : b.diagnostics.lines)
            for (std::sregex_iterator it(line.begin(), line.end(), named), end; it != end; ++it) {
                std::string path = std::filesystem::path((*it)[2].str()).lexically_normal().string();
                bool ours = under(path, temp) && path.compare(temp.size() + 1, 10, "zarncheck-") == 0;
                if (!ours && (under(path, temp) || under(path, "/tmp") || under(path, "/var/tmp")))
                    return path;
            }
    return std::nullopt;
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
    if (std::size_t quote = spawn_error.rfind("': "); quote != std::string::npos)
        answer = spawn_error.substr(quote + 3);
    std::ifstream in(path, std::ios::binary);
    std::string head(200, '\0');
    in.read(head.data(), head.size());
    head.resize(in.gcount());
    std::string name = std::filesystem::path(path).filename().string();
    Excerpt why;
    why.lines.push_back(fmt::format("the {} it made cannot be run: {}", name, answer));
    constexpr char kRelocatable = 1; // e_type of an ELF object file
    if (head.rfind("\x7f" "ELF", 0) == 0) {
        if (head.size() > 16 && head[16] == kRelocatable)
            why.lines.push_back(fmt::format("{} is an object file, not a linked program", name));
    } else if (head.rfind("#!", 0) != 0) {
        std::istringstream words(head.substr(0, head.find('\n')));
        std::string first, word;
        while (words >> word)
            first += (first.empty() ? "" : " ") + word;
        why.lines.push_back(fmt::format("{} is no program: it begins \"{}\"", name, shorten_line(visible(first), 60)));
    }
    return why;
}

// Runs one build and sets the outcomes of the sections it holds. When its
// output has the lines of a section it should have left out and
// ignores_switches (if given) proves that the compiler ignores -D, it is
// judged as the whole program that it is; the sections that were not asked
// for stay left out, unless the run stopped in one of them.
void run_built(const Built &built, const Expected &all, const std::vector<std::string> &wrapper,
               std::chrono::milliseconds timeout, ProcessSlots *slots, ConfigResult &result,
               std::string &note, std::string &fatal, const std::function<bool()> &ignores_switches = {})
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
    if (ignores_switches && built.sections.size() < all.sections.size())
        extra = printed_left_out_section(all, expected, ran.out);
    if (extra && ignores_switches()) {
        result.switches_ignored = fmt::format("the compiler ignores -D options: a build without {0} printed "
                                              "{0}'s lines, so every section was built and run", *extra);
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

    Comparison cmp = compare_output(expected, ran.out, run.finished());
    run.ended_early = cmp.ended_early;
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

// The two mixed builds of a configuration (--abi-with): the sections that
// built whole, in halves, one half by the compiler under test and the other
// by the reference, in both directions; sections that built only in parts
// are built in halves part by part, in each part's own directory, so that
// the halves hold no sections together that do not build together. Each
// direction gives a result of its own, with an outcome for every section.
std::vector<ConfigResult> check_mixed(const Config &config, const Expected &expected,
                                      const std::vector<Deviation> &deviations,
                                      const CheckSettings &settings, const std::vector<Built> &builds,
                                      const std::vector<std::string> &wrapper,
                                      std::chrono::milliseconds timeout, ProcessSlots *slots,
                                      const ConfigResult &whole, const std::function<bool()> &ignores_switches,
                                      const std::function<bool()> &drops_switches, CheckOutcome &outcome)
{
    ReferenceHalves &reference = *settings.mixed_with;
    std::vector<std::string> all = expected.names(), wanted, held;
    for (const auto &name : all) {
        if (whole.find(name)->status != SectionStatus::LeftOut)
            wanted.push_back(name);
        if (std::any_of(builds.begin(), builds.end(), [&](const Built &b) { return contains(b.sections, name); }))
            held.push_back(name);
    }
    struct Part {
        const Built *built;
        std::vector<std::string> flags;
        std::vector<MixedProgram> programs;
    };
    std::vector<Part> parts;
    // A half needs its own switch besides those of the sections left out.
    bool halves_need_several = false;
    for (const Built &b : builds) {
        parts.push_back({&b, section_flags(b.sections, all), {}});
        halves_need_several = halves_need_several || (!parts.back().flags.empty() && drops_switches());
    }
    if (!halves_need_several)
        for (Part &part : parts) {
            Slot slot(slots);
            part.programs = build_mixed_programs(config.command, part.flags, part.built->dir, reference,
                                                 settings.build_timeout);
        }
    std::string tested = join_command(config.command), theirs = join_command(reference.reference());

    std::vector<ConfigResult> results;
    for (Half half : {Half::Callees, Half::Callers}) {
        Half other = half == Half::Callees ? Half::Callers : Half::Callees;
        ConfigResult r = blank_result(config, expected, wanted);
        r.name = fmt::format("{} by {}, {} by {}", half_name(half), config.name, half_name(other), theirs);
        r.compiler_id = whole.compiler_id;
        r.compiler_version_line = whole.compiler_version_line;
        r.mixed = MixedOf{config.name, half_name(half), reference.reference(), reference.identity()};

        Excerpt first_why; // for the sections asked for when no part ran
        auto not_built = [&](const std::vector<std::string> &sections, const Excerpt &why) {
            for (const auto &name : sections)
                if (SectionResult *s = r.find(name); contains(wanted, name)) {
                    s->status = SectionStatus::NotBuilt;
                    s->diagnostics = why;
                }
            if (first_why.empty())
                first_why = why;
        };
        if (held.empty())
            first_why.lines = {"no section builds whole, so there is nothing to build in halves"};
        for (const Part &part : parts) {
            BuildAttempt attempt;
            attempt.sections = part.built->sections;
            attempt.flags = part.flags;
            attempt.flags.push_back(half_switch(half));
            Excerpt why;
            if (halves_need_several) {
                why.lines = {"the compiler drops -D options when given several, and a half of the sections it "
                             "builds needs its own switch besides one for each section left out"};
                attempt.failure = why.lines[0];
                attempt.diagnostics = why;
                r.builds.push_back(attempt);
                not_built(attempt.sections, why);
                continue;
            }
            const MixedProgram &p = part.programs[half == Half::Callees ? 0 : 1];
            if (p.reference_failed) {
                // Bad input: no mixed build can be judged with this reference.
                std::vector<std::string> lines = text_lines(p.failure.diagnostics);
                std::size_t first = first_error_line(lines);
                std::string advice;
                for (const Hint *h : matching_hints(settings.hints, lines, part.built->sections))
                    advice += " (hint: " + h->advice + ")";
                outcome.fatal = fmt::format("the --abi-with reference {} cannot build the {}' half of the "
                                            "program: {}{}{}{}",
                                            theirs, half_name(other), p.failure.failure,
                                            first < lines.size() ? ": " : "", first < lines.size() ? lines[first] : "",
                                            advice);
                return {};
            }
            if (!p.ok) {
                attempt.failure = p.failure.failure;
                attempt.seconds = p.failure.seconds;
                // A step that exited 0 but made the wrong file printed no error:
                // its warnings would only hide the message.
                std::vector<std::string> lines = text_lines(p.failure.diagnostics);
                if (!p.failure.exited_ok)
                    why = excerpt_of(p.failure.diagnostics, first_error_line(lines), kExcerptLines, kExcerptLineBytes);
                why.lines.insert(why.lines.begin(),
                                 p.tested_makes_no_object
                                     ? fmt::format("{} makes no object of the {}' half with -c ({}), so it cannot be "
                                                   "linked with the {}' half of {}",
                                                   tested, half_name(half), p.failure.failure, half_name(other), theirs)
                                     : fmt::format("{}: {}", p.failed_step, p.failure.failure));
                // Its half is the whole program: the link finds every function twice.
                if (p.link_failed && ignores_switches())
                    why.lines.insert(why.lines.begin(),
                                     fmt::format("{} ignores -D options, so the {}' half it built holds the whole "
                                                 "program and cannot be linked with the {}' half of {}",
                                                 tested, half_name(half), half_name(other), theirs));
                attempt.diagnostics = why;
                r.builds.push_back(attempt);
                not_built(attempt.sections, why);
                continue;
            }
            attempt.ok = true;
            r.builds.push_back(attempt);
            std::string note, fatal;
            std::size_t runs = r.runs.size();
            run_built({part.built->dir, p.path, part.built->sections}, expected, wrapper, timeout, slots, r, note,
                      fatal);
            if (!fatal.empty())
                outcome.fatal = fatal;
            if (!note.empty() && outcome.note.empty())
                outcome.note = note;
            if (r.runs.size() > runs)
                r.run_seconds += r.runs.back().seconds;
            else // what it built is no program
                not_built(attempt.sections, r.builds.back().diagnostics);
        }
        for (const auto &name : wanted) {
            if (contains(held, name))
                continue;
            SectionResult *s = r.find(name);
            if (r.runs.empty()) {
                s->status = SectionStatus::NotBuilt;
                s->diagnostics = first_why;
            } else {
                // It does not build whole: the configuration's own result
                // says so once, the mixed programs simply do not hold it.
                s->status = SectionStatus::LeftOut;
            }
        }
        apply_deviations(r, deviations, half == Half::Callers ? whole.compiler_id : reference.identity());
        apply_hints(r, settings.hints);
        r.verdict = overall_verdict(r);
        results.push_back(std::move(r));
    }
    return results;
}


} // namespace

void ProcessSlots::acquire()
{
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return free_ > 0; });
    --free_;
}

void ProcessSlots::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++free_;
    }
    freed_.notify_all(); // acquire_all waits for every slot, not for one
}

void ProcessSlots::acquire_all()
{
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return free_ == total_; });
    free_ = 0;
}

void ProcessSlots::release_all()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_ = total_;
    }
    freed_.notify_all();
}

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

std::vector<Config> load_matrix(const std::string &path, const std::vector<std::string> &sections)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw InputError(fmt::format("cannot read the matrix {}: it is a directory", path));
    std::ifstream in(path);
    if (!in)
        throw InputError(fmt::format("cannot read the matrix {}", path));
    std::vector<Config> configs;
    std::set<std::string> names;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) // the byte-order mark of some editors
            line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') // a file written on Windows
            line.pop_back();
        if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string::npos)
            continue;
        auto where = [&] { return fmt::format("{}:{}", path, number); };
        std::vector<std::string> fields = split_fields(line, '\t');
        if (fields.size() < 2 || fields[0].empty())
            throw InputError(where() + ": expected \"name<TAB>compiler command\"");
        Config c;
        c.name = fields[0];
        try {
            c.command = split_command(fields[1]);
            for (std::size_t i = 2; i < fields.size(); ++i) {
                const std::string &field = fields[i];
                std::size_t eq = field.find('=');
                std::string key = field.substr(0, eq), value = eq == std::string::npos ? "" : field.substr(eq + 1);
                if (field.empty())
                    continue;
                if (eq == std::string::npos)
                    throw InputError(fmt::format("column \"{}\" is not KEY=VALUE (skip=, only=, exec=, timeout=)", field));
                if (key == "skip" || key == "only") {
                    std::vector<std::string> list;
                    for (const auto &name : split_fields(value, ','))
                        if (!name.empty())
                            list.push_back(name);
                    for (const auto &name : list)
                        if (!sections.empty() && !contains(sections, name))
                            throw InputError(fmt::format("unknown section \"{}\" in {}=", name, key));
                    // Repeated columns add up, as --skip and --only do.
                    std::vector<std::string> &chosen = key == "skip" ? c.skip : c.only;
                    chosen.insert(chosen.end(), list.begin(), list.end());
                } else if (key == "exec") {
                    c.exec_wrapper = split_command(value);
                } else if (key == "timeout") {
                    char *end = nullptr;
                    double seconds = std::strtod(value.c_str(), &end);
                    if (value.empty() || *end != '\0' || !(seconds > 0))
                        throw InputError(fmt::format("timeout \"{}\" is not a number of seconds above 0 (inf: no limit)", value));
                    // As --timeout: inf, or more than milliseconds can count, is no limit.
                    double ms = std::ceil(seconds * 1000);
                    c.run_timeout = ms < 9e18 ? std::chrono::milliseconds(static_cast<long long>(ms))
                                              : std::chrono::milliseconds::max();
                } else {
                    throw InputError(fmt::format("unknown column \"{}\" (skip=, only=, exec=, timeout=)", key));
                }
            }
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

CheckOutcome check_config(const Config &config, const Expected &expected,
                          const std::vector<Deviation> &deviations, const CheckSettings &settings,
                          const ProgressFn &progress, ProcessSlots *slots)
{
    CheckOutcome outcome;
    // Asked for: the run's selection, narrowed by the configuration's own.
    std::vector<std::string> own = select_sections(expected, config.only, config.skip);
    std::vector<std::string> wanted;
    for (const auto &name : settings.sections)
        if (contains(own, name))
            wanted.push_back(name);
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
    // The identity probe runs beside the build, in a directory of its own.
    // Each of its steps may take as long as a build: on a loaded machine even
    // --version can take seconds, and a probe cut short would leave a gcc or
    // clang unidentified, so that its listed deviations would not apply.
    auto identity = std::async(std::launch::async, [&] {
        return identify_compiler(config.command, settings.build_timeout);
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
    apply_deviations(result, deviations);
    apply_hints(result, settings.hints);
    result.verdict = overall_verdict(result);
    if (id.other_target) {
        std::string other = outcome.note.empty() ? "" : "; " + outcome.note;
        outcome.note = fmt::format("{}: the compiler does not define __i386__ but another target's macros, "
                                   "while zarntest.c is for i386 (gcc and clang need -m32){}", config.name, other);
    }

    // Its builds may have overwritten each other's (or another
    // configuration's) temporary files: check it again, its builds one at
    // a time, with nothing else running.
    // A compiler killed with SIGKILL, as the kernel kills a process when
    // memory runs out, may only have lacked the memory that the builds
    // running beside it took: check it again the same way.
    std::optional<std::string> file = settings.jobs > 1 ? foreign_temp_file(result) : std::nullopt;
    bool killed = settings.jobs > 1 && std::any_of(result.builds.begin(), result.builds.end(),
                                                   [](const BuildAttempt &b) { return b.signal == SIGKILL; });
    if ((file || killed) && !processes_interrupted()) {
        CheckSettings alone = settings;
        alone.jobs = 1;
        struct Exclusive {
            ProcessSlots *slots;
            ~Exclusive() { if (slots) slots->release_all(); }
        } exclusive{slots};
        if (slots)
            slots->acquire_all();
        CheckOutcome again = check_config(config, expected, deviations, alone, progress, nullptr);
        std::string note =
            file ? fmt::format("{}: its build diagnostics name {}, a temporary file outside the "
                               "directories it was given, so it was checked again with no other "
                               "build running (a compiler that writes fixed temporary files mixes "
                               "up builds that run at once)", config.name, *file)
                 : fmt::format("{}: a build of it was killed with SIGKILL (as when memory runs out) while "
                               "other builds ran, so it was checked again with no other build running",
                               config.name);
        again.note = again.note.empty() ? note : note + "; " + again.note;
        return again;
    }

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
                outcomes[i].result.name = configs[i].name;
                outcomes[i].fatal = fmt::format("{}: {}", configs[i].name, e.what());
            }
            report(configs[i], "done");
        }
    };
    unsigned jobs = std::max(1u, std::min<unsigned>(settings.jobs, static_cast<unsigned>(configs.size())));
    std::vector<std::thread> threads;
    for (unsigned j = 1; j < jobs; ++j)
        threads.emplace_back(worker);
    worker();
    for (auto &t : threads)
        t.join();
    return outcomes;
}

} // namespace zarn
