#include "zarncheck/reduce/reducer.hpp"

#include "zarncheck/check/build.hpp"
#include "zarncheck/check/check.hpp"
#include "zarncheck/base/output_file.hpp"
#include "zarncheck/check/deviations.hpp"
#include "zarncheck/base/files.hpp"
#include "zarncheck/base/process.hpp"
#include "zarncheck/base/text.hpp"
#include "zarncheck/base/status.hpp"
#include "zarncheck/check/transcript.hpp"
#include "zarncheck/base/words.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace zarn {

namespace {

using Clock = std::chrono::steady_clock;

// Also the result when a reproducer was written but could not be verified, when C-Vise failed, or
// when the run was interrupted.
constexpr int exit_no_reproducer = 1;
constexpr std::size_t max_output_lines_shown = 20;

void write_file(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closed before the check because buffered text may reach the disk only here; a full disk
    // would otherwise go unnoticed.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// A word for /bin/sh: single-quoted, so nothing in it is expanded.
std::string sh_quote(const std::string &word)
{
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote is added and the quoting is opened again: it's becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Minutes are not carried into hours: 125 s gives 2:05 and 3725 s gives 62:05. Fractions of a
// second are cut off.
std::string minutes_seconds(Clock::duration d)
{
    long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

std::size_t count_lines(const std::string &text)
{
    return split_lines(text).size();
}

// A line of program output or diagnostics inside the reproducer's comment:
// printable ASCII stays, anything else is written as \xNN, and nothing can
// end the comment or form a trigraph.
std::string comment_safe(const std::string &line)
{
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        // The cast to unsigned char matters here: bytes from 0x80 up would be negative in a signed
        // char and would be printed wrongly.
        if (c < 0x20 || c >= 0x7f)
            out += fmt::format("\\x{:02x}", c);
        else if (c == '*' && i + 1 < line.size() && line[i + 1] == '/')
            out += "*\\";
        else if (c == '?' && i + 1 < line.size() && line[i + 1] == '?')
            out += "?\\";
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Appends the output as indented comment lines, cut after max_output_lines_shown: 25 lines give
// the first 20 and then "... (5 more lines)". Empty output is stated as such, so that the heading
// above it never stands without content.
void add_output(std::string &text, const std::string &output)
{
    std::vector<std::string> lines = split_lines(output);
    if (lines.empty())
        text += " *     (nothing)\n";
    for (std::size_t i = 0; i < lines.size() && i < max_output_lines_shown; ++i)
        text += " *     " + comment_safe(lines[i]) + "\n";
    if (lines.size() > max_output_lines_shown)
        text += fmt::format(" *     ... ({} more lines)\n", lines.size() - max_output_lines_shown);
}

// Wraps words into comment lines of at most 78 columns.
void add_wrapped(std::string &text, const std::string &paragraph)
{
    std::istringstream words(paragraph);
    std::string line = " *";
    for (std::string word; words >> word;) {
        // The second condition keeps a word that is too long for any line from leaving an empty
        // comment line before it; such a word gets a line of its own, unbroken.
        if (line.size() + 1 + word.size() > 78 && line != " *") {
            text += line + "\n";
            line = " *";
        }
        line += " " + comment_safe(word);
    }
    text += line + "\n";
}

struct Target {
    std::string section;
    std::string compiler_id;
    // A mixed build's fault: the half the compiler under test built when
    // the check found it; unset with --section, when either half may show it.
    std::optional<Half> half;
};

bool run_failed(SectionStatus s)
{
    return s == SectionStatus::Differs || s == SectionStatus::Crashed || s == SectionStatus::TimedOut ||
           s == SectionStatus::OutputCut;
}

// The first section in run order whose mixed run goes wrong where the whole
// build's does not: its lines differ, or the run stopped in it. A fault
// the whole build shows too is the compiler's own, to be reduced without
// the halves; one of a half that does not build or link is no fault of a
// run. Throws ReduceError when there is none.
Target first_mixed_fault(const CheckOutcome &checked, const std::string &cut, const std::string &partner)
{
    std::vector<std::string> also_whole;
    for (const auto &w : checked.result.sections)
        for (std::size_t i = 0; i < checked.mixed.size(); ++i) {
            const SectionResult *s = checked.mixed[i].find(w.section);
            if (!s || !run_failed(s->status) || s->same_as_whole)
                continue;
            if (w.status != SectionStatus::Match && w.status != SectionStatus::ExpectedDeviation) {
                if (std::find(also_whole.begin(), also_whole.end(), w.section) == also_whole.end())
                    also_whole.push_back(w.section);
                continue;
            }
            Target t;
            t.section = w.section;
            t.compiler_id = checked.result.compiler_id;
            t.half = i == 0 ? Half::Callees : Half::Callers;
            return t;
        }
    if (!also_whole.empty())
        throw ReduceError(fmt::format("nothing to reduce in halves: the mixed builds with {} go wrong only in "
                                      "sections that the whole build by {} gets wrong too ({}); reduce that "
                                      "fault first, without --abi-with",
                                      partner, cut, fmt::join(also_whole, ", ")));
    throw ReduceError(fmt::format("nothing to reduce: the mixed builds of {} with {} show no fault in a run "
                                  "beyond those of its whole build",
                                  cut, partner));
}

// The first section in run order that the compiler gets wrong: its lines
// differ (other than by listed deviations), it does not build, or the run
// stopped in it.
std::optional<std::string> first_faulty_section(const ConfigResult &r)
{
    for (const auto &s : r.sections)
        switch (s.status) {
        // A section that was not built counts as a fault just like wrong output, since the
        // reproducer can describe a failed build too.
        case SectionStatus::Differs:
        case SectionStatus::NotBuilt:
        case SectionStatus::Crashed:
        case SectionStatus::TimedOut:
        case SectionStatus::OutputCut:
            return s.section;
        default:
            break;
        }
    return std::nullopt;
}

Target find_target(const ReduceOptions &o, const Expected &all, const std::vector<Deviation> &deviations,
                   StatusLine &status)
{
    Target t;
    if (!o.section.empty()) {
        if (!all.find(o.section))
            throw InputError(fmt::format("unknown section {}", o.section));
        t.section = o.section;
        t.compiler_id = identify_compiler(o.cut).id;
        return t;
    }
    CheckSettings settings;
    settings.source_dir = o.source_dir;
    settings.sections = all.names();
    settings.jobs = o.jobs;
    settings.build_timeout = std::min<std::chrono::milliseconds>(o.whole_build_timeout, o.time_limit);
    if (!o.abi_with.empty())
        settings.mixed_with = std::make_shared<ReferenceHalves>(o.abi_with, o.source_dir, settings.build_timeout);
    std::string checking = fmt::format("checking the whole program with {}{} (a build may take up to {:g} s)",
                                       join_command(o.cut),
                                       o.abi_with.empty() ? "" : ", whole and mixed with " + join_command(o.abi_with),
                                       settings.build_timeout.count() / 1000.0);
    status.show(checking);
    Config config;
    config.name = join_command(o.cut);
    config.command = o.cut;
    CheckOutcome checked = check_config(config, all, deviations, settings, [&](const Config &, const char *step) {
        status.show(fmt::format("{}: {}", checking, step));
    });
    // Interrupted, the builds refuse to start: that is no fault of the compiler.
    if (processes_interrupted())
        throw ReduceError("interrupted while checking the whole program with " + join_command(o.cut) +
                          "; nothing was reduced");
    if (!checked.fatal.empty())
        throw InputError(checked.fatal);
    if (!o.abi_with.empty())
        return first_mixed_fault(checked, join_command(o.cut), join_command(o.abi_with));
    t.compiler_id = checked.result.compiler_id;
    std::optional<std::string> section = first_faulty_section(checked.result);
    if (!section)
        throw ReduceError(fmt::format("nothing to reduce: the program built by {} {}", join_command(o.cut),
                                      checked.result.verdict == Verdict::Match
                                          ? "prints the expected transcript"
                                          : "differs only by expected deviations"));
    t.section = *section;
    return t;
}

// The listed deviations of a section for the compiler that builds its
// code (in a mixed build, the callers' half).
std::vector<std::pair<std::string, std::string>> ignored_pairs(const std::vector<Deviation> &deviations,
                                                               const std::string &section,
                                                               const std::string &compiler_id)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto &d : deviations)
        if (d.section == section && deviation_applies(d, compiler_id))
            pairs.emplace_back(d.expected, d.actual);
    return pairs;
}

// The soundness warnings that the start file passes: a section that tests a
// construct the warning is about (old-style definitions default their
// parameters to int) cannot be held to it.
std::vector<std::string> passed_error_flags(const CandidateTest &test, const std::string &dir,
                                            std::vector<std::string> &dropped)
{
    std::vector<std::string> kept;
    for (const auto &flag : default_error_flags()) {
        ProcessSpec p;
        p.argv = test.reference;
        p.argv.insert(p.argv.end(), {flag, "-fstrict-aliasing", "-fsyntax-only", "zarntest.c"});
        p.cwd = dir;
        p.timeout = test.build_timeout;
        ProcessResult r = run_process(p);
        if (r.outcome == Outcome::Exited && r.exit_code == 0)
            kept.push_back(flag);
        else
            dropped.push_back(flag);
    }
    return kept;
}

// A start file that was shown to have the fault, with the test settings and the examination that
// showed it. The reduction and the final check both rely on these same settings.
struct Start {
    std::string source;
    CandidateTest test;
    Examination examination;
    std::vector<std::string> dropped_flags;
};

// The start's test: the compiler under test, the reference and the
// soundness switches, warnings and declarations of the start file in dir.
CandidateTest start_test(const ReduceOptions &o, Start &s, const fs::path &dir)
{
    CandidateTest test;
    test.cut = o.cut;
    // The tests run in C-Vise's directories: a relative compiler path
    // must not depend on where they run.
    if (test.cut[0].find('/') != std::string::npos)
        test.cut[0] = fs::absolute(test.cut[0]).lexically_normal().string();
    test.reference = o.reference;
    test.build_timeout = std::min<std::chrono::milliseconds>(o.build_timeout, o.time_limit);
    test.error_flags = passed_error_flags(test, dir.string(), s.dropped_flags);
    test.pedantic_allowed = pedantic_messages(test, dir.string(), "zarntest.c");
    test.soundness_allowed = soundness_warnings(test, dir.string(), "zarntest.c");
    test.library_declarations = library_declarations(s.source);
    return test;
}

// The start of a mixed build's reduction: the section in halves, with the
// compiler under test on the side the check found (with --section, either).
Start choose_mixed_start(const ReduceOptions &o, const Target &t, const std::vector<Deviation> &deviations,
                         const fs::path &work)
{
    std::vector<Half> halves = {Half::Callees, Half::Callers};
    if (t.half && *t.half == Half::Callers)
        std::swap(halves[0], halves[1]);
    std::string source = section_in_halves(o, t.section), reasons, partner_id;
    bool no_fault = true;
    for (Half half : halves) {
        Start s;
        s.source = source;
        fs::path dir = work / fmt::format("start-{}", half_name(half));
        fs::create_directories(dir);
        write_file(dir / "zarntest.c", s.source);
        s.test = start_test(o, s, dir);
        s.test.mixed_half = half;
        s.test.partner = o.abi_with;
        if (s.test.partner[0].find('/') != std::string::npos)
            s.test.partner[0] = fs::absolute(s.test.partner[0]).lexically_normal().string();
        // The callers' half holds the section's own code: its compiler's
        // deviations are the ones expected.
        if (half == Half::Callees && partner_id.empty())
            partner_id = identify_compiler(o.abi_with).id;
        s.examination = examine(s.test, dir.string(), "zarntest.c", std::nullopt,
                                ignored_pairs(deviations, t.section, half == Half::Callers ? t.compiler_id : partner_id));
        // A fault that does not show the same way twice (a value read from
        // where a stack address was left) is nothing C-Vise could keep.
        if (s.examination.interesting) {
            Examination again = examine(s.test, dir.string(), "zarntest.c", s.examination.fault);
            if (again.interesting)
                return s;
            s.examination.why_not = fmt::format("it {} once, but not again ({})", describe(s.examination.fault),
                                                again.why_not);
            s.examination.no_fault = false;
        }
        reasons += fmt::format("{}{} by {}: {}", reasons.empty() ? "" : "; ", half_name(half), join_command(o.cut),
                               s.examination.why_not);
        no_fault = no_fault && s.examination.no_fault;
        if (processes_interrupted())
            throw ReduceError(fmt::format("interrupted while building {} in halves with {}; nothing was reduced",
                                          t.section, join_command(o.cut)));
    }
    if (no_fault && !o.section.empty())
        throw ReduceError(fmt::format("nothing to reduce: {} built in halves by {} and {} prints what the "
                                      "reference prints",
                                      t.section, join_command(o.cut), join_command(o.abi_with)));
    throw ReduceError(fmt::format("the mixed build's fault of {} does not show soundly when it is built alone "
                                  "in halves ({})",
                                  t.section, reasons));
}

Start choose_start(const ReduceOptions &o, const Target &t, const std::vector<Deviation> &deviations,
                   const fs::path &work)
{
    if (!o.abi_with.empty())
        return choose_mixed_start(o, t, deviations, work);
    std::vector<bool> variants = reduced_unpreprocessed(t.section) ? std::vector<bool>{false}
                                                                    : std::vector<bool>{true, false};
    std::string reasons;
    bool no_fault = true;
    int n = 0;
    for (bool preprocessed : variants) {
        Start s;
        s.source = section_alone(o, t.section, preprocessed);
        fs::path dir = work / fmt::format("start-{}", n++);
        fs::create_directories(dir);
        write_file(dir / "zarntest.c", s.source);
        s.test = start_test(o, s, dir);
        s.examination = examine(s.test, dir.string(), "zarntest.c", std::nullopt,
                                ignored_pairs(deviations, t.section, t.compiler_id));
        if (s.examination.interesting) {
            // The construct the build fails on stays in every candidate.
            if (s.examination.fault.kind == FaultKind::BuildFails)
                if (auto word = failing_construct(s.examination.cut_output, (dir / "zarntest.c").string()))
                    s.test.kept_words = {*word};
            return s;
        }
        reasons += fmt::format("{}{}: {}", reasons.empty() ? "" : "; ",
                               preprocessed ? "preprocessed" : "unpreprocessed", s.examination.why_not);
        no_fault = no_fault && s.examination.no_fault;
        if (processes_interrupted())
            throw ReduceError(fmt::format("interrupted while building {} alone with {}; nothing was reduced",
                                          t.section, join_command(o.cut)));
    }
    // A section named with --section was not checked in the whole program:
    // when it prints what the reference prints, it has no fault to show.
    if (no_fault && !o.section.empty())
        throw ReduceError(fmt::format("nothing to reduce: {} built alone with {} prints what the reference prints",
                                      t.section, join_command(o.cut)));
    throw ReduceError(fmt::format("the fault of {} does not show soundly when it is built alone ({})",
                                         t.section, reasons));
}

// How C-Vise ended. Reaching the time limit is kept apart from failure, because the best candidate
// found by then is still a valid result.
struct CviseRun {
    ProcessResult process;
    bool time_limit_reached = false;
};

// C-Vise's workers talk over Unix sockets that Python makes in TMPDIR
// ("pymp-XXXXXXXX/listener-XXXXXXXX"), whose paths may not pass 107 bytes:
// when the private directory that C-Vise would get is too long for them,
// it gets a short one in /tmp instead, removed with this.
class CviseTemp {
  public:
    explicit CviseTemp(std::size_t private_length)
    {
        constexpr std::size_t socket_path_max = 107, socket_names = 40; // the names, with room to spare
        if (private_length + socket_names <= socket_path_max)
            return;
        std::string tmpl = "/tmp/zarncheck-cvise-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error(fmt::format("TMPDIR is too long for C-Vise's sockets, and no directory can "
                                                 "be made in /tmp instead: {}",
                                                 std::strerror(errno)));
        dir_ = tmpl;
    }
    ~CviseTemp()
    {
        if (!dir_.empty())
            remove_tree(dir_);
    }
    CviseTemp(const CviseTemp &) = delete;
    CviseTemp &operator=(const CviseTemp &) = delete;

    // The environment entries that give C-Vise the short directory; none
    // when its own private one will do.
    std::vector<std::string> environment() const
    {
        if (dir_.empty())
            return {};
        return {"TMPDIR=" + dir_, "TMP=" + dir_, "TEMP=" + dir_};
    }

  private:
    std::string dir_;
};

CviseRun run_cvise(const ReduceOptions &o, const fs::path &work, const TestParameters &parameters,
                   std::chrono::milliseconds time_left, const std::string &start, const std::string &section,
                   std::size_t private_temp_length, StatusLine &status)
{
    fs::path reduce_dir = work / "reduce";
    fs::create_directories(reduce_dir);
    write_file(reduce_dir / "zarntest.c", start);
    std::size_t start_size = start.size();
    fs::path parameters_path = work / "test.json";
    save_parameters(parameters, parameters_path.string());
    // The test is zarncheck itself; the script only hands it the parameter
    // file, so no compiler word ever reaches a shell.
    fs::path script = work / "interesting.sh";
    write_file(script, "#!/bin/sh\n# C-Vise's interestingness test: zarncheck judges ./zarntest.c.\nexec " +
                           sh_quote(o.self) + " reduce-test " + sh_quote(parameters_path.string()) + "\n");
    fs::permissions(script, fs::perms::owner_all);

    ProcessSpec p;
    p.argv = {"cvise", "--n", std::to_string(std::max(1u, o.jobs)), "--tidy", "--skip-key-off",
              "--timeout", std::to_string(2 * std::chrono::duration_cast<std::chrono::seconds>(
                                                  parameters.test.build_timeout + parameters.test.memcheck_timeout)
                                                  .count()),
              o.pass_group == "all" || o.pass_group == "delta" ? "--pass-group" : "--pass-group-file",
              o.pass_group == "all" || o.pass_group == "delta" ? o.pass_group : fs::absolute(o.pass_group).string(),
              script.string(), "zarntest.c"};
    p.cwd = reduce_dir.string();
    p.timeout = time_left;
    CviseTemp short_temp(private_temp_length);
    p.extra_env = short_temp.environment();

    auto started = Clock::now();
    std::future<ProcessResult> running = std::async(std::launch::async, [&] { return run_process(p); });
    std::size_t size = start_size;
    fs::file_time_type seen{};
    while (running.wait_for(std::chrono::milliseconds(250)) != std::future_status::ready) {
        std::error_code ec;
        fs::file_time_type changed = fs::last_write_time(parameters.best_file, ec);
        if (!ec && changed != seen) {
            seen = changed;
            if (auto best = load_best(parameters.best_file))
                size = best->source.size();
        }
        status.show(fmt::format("reducing {} with C-Vise: {} -> {} bytes ({}%), {} of {}", section, start_size, size,
                                start_size ? 100 * size / start_size : 0, minutes_seconds(Clock::now() - started),
                                minutes_seconds(time_left)));
    }
    CviseRun run;
    run.process = running.get();
    run.time_limit_reached = run.process.outcome == Outcome::TimedOut;
    return run;
}

// The program name used in the build commands of the comment: reduced-macro_test.c gives
// reduced-macro_test.
std::string executable_name(const std::string &file_name)
{
    std::string stem = fs::path(file_name).stem().string();
    return stem.empty() ? "reduced" : stem;
}

// The section alone (-DZT_ONLY_<section>), preprocessed by the reference,
// from the zarntest.c in DIR.
std::string preprocess_alone(const ReduceOptions &o, const std::string &section, const std::string &dir)
{
    ProcessSpec p;
    p.argv = o.reference;
    p.argv.insert(p.argv.end(), {"-E", "-P", "-DZT_ONLY_" + section, "zarntest.c"});
    p.cwd = dir;
    p.timeout = std::chrono::seconds(60);
    ProcessResult r = run_process(p);
    if (r.outcome != Outcome::Exited || r.exit_code != 0)
        throw std::runtime_error(fmt::format("the reference compiler cannot preprocess {}: {}", section,
                                             tail_lines(r.err, 5)));
    return r.out;
}

} // namespace

// Sections named here are reduced from their source as written; choose_start does not try a
// preprocessed form for them.
bool reduced_unpreprocessed(const std::string &section)
{
    // macro_test: macros, conditional inclusion and line control;
    // whitespace_test: whitespace in the source.
    return section == "macro_test" || section == "whitespace_test";
}

std::string section_alone(const ReduceOptions &o, const std::string &section, bool preprocessed)
{
    if (preprocessed) {
        WorkDir work(o.source_dir);
        return preprocess_alone(o, section, work.path());
    }
    // The other sections' blocks ("#ifdef ZT_HAS_<other>" to its #endif) are
    // left out at once: C-Vise would take long to find that they do nothing.
    std::vector<std::string> names = load_expected(o.expected_dir + "/zarntest.out", o.expected_dir + "/sections.tsv").names();
    std::string text = "#define ZT_ONLY_" + section + "\n";
    int skipping = 0; // nesting depth inside a block left out
    for (const auto &line : split_lines(read_file(fs::path(o.source_dir) / "zarntest.c"))) {
        std::string directive = line.substr(std::min(line.size(), line.find_first_not_of(" \t")));
        bool opens = directive.rfind("#if", 0) == 0, closes = directive.rfind("#endif", 0) == 0;
        if (skipping) {
            skipping += opens ? 1 : closes ? -1 : 0;
            continue;
        }
        if (directive.rfind("#ifdef ZT_HAS_", 0) == 0) {
            std::string name = directive.substr(14, directive.find_first_of(" \t/", 14) - 14);
            if (name != section && std::find(names.begin(), names.end(), name) != names.end()) {
                skipping = 1;
                continue;
            }
        }
        std::string header;
        for (const char *name : {"stddef.h", "stdarg.h"})
            if (line == fmt::format("#include \"{}\"", name))
                header = read_file(fs::path(o.source_dir) / name);
        text += header.empty() ? line + "\n" : header;
    }
    return text;
}

std::string section_in_halves(const ReduceOptions &o, const std::string &section)
{
    // The groups of the halves become marker words that pass through the
    // preprocessor as they are, and then directives again: the partial
    // build chooses the section, and nothing else decides what a half holds.
    // The declarations of an #else (the callers' view of the callees) stay
    // outside any group. A section that the callees' half leaves out
    // (#undef ZT_HAS_<section> under #ifdef ZT_ABI_CALLEES) has its whole
    // block in the callers' group.
    static const char *const begin_callees = "zt_half_group_callees_", *const begin_callers = "zt_half_group_callers_",
                             *const end_group = "zt_half_group_end_";
    static const std::regex directive(R"(^[ \t]*#[ \t]*([a-z]+)[ \t]*([A-Za-z_0-9]*).*)");
    std::vector<std::string> lines = split_lines(read_file(fs::path(o.source_dir) / "zarntest.c"));
    std::set<std::string> callers_only;
    int in_undefs = 0; // nesting depth inside #ifdef ZT_ABI_CALLEES
    for (const auto &line : lines) {
        std::smatch m;
        if (!std::regex_match(line, m, directive))
            continue;
        std::string keyword = m[1].str(), name = m[2].str();
        if (in_undefs) {
            in_undefs += keyword.rfind("if", 0) == 0 ? 1 : keyword == "endif" ? -1 : 0;
            if (keyword == "undef" && name.rfind("ZT_HAS_", 0) == 0)
                callers_only.insert(name);
        } else if (keyword == "ifdef" && name == "ZT_ABI_CALLEES") {
            in_undefs = 1;
        }
    }
    enum Kind { Other, HalfGroup, HalfElse, CallersOnlySection };
    // A macro that a half's group defines (and its #else otherwise): it is
    // defined once, after the group, as its group's text between the markers
    // and then the #else's text, so that each use expands to both, as the
    // lines of a group and its #else do.
    struct Macro {
        std::string head, group_body, else_body;
    };
    struct Group {
        Kind kind;
        const char *begin = nullptr; // the marker of a half's group
        std::vector<Macro> macros;
    };
    static const std::regex definition(R"(^[ \t]*#[ \t]*define[ \t]+([A-Za-z_][A-Za-z_0-9]*(\([^)]*\))?)[ \t]*(.*)$)");
    std::string marked;
    std::vector<Group> groups; // per open #if
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        std::smatch m;
        std::string keyword, name;
        if (std::regex_match(line, m, directive)) {
            keyword = m[1].str();
            name = m[2].str();
        }
        bool half = !groups.empty() && (groups.back().kind == HalfGroup || groups.back().kind == HalfElse);
        if (half && keyword == "define") {
            std::string logical = line;
            while (!logical.empty() && logical.back() == '\\' && i + 1 < lines.size()) {
                logical.pop_back();
                logical += " " + lines[++i];
            }
            std::smatch d;
            std::regex_match(logical, d, definition);
            std::string head = "#define " + d[1].str();
            auto &macros = groups.back().macros;
            auto it = std::find_if(macros.begin(), macros.end(), [&](const Macro &mm) { return mm.head == head; });
            if (it == macros.end())
                it = macros.insert(macros.end(), Macro{head, "", ""});
            (groups.back().kind == HalfGroup ? it->group_body : it->else_body) = d[3].str();
        } else if (keyword == "ifdef" && (name == "ZT_IN_CALLEES" || name == "ZT_IN_CALLERS")) {
            groups.push_back({HalfGroup, name == "ZT_IN_CALLEES" ? begin_callees : begin_callers, {}});
            marked += std::string(groups.back().begin) + "\n";
        } else if (keyword == "ifdef" && callers_only.count(name)) {
            groups.push_back({CallersOnlySection, nullptr, {}});
            marked += line + "\n" + begin_callers + "\n";
        } else if (keyword.rfind("if", 0) == 0) {
            groups.push_back({Other, nullptr, {}});
            marked += line + "\n";
        } else if (half && keyword == "else") {
            groups.back().kind = HalfElse;
            marked += std::string(end_group) + "\n";
        } else if (half && keyword == "elif") {
            throw std::runtime_error("zarntest.c: an #elif in the group of a half, which a mixed reduction cannot keep");
        } else if (keyword == "endif" && !groups.empty()) {
            const Group &g = groups.back();
            if (g.kind == HalfGroup)
                marked += std::string(end_group) + "\n";
            else if (g.kind == CallersOnlySection)
                marked += std::string(end_group) + "\n" + line + "\n";
            else if (g.kind == Other)
                marked += line + "\n";
            for (const auto &macro : g.macros)
                marked += fmt::format("{} {} {} {} {}\n", macro.head, g.begin, macro.group_body, end_group,
                                      macro.else_body);
            groups.pop_back();
        } else {
            marked += line + "\n";
        }
    }
    WorkDir work(o.source_dir);
    write_file(fs::path(work.path()) / "zarntest.c", marked);
    std::string text;
    for (const auto &line : split_lines(preprocess_alone(o, section, work.path()))) {
        static const std::regex marker("\\bzt_half_group_(callees|callers|end)_\\b");
        std::string rest = line;
        for (std::smatch m; std::regex_search(rest, m, marker); rest = m.suffix().str()) {
            if (m.prefix().length())
                text += m.prefix().str() + "\n";
            text += m[1] == "end" ? "#endif\n" : std::string(half_group(m[1] == "callees" ? Half::Callees : Half::Callers)) + "\n";
        }
        if (rest.find_first_not_of(" \t") != std::string::npos)
            text += rest + "\n";
    }
    // Groups that hold nothing of this section go.
    static const std::regex empty_group("#ifndef ZT_ABI_CALLE[RE]S\n#endif\n");
    for (std::string before; before != text;) {
        before = text;
        text = std::regex_replace(text, empty_group, "");
    }
    return text;
}

namespace {

// C-Vise may leave the last line without its newline, which C asks for.
std::string with_final_newline(const std::string &source)
{
    return source.empty() || source.back() == '\n' ? source : source + "\n";
}

// What the program of the compiler under test does, as the line before its
// output in the reproducer's comment.
std::string run_fault_line(const Fault &fault, const CandidateTest &test)
{
    switch (fault.kind) {
    case FaultKind::Signal:
        return fmt::format(" * is killed by signal {} ({}) after printing:\n", fault.signal, ::strsignal(fault.signal));
    case FaultKind::ExitStatus:
        return fmt::format(" * exits with status {} after printing:\n", fault.exit_status);
    case FaultKind::Hang:
        return fmt::format(" * does not finish within {} s, after printing:\n",
                           std::chrono::duration_cast<std::chrono::seconds>(test.run_timeout).count());
    default:
        return " * prints (actual):\n";
    }
}

// The paragraph that says which checks the reproducer passed.
std::string soundness_paragraph(const CandidateTest &test)
{
    std::string checks = "Sound: gcc -m32 builds it cleanly under";
    for (const auto &flag : sanitizer_flags())
        checks += " " + flag;
    std::string kept, left_out;
    for (const auto &flag : default_error_flags()) {
        std::string name = flag.substr(flag.find('=') + 1);
        bool passed = std::find(test.error_flags.begin(), test.error_flags.end(), flag) != test.error_flags.end();
        (passed ? kept : left_out) += (passed ? kept : left_out).empty() ? name : ", " + name;
    }
    if (!kept.empty())
        checks += " and -Werror= " + kept;
    if (!left_out.empty())
        checks += " (not " + left_out + ", which the section itself does not pass)";
    checks += test.pedantic_allowed.empty() ? ", with nothing that -Wpedantic flags"
                                            : ", with nothing that -Wpedantic flags beyond the GNU extensions of "
                                              "the section";
    checks += test.soundness_allowed.empty()
                  ? ", and no warning of -Wall -Wextra about undefined behaviour"
                  : ", and no warning of -Wall -Wextra about undefined behaviour beyond the section's own";
    if (test.mixed_half)
        checks += "; each half alone passes the -Werror= switches, and the file has no directive but the groups of "
                  "the halves, so that the whole build sees every declaration that a half sees";
    checks += "; memcheck finds nothing in its run.";
    return checks;
}

// What the program of a mixed build does: "prints 'x=2' where the reference
// prints 'x=1'", "is killed by signal 11 (Segmentation fault)", ...
std::string mixed_run_fault(const Fault &fault)
{
    switch (fault.kind) {
    case FaultKind::Signal:
        return fmt::format("is killed by signal {} ({})", fault.signal, ::strsignal(fault.signal));
    case FaultKind::ExitStatus:
        return fmt::format("exits with status {}", fault.exit_status);
    case FaultKind::Hang:
        return "does not finish";
    default:
        return describe(fault);
    }
}

// The commands of a build in halves: callees_by and callers_by each build
// one with -c, linker links them.
std::vector<std::string> commands_in_halves(const std::vector<std::string> &callees_by,
                                            const std::vector<std::string> &callers_by,
                                            const std::vector<std::string> &linker, const std::string &file_name,
                                            const std::string &program)
{
    std::vector<std::string> commands;
    for (Half half : {Half::Callees, Half::Callers}) {
        std::vector<std::string> words = half == Half::Callees ? callees_by : callers_by;
        words.insert(words.end(), {"-c", half_switch(half), file_name, "-o", fmt::format("{}.o", half_name(half))});
        commands.push_back(join_command(words));
    }
    std::vector<std::string> link = linker;
    link.insert(link.end(), {"callees.o", "callers.o", "-o", program});
    commands.push_back(join_command(link) + " && ./" + program);
    return commands;
}

// Ends a reproducer's comment with the soundness paragraph and appends the
// source, after #line 1 where it uses __LINE__: its lines then number as
// they did in the file that C-Vise tested, which had no comment.
std::string with_soundness_and_source(std::string text, const CandidateTest &test, const std::string &source)
{
    text += " *\n";
    add_wrapped(text, soundness_paragraph(test));
    text += " */\n";
    if (source.find("__LINE__") != std::string::npos)
        text += "#line 1\n";
    return text + with_final_newline(source);
}

std::string mixed_reproducer_text(const std::string &source, const std::string &section,
                                  const std::string &file_name, const CandidateTest &test, const Fault &fault,
                                  const std::string &reference_output, const std::string &cut_output)
{
    std::string program = executable_name(file_name);
    Half tested = *test.mixed_half, other = tested == Half::Callees ? Half::Callers : Half::Callees;
    auto whole = [&](const std::vector<std::string> &compiler) {
        std::vector<std::string> words = compiler;
        words.insert(words.end(), {file_name, "-o", program});
        return join_command(words) + " && ./" + program;
    };
    std::string text = "/*\n";
    add_wrapped(text, fmt::format("Reduced by zarncheck reduce (C-Vise) from {} of zarntest.c, in two halves: "
                                  "{} builds the {}' half, {} the {}' half. The program of the two halves {}; "
                                  "built whole by {} or by {}, or in halves by {} alone, it prints what the "
                                  "reference prints, so the fault is in the calls between the halves.",
                                  section, join_command(test.cut), half_name(tested), join_command(test.partner),
                                  half_name(other), mixed_run_fault(fault), join_command(test.cut),
                                  join_command(test.reference), join_command(test.partner)));
    text += " *\n";
    add_wrapped(text, fmt::format("The file builds the callees' half with {}, the callers' half with {}, and the "
                                  "whole program with neither. The mixed build (the compiler under test builds the "
                                  "{}' half, the reference the {}' half and links them):",
                                  half_switch(Half::Callees), half_switch(Half::Callers), half_name(tested),
                                  half_name(other)));
    const std::vector<std::string> &callees_by = tested == Half::Callees ? test.cut : test.partner;
    const std::vector<std::string> &callers_by = tested == Half::Callers ? test.cut : test.partner;
    for (const auto &command : commands_in_halves(callees_by, callers_by, test.partner, file_name, program))
        text += " *     " + comment_safe(command) + "\n";
    text += run_fault_line(fault, test);
    add_output(text, cut_output);
    text += " *\n * The whole program by the compiler under test, and by the reference:\n";
    text += " *     " + comment_safe(whole(test.cut)) + "\n";
    text += " *     " + comment_safe(whole(test.reference)) + "\n";
    text += " * and both halves by " + comment_safe(join_command(test.partner)) + ":\n";
    for (const auto &command : commands_in_halves(test.partner, test.partner, test.partner, file_name, program))
        text += " *     " + comment_safe(command) + "\n";
    text += " * each print (expected):\n";
    add_output(text, reference_output);
    return with_soundness_and_source(text, test, source);
}

} // namespace

std::string reproducer_text(const std::string &source, const std::string &section, const std::string &file_name,
                            const CandidateTest &test, const Fault &fault, const std::string &reference_output,
                            const std::string &cut_output)
{
    if (test.mixed_half)
        return mixed_reproducer_text(source, section, file_name, test, fault, reference_output, cut_output);
    std::string program = executable_name(file_name);
    auto build = [&](const std::vector<std::string> &compiler) {
        std::vector<std::string> words = compiler;
        words.insert(words.end(), {file_name, "-o", program});
        return join_command(words);
    };
    bool crashes = fault.kind == FaultKind::BuildFails && fault.signal;
    bool hangs = fault.kind == FaultKind::BuildFails && fault.compiler_hangs;
    bool rejects = fault.kind == FaultKind::BuildFails && !crashes && !hangs;
    std::string what = rejects   ? "rejects it, which the reference builds cleanly"
                       : crashes ? fmt::format("crashes on it (killed by signal {}, {}), which the reference "
                                               "builds cleanly",
                                               fault.signal, ::strsignal(fault.signal))
                       : hangs   ? fmt::format("does not finish building it ({}), which the reference builds "
                                               "cleanly",
                                               fault.diagnostic)
                                 : describe(fault);
    std::string text = "/*\n";
    add_wrapped(text, fmt::format("Reduced by zarncheck reduce (C-Vise) from {} of zarntest.c. The compiler "
                                  "under test {}.",
                                  section, what));
    text += " *\n * The compiler under test:\n";
    if (rejects) {
        text += " *     " + comment_safe(build(test.cut)) + "\n * fails with:\n";
    } else if (crashes) {
        text += " *     " + comment_safe(build(test.cut)) + "\n";
        text += fmt::format(" * is killed by signal {} ({}) after printing:\n", fault.signal, ::strsignal(fault.signal));
    } else if (hangs) {
        text += " *     " + comment_safe(build(test.cut)) + "\n";
        text += fmt::format(" * does not finish ({}) after printing:\n", fault.diagnostic);
    } else {
        text += " *     " + comment_safe(build(test.cut)) + " && ./" + comment_safe(program) + "\n";
        text += run_fault_line(fault, test);
    }
    add_output(text, cut_output);
    text += " *\n * The reference compiler:\n";
    text += " *     " + comment_safe(build(test.reference)) + " && ./" + comment_safe(program) + "\n";
    text += " * prints (expected):\n";
    add_output(text, reference_output);
    return with_soundness_and_source(text, test, source);
}

int run_reduce(const ReduceOptions &o)
{
    auto started = Clock::now();
    if (find_program("cvise").empty())
        throw InputError("reduce needs C-Vise, which is not installed: on Debian, apt-get install cvise "
                         "(or scripts/setup.sh --reduce)");
    if (find_program("valgrind").empty())
        throw InputError("reduce needs valgrind for its soundness check: on Debian, apt-get install valgrind");
    if (o.cut.empty())
        throw InputError("reduce needs --cc COMMAND, the compiler under test");
    if (find_program(o.cut[0]).empty())
        throw InputError(fmt::format("cannot start the compiler: '{}' is {}", o.cut[0],
                                     o.cut[0].find('/') == std::string::npos ? "not found in PATH"
                                                                             : "not an executable file"));
    if (find_program(o.reference[0]).empty())
        throw InputError("cannot start the reference compiler " + join_command(o.reference));
    if (!o.abi_with.empty() && find_program(o.abi_with[0]).empty())
        throw InputError("--abi-with: cannot start the reference compiler " + join_command(o.abi_with));
    if (!fs::is_regular_file(fs::path(o.source_dir) / "zarntest.c"))
        throw InputError("no zarntest.c in " + o.source_dir);
    Expected all = load_expected(o.expected_dir + "/zarntest.out", o.expected_dir + "/sections.tsv");
    check_index_against_program(all, o.expected_dir + "/sections.tsv", (fs::path(o.source_dir) / "zarntest.c").string());
    std::vector<Deviation> deviations = load_deviations(o.expected_dir + "/deviations.json");
    if (!o.section.empty() && !all.find(o.section))
        throw InputError(fmt::format("unknown section {}; the sections are: {}", o.section,
                                     fmt::join(all.names(), ", ")));
    // The reproducer must not take the place of anything the reduction reads.
    std::vector<std::string> inputs = files_in_directory(o.source_dir);
    for (const char *name : {"zarntest.out", "sections.tsv", "deviations.json"})
        inputs.push_back(o.expected_dir + "/" + name);
    for (const auto &command : {o.cut, o.reference, o.abi_with})
        for (auto &file : files_of_command(command))
            inputs.push_back(std::move(file));
    if (o.pass_group != "all" && o.pass_group != "delta")
        inputs.push_back(o.pass_group);
    // Found out now rather than after the whole reduction.
    std::optional<OutputFile> output_file;
    if (!o.output.empty())
        output_file.emplace(o.output, "reproducer", inputs);

    // What escapes a process group while C-Vise is stopped comes to us and
    // is ended, and every child's temporary files go with private_temp.
    become_subreaper();
    ChildTempRoot private_temp;
    StatusLine status(stderr, StatusLine::mode_for(stderr));
    Target target = find_target(o, all, deviations, status);
    std::string output = o.output.empty() ? "reduced-" + target.section + ".c" : o.output;
    // The default name, in the current directory, is known only now: found
    // out before the reduction rather than when its result is written.
    if (!output_file)
        output_file.emplace(output, "reproducer", inputs);

    WorkDir work(o.source_dir);
    fs::path work_path = work.path();
    status.show("preparing " + target.section + " alone");
    Start start = choose_start(o, target, deviations, work_path);
    const Fault &fault = start.examination.fault;
    status.clear();
    if (start.test.mixed_half)
        tell(fmt::format("zarncheck: reducing {} in halves ({} builds the {}' half, {} the other): the program {}\n",
                         target.section, join_command(o.cut), half_name(*start.test.mixed_half),
                         join_command(o.abi_with), mixed_run_fault(fault)));
    else
        tell(fmt::format("zarncheck: reducing {}: the compiler under test {}\n", target.section, describe(fault)));

    TestParameters parameters;
    parameters.test = start.test;
    parameters.fault = fault;
    parameters.best_file = (work_path / "best.json").string();
    parameters.test.memcheck_memo_dir = (work_path / "memcheck-clean").string();
    fs::create_directories(parameters.test.memcheck_memo_dir);
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    auto time_left = std::max<std::chrono::milliseconds>(std::chrono::seconds(1), o.time_limit - spent);
    CviseRun cvise = run_cvise(o, work_path, parameters, time_left, start.source, target.section,
                                private_temp.child_dir_length(), status);
    status.clear();

    // Refused a thread or a process, C-Vise's last steps mean nothing.
    if (std::string why = abandoned_why(); !why.empty())
        throw std::runtime_error(why);
    bool interrupted = processes_interrupted();
    bool cvise_failed = !interrupted && !cvise.time_limit_reached &&
                        !(cvise.process.outcome == Outcome::Exited && cvise.process.exit_code == 0);
    // What it left is no reduction: the section as it started is not to be
    // sent as a reproducer.
    if (cvise_failed)
        throw std::runtime_error(fmt::format("C-Vise failed ({}), so no reproducer was written: {}",
                                             describe_outcome(cvise.process, time_left),
                                             tail_lines(cvise.process.err + cvise.process.out, 10)));

    BestCandidate best{start.source, start.examination.reference_output, start.examination.cut_output};
    if (auto found = load_best(parameters.best_file); found && found->source.size() < best.source.size())
        best = *found;
    std::string text = reproducer_text(best.source, target.section, fs::path(output).filename().string(),
                                       start.test, fault, best.reference_output, best.cut_output);

    // Built once more as it is written, under its own name; the comment then
    // shows what that build printed.
    bool verified = false;
    if (!interrupted) {
        fs::path check_dir = work_path / "verify";
        fs::create_directories(check_dir);
        std::string name = fs::path(output).filename().string();
        write_file(check_dir / name, text);
        Examination e = examine(start.test, check_dir.string(), name, fault);
        verified = e.interesting;
        if (verified) {
            text = reproducer_text(best.source, target.section, name, start.test, fault, e.reference_output,
                                   e.cut_output);
        } else {
            tell(fmt::format("zarncheck: warning: the reproducer does not show the fault when built as "
                                     "{}: {}\n",
                                     name, e.why_not));
        }
    }
    if (std::string error = output_file->write(text); !error.empty())
        throw std::runtime_error(fmt::format("cannot write the reproducer to {}: {}", output, error));
    tell(fmt::format("zarncheck: wrote {}: {} lines, {} bytes (the section alone: {} lines, {} bytes), "
                             "in {}{}\n",
                             output, count_lines(best.source), best.source.size(), count_lines(start.source),
                             start.source.size(), minutes_seconds(Clock::now() - started),
                             interrupted                ? "; interrupted: the smallest file found so far"
                             : cvise.time_limit_reached ? "; the time limit stopped C-Vise: the smallest file found so far"
                                                        : ""));
    if (interrupted)
        return exit_no_reproducer; // run_cli turns it into 128 + the signal
    return verified ? 0 : exit_no_reproducer;
}

// Judges one candidate for C-Vise, as a process of its own started by the script. The candidate is
// zarntest.c in the current directory, and it must show the fault stored in the parameters. The
// status follows C-Vise's convention: 0 keeps the candidate, anything else rejects it.
int run_reduce_test(const std::string &parameters_path)
{
    TestParameters p = load_parameters(parameters_path);
    std::string dir = fs::current_path().string();
    Examination e = examine(p.test, dir, "zarntest.c", p.fault);
    if (!e.interesting)
        return 1;
    // Offered before returning, so the parent can still use this candidate if C-Vise is stopped
    // right afterwards. The outputs go with the source, so that the comment can be written without
    // building again.
    offer_best(p.best_file, BestCandidate{read_file(fs::path(dir) / "zarntest.c"), e.reference_output, e.cut_output});
    return 0;
}

} // namespace zarn
