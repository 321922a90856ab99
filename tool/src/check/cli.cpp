#include "zarncheck/check/cli.hpp"

#include "zarncheck/check/build.hpp"
#include "zarncheck/base/cli_checks.hpp"
#include "zarncheck/base/data_root.hpp"
#include "zarncheck/base/output_file.hpp"
#include "zarncheck/check/check.hpp"
#include "zarncheck/check/deviations.hpp"
#include "zarncheck/check/hints.hpp"
#include "zarncheck/mutate/cli.hpp"
#include "zarncheck/base/process.hpp"
#include "zarncheck/base/text.hpp"
#include "zarncheck/reduce/cli.hpp"
#include "zarncheck/report/report.hpp"
#include "zarncheck/report/baseline.hpp"
#include "zarncheck/report/common.hpp"
#include "zarncheck/check/source_map.hpp"
#include "zarncheck/base/status.hpp"
#include "zarncheck/base/words.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace zarn {

namespace {

constexpr int exit_bad_input = 2;
constexpr int exit_cannot_run = 3;  // the system refused a thread or a process
constexpr int exit_report_lost = 4; // the report could not be written

const char *help_footer = R"(
How it works: for each compiler command, lib/ is copied into a private
temporary directory, COMMAND [partial-build switches] zarntest.c -o zarntest
runs there, and ./zarntest (under the --exec wrapper, if any) runs with its
standard output on a pseudo-terminal, so that every line printed before a
crash is kept. Its transcript is held against expected/zarntest.out section
by section. A crash, a hang (killed with its whole process group after
--timeout) or a failed build is reported and the other configurations go on.

A build that fails is taken apart by section (unless --single-build): the
sections that its diagnostics trace to (zarntest.c:12:, zarntest.c, line 12:,
zarntest.c(12) ...) are left out and the rest rebuilt, until it builds or
nothing is left; when the diagnostics name no line of a section, parts of
the sections are built apart, in parallel and each part split again until
single sections are left, to learn which build. A build with section
switches that fails on the code of a section it leaves out, or whose run
prints that section's lines, makes zarncheck ask whether the compiler drops
-D options (it builds two tiny probes); if it does, the verdict says so
("switches ignored", or "build failed" when nothing builds) instead of
charging those lines to another section. Before the first build that needs
several switches, tiny probes ask whether the compiler takes one -D
but drops some of several (it keeps only the first or the last); such a
compiler has each section built alone, with one switch, and the verdict
says why. When a run stops in a section (a crash, a hang, output cut), the
sections after it that built are built again without it and run, until each
has an outcome (at most one more build and run per section that stopped),
and the report names the later runs. One run ends with an
outcome for every section: match, differs, expected deviation, does not
build, left out, crashed, timed out, not reached or output cut. The
compiler's family is named only when its predefined macros and its --version
agree (the first line of --version is the one gcc or clang prints for that
version); otherwise the report shows the first line of its --version. A section
whose diagnostics show a known construct (expected/hints.json, such as the
implicit int of old-style definitions) gets advice on what builds it.

With --abi-with, the sections that build are also built in two halves
(-DZT_ABI_CALLEES: the functions whose calls cross the calling convention;
-DZT_ABI_CALLERS: main, the sections and the globals), each with -c, one by
the configuration's compiler and the other by the reference, and linked by
the reference. Both mixed programs run and are reported as results of their
own after the configuration's, named "callees by NAME, callers by REFERENCE"
and "callers by NAME, callees by REFERENCE"; listed deviations of either
compiler count as expected there. A compiler that makes no object with -c
fails them with a message saying so; a reference that cannot build its
halves is bad input (with the advice of a matching hint).

Reports: the --format one goes to standard output or --output; --junit,
--tap, --json, --html and --markdown FILE write the same run's others
beside it. Each records zarncheck's version, the SHA-256 of zarntest.c,
the time (UTC), and each configuration's wrapper, timeout and chosen
sections. With --baseline REPORT.json (a JSON report of an earlier run)
each section is newly failing, newly fixed, still failing or changed, and
the exit status is 1 only for the newly failing and the changed.

Data: lib/ and expected/ come from --root, else $ZARNTEST_ROOT, else
../share/zarntest beside an installed zarncheck, else the source tree it
was built in.

Commands (--cc, --exec, the matrix) are split into words as a POSIX shell
would split them (blanks, quotes, backslashes; nothing is expanded) and are
never run through a shell. Without --cc or --matrix the compiler is $CC when
set, else 'gcc -m32 -Wno-error=implicit-int' (the program's old-style
definitions leave parameters to default to int, which gcc 14 and clang 16
reject unless told otherwise).

Exit status:
  0    every configuration matches, or differs only by the expected
       deviations of expected/deviations.json (those fail under --strict)
  1    some configuration differs, crashes, hangs, or has a section that
       does not build (with --baseline: something newly fails or fails
       otherwise than in the baseline)
  2    bad usage or bad input: an unknown option or section name, a missing
       or malformed file, a compiler or --exec wrapper that cannot be
       started, an --output that cannot be made (no such directory, a
       directory) or that is one of the run's inputs (the program, the
       expected data, a matrix file, a compiler or wrapper script, under
       any name): checked before anything is built. Every compiler is
       looked up before anything is built; one that still cannot be started
       stops the whole run with exit 2 and no report, whichever
       configuration it belongs to.
  3    the system refused a thread, a process or memory (a limit on
       processes, threads, memory or open files: ulimit -u, -v, -n): the
       run is stopped, every child ended and the temporary files removed,
       and nothing is reported
  4    a report could not be written at the end (standard output,
       --output or a file of --junit, --tap, --json, --html, --markdown: a
       full disk, a closed pipe); the others are written all the same
  A signal that ends a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
  ...) stops every child (SIGTERM, then SIGKILL), removes the temporary
  directories and then ends zarncheck with that same signal (a shell shows
  130 for SIGINT, 143 for SIGTERM). Signals during that cleanup are ignored.

Every compiler and program runs with TMPDIR, TMP and TEMP set to a private
directory that is removed when it ends, and every process it starts, even
one that left its process group, is stopped when it ends. A compiler that
writes temporary files of fixed names elsewhere mixes up builds that run at
once: when its diagnostics name such a file, its configuration is checked
again with its builds one at a time and nothing else running; otherwise
check it with -j 1. So is a configuration whose compiler was killed with
SIGKILL (as when memory runs out) while other builds ran.)";

// Ctrl-C and friends: a thread waits for every signal that ends a process
// by default and that a user or a program can send (the signals are blocked
// in every other thread; run_process unblocks them in its children). The
// first one stops every child's group; the workers then finish quickly,
// their working directories are removed as they unwind, the private
// temporary directory goes, and run_cli ends the process with that same
// signal. Signals that come during that cleanup are ignored, so that it is
// not cut short.
std::atomic<int> caught_signal{0};
std::atomic<bool> final_output{false}; // see start_final_output

// Ends the process with sig from whichever thread calls it, as a shell
// expects of an interrupted command. No core file is left for SIGQUIT and
// the like.
[[noreturn]] void end_with(int sig)
{
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(sig, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    ::raise(sig);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    ::_exit(128 + sig);
}

sigset_t fatal_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM,
                    SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT})
        sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&set, sig);
    return set;
}

// False when the system refuses the thread.
bool watch_for_interrupts()
{
    sigset_t set = fatal_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::vector<std::thread> watcher;
    if (!start_thread(watcher, [set] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0)
                continue;
            int none = 0;
            if (caught_signal.compare_exchange_strong(none, sig)) {
                if (final_output.load())
                    end_with(sig); // nothing to clean up, and the writer may never return
                interrupt_all_processes();
            }
        }
    }))
        return false;
    watcher.back().detach();
    return true;
}

// A run abandoned for want of threads, processes or memory: no report,
// whose verdicts would blame the compiler for what the system refused.
int abandoned_run()
{
    std::cerr << "zarncheck: " << abandoned_why()
              << "; the run was stopped, with every child and temporary file, and nothing is reported "
                 "(a limit on processes, threads or memory?)\n";
    return exit_cannot_run;
}

// A standard stream that zarncheck was started without (zarncheck >&-)
// gets /dev/null, opened the other way round so that using it still fails
// (EBADF, as on a closed descriptor): otherwise the next pipe, socket or
// file zarncheck opens takes its number, and a child that inherits that
// number as its standard stream holds the other end open.
void hold_closed_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        int null = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

// Ends the process with the signal that interrupted it once every
// descendant is gone.
[[noreturn]] void die_of(int sig)
{
    end_all_descendants();
    std::cout.flush();
    end_with(sig);
}


// The main job's compiler. The flag keeps the C89 meaning of parameters
// that an old-style definition leaves undeclared (they are int), which gcc
// from 14 on rejects by default; every gcc knows it.
constexpr const char *default_compiler = "gcc -m32 -Wno-error=implicit-int";

struct Options {
    std::vector<std::string> cc;
    std::vector<std::string> matrix; // "" for the reference matrix, else a file
    bool single_build = false;
    std::vector<std::string> only, skip;
    std::string exec;
    std::vector<std::string> abi_with; // the reference of the mixed builds; empty without --abi-with
    double timeout = default_run_timeout_seconds, build_timeout = 120;
    unsigned jobs = usable_cores();
    std::string format = "text";
    // More reports of the same run, each to its file (empty: none).
    std::string junit_file, tap_file, json_file, html_file, markdown_file;
    std::string baseline; // a JSON report of an earlier run; empty: none
    std::string output;
    bool strict = false, keep = false;
    std::string color = "auto";
    std::string root, source_dir, expected_dir; // root empty: found as data_root() says
    bool version = false;
};

void add_options(CLI::App &app, Options &o)
{
    app.add_option("--cc", o.cc,
                   "Compiler command to check, e.g. 'gcc -m32 -O2', or NAME=COMMAND to name the "
                   "configuration, e.g. 'mycc-O2=mycc -O2' (repeatable)")
        ->type_name("[NAME=]COMMAND")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--matrix", o.matrix,
                   "Check the configurations of a matrix FILE (rows: name<TAB>command, then optional "
                   "skip=S1,S2 only=S1,S2 exec=WRAPPER timeout=SECONDS columns for that row alone); "
                   "without FILE, the reference matrix expected/reference-matrix.tsv (repeatable)")
        ->type_name("[FILE]")
        ->expected(0, 1)
        ->default_str("")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--single-build", o.single_build,
                 "Build each configuration once, as asked, and report a failed build as a whole, "
                 "instead of taking it apart by section; the sections after a crash or a hang are "
                 "then not reached");
    app.add_option("--only", o.only, "Build and check only this section (repeatable, or comma-separated)")
        ->type_name("SECTION")
        ->delimiter(',')
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--skip", o.skip, "Leave this section out (repeatable, or comma-separated)")
        ->type_name("SECTION")
        ->delimiter(',')
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--exec", o.exec, "Run the program under this wrapper, e.g. 'qemu-i386'")->type_name("WRAPPER");
    app.add_option("--abi-with", o.abi_with,
                   "Also check each configuration mixed with a REFERENCE compiler: the callees' half of "
                   "the program built by the configuration and the callers' half by REFERENCE, and the "
                   "other way round, linked by REFERENCE (without a value: the default shown)")
        ->type_name("[REFERENCE]")
        ->expected(0, 1)
        ->default_str(default_abi_reference)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--timeout", o.timeout, "Seconds the program may run before it is killed (inf: no limit)")
        ->type_name("SECONDS")
        ->check(positive_number())
        ->capture_default_str();
    app.add_option("--build-timeout", o.build_timeout, "Seconds a build may take (inf: no limit)")
        ->type_name("SECONDS")
        ->check(positive_number())
        ->capture_default_str();
    app.add_option("-j,--jobs", o.jobs, "Child processes (builds and runs, of all configurations) at once (default: the cores it may use)")
        ->type_name("N")
        ->check(positive_number());
    app.add_option("--format", o.format, "Report format")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"text", "tap", "junit", "json", "html", "markdown"}))
        ->capture_default_str();
    app.add_option("-o,--output", o.output, "Write the report to FILE instead of standard output (-: standard output)")
        ->type_name("FILE")
        ->check(file_name());
    for (auto [name, file, what] : {std::tuple{"--junit", &o.junit_file, "JUnit XML"}, {"--tap", &o.tap_file, "TAP"},
                                    {"--json", &o.json_file, "JSON"}, {"--html", &o.html_file, "HTML"},
                                    {"--markdown", &o.markdown_file, "Markdown summary"}})
        app.add_option(name, *file,
                       fmt::format("Also write the {} report of the same run to FILE, beside the --format one", what))
            ->type_name("FILE")
            ->check(file_name());
    app.add_option("--baseline", o.baseline,
                   "Compare with the JSON report of an earlier run: the reports group the sections into newly "
                   "failing, newly fixed, still failing and changed, and the exit status fails only on the newly "
                   "failing and the changed (a configuration or section missing from it counts as new)")
        ->type_name("REPORT.json")
        ->check(file_name());
    app.add_flag("--strict", o.strict, "Count expected deviations as failures");
    app.add_flag("--keep", o.keep, "Keep the temporary build directories and say where they are and with which switches each was built");
    app.add_option("--color", o.color, "Colour in the text report (auto: when standard output is a terminal and NO_COLOR is unset)")
        ->type_name("WHEN")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->capture_default_str();
    app.add_option("--root", o.root, root_help)->type_name("DIR");
    app.add_option("--source-dir", o.source_dir, "Directory of zarntest.c and its headers (default: ROOT/lib)")->type_name("DIR");
    app.add_option("--expected-dir", o.expected_dir,
                   "Directory of zarntest.out, sections.tsv, reference-matrix.tsv, deviations.json "
                   "and hints.json, if there is one (default: ROOT/expected)")->type_name("DIR");
    app.add_flag("--version", o.version,
                 "Print zarncheck's version and the SHA-256 of the zarntest.c it would build, and exit");
    app.footer(help_footer);
}

// Seconds as milliseconds; inf, or more than milliseconds can count, is
// no limit (run_process takes what it cannot represent as none).
std::chrono::milliseconds to_ms(double seconds)
{
    double ms = std::ceil(seconds * 1000);
    if (!(ms < 9e18))
        return std::chrono::milliseconds::max();
    return std::chrono::milliseconds(static_cast<long long>(ms));
}

// "NAME=COMMAND" names the configuration when NAME is a plain name (no
// blank, quote or slash); otherwise the whole line is the command, named
// after itself.
Config config_of(const std::string &line, bool may_be_named)
{
    Config c;
    std::size_t eq = line.find('=');
    std::string name = eq == std::string::npos ? "" : line.substr(0, eq);
    bool named = may_be_named && !name.empty() &&
                 name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._+-") ==
                     std::string::npos;
    // A word before '=' that is no path and holds no blank or quote was
    // meant as a name: say what a name may hold, rather than look it up as
    // a command.
    if (may_be_named && !named && !name.empty() && name.find_first_of(" \t'\"/") == std::string::npos)
        throw InputError(fmt::format("configuration name \"{}\" may hold only letters, digits and . _ + -", name));
    c.command = split_command(named ? line.substr(eq + 1) : line);
    if (c.command.empty())
        throw InputError("empty compiler command" + (named ? " for " + name : ""));
    c.name = named ? name : join_command(c.command);
    return c;
}

std::vector<Config> chosen_configs(const Options &o, const std::string &expected_dir, const Expected &all)
{
    std::vector<Config> configs;
    for (const auto &line : o.cc)
        configs.push_back(config_of(line, true));
    for (const auto &file : o.matrix)
        for (auto &c : load_matrix(file.empty() ? expected_dir + "/reference-matrix.tsv" : file, all.names()))
            configs.push_back(std::move(c));
    if (configs.empty()) {
        const char *cc = std::getenv("CC");
        configs.push_back(config_of(cc && *cc ? cc : default_compiler, false));
    }
    // Reports and tables tell configurations apart by name.
    std::set<std::string> names;
    for (const auto &c : configs)
        if (!names.insert(c.name).second)
            throw InputError(fmt::format("configuration {} is given twice (name them apart with --cc NAME=COMMAND)",
                                         c.name));
    return configs;
}

// Fails before any build when a compiler or the wrapper is not there.
void check_startable(const std::vector<Config> &configs, const std::vector<std::string> &wrapper)
{
    auto check = [](const std::string &program, const std::string &what) {
        if (find_program(program).empty())
            throw InputError(fmt::format("cannot start {}: '{}' is {}", what, program,
                                         program.find('/') == std::string::npos
                                             ? "not found in PATH"
                                             : "not an executable file"));
    };
    for (const auto &c : configs) {
        check(c.command[0], "the compiler of " + c.name);
        if (c.exec_wrapper && !c.exec_wrapper->empty())
            check((*c.exec_wrapper)[0], "the exec wrapper of " + c.name);
    }
    if (!wrapper.empty())
        check(wrapper[0], "the --exec wrapper");
}

// The paths in a compiler command (after its first word) that name a file
// or directory relative to the current directory: -Iinc, -include x.h,
// -L., a bare object file. The compiler runs inside a copy of lib/, where
// they name nothing, so the user is told before the builds fail.
std::vector<std::string> relative_paths(const std::vector<std::string> &command)
{
    static const std::vector<std::string> attached = {"-I", "-L", "-B", "-iquote", "-isystem", "-idirafter",
                                                      "--sysroot=", "-specs=", "-include", "-imacros"};
    static const std::set<std::string> separate = {"-I", "-L", "-B", "-iquote", "-isystem", "-idirafter",
                                                   "-include", "-imacros", "--sysroot"};
    std::vector<std::string> found;
    for (std::size_t i = 1; i < command.size(); ++i) {
        const std::string &word = command[i];
        std::string path;
        if (separate.count(word) && i + 1 < command.size()) {
            path = command[++i];
        } else if (word.empty() || word[0] != '-') {
            path = word;
        } else {
            for (const auto &prefix : attached)
                if (word.size() > prefix.size() && word.compare(0, prefix.size(), prefix) == 0) {
                    path = word.substr(prefix.size());
                    break;
                }
        }
        std::error_code ec;
        if (!path.empty() && path[0] != '/' && fs::exists(path, ec))
            found.push_back(path);
    }
    return found;
}

// A report of the run and where it goes.
struct ReportOutput {
    Format format;
    std::string what; // "report", "JUnit report", ... for messages
    OutputFile file;
};

// The --format report (to standard output or --output) and those that
// --junit, --tap, --json, --html and --markdown ask for, each checked now;
// no two may go to one file.
std::vector<ReportOutput> report_outputs(const Options &o, const std::vector<std::string> &inputs)
{
    static const std::map<std::string, Format> formats = {
        {"text", Format::Text}, {"tap", Format::Tap},   {"junit", Format::Junit},
        {"json", Format::Json}, {"html", Format::Html}, {"markdown", Format::Markdown}};
    std::vector<ReportOutput> outputs;
    outputs.push_back({formats.at(o.format), "report", OutputFile(o.output, "report", inputs)});
    std::map<std::string, std::string> taken; // the file, as it is found, and the option that named it
    auto identity = [](const std::string &path) {
        std::error_code ec;
        fs::path found = fs::weakly_canonical(fs::absolute(path, ec), ec);
        return ec ? fs::absolute(path).lexically_normal().string() : found.string();
    };
    if (!o.output.empty())
        taken[identity(o.output)] = "--output";
    for (auto [option, path, format] : {std::tuple{"--junit", &o.junit_file, Format::Junit},
                                        {"--tap", &o.tap_file, Format::Tap},
                                        {"--json", &o.json_file, Format::Json},
                                        {"--html", &o.html_file, Format::Html},
                                        {"--markdown", &o.markdown_file, Format::Markdown}}) {
        if (path->empty())
            continue;
        if (*path == "-")
            throw InputError(fmt::format("{} -: standard output takes the --format report; give {} a file", option,
                                         option));
        auto [it, fresh] = taken.emplace(identity(*path), option);
        if (!fresh)
            throw InputError(fmt::format("{} and {} name the same file, {}", it->second, option, *path));
        std::string what = std::string(option + 2) + " report";
        outputs.push_back({format, what, OutputFile(*path, what, inputs)});
    }
    return outputs;
}

// How a configuration runs: the wrapper and the time limit its row or the
// command line gives it, and the sections both choose.
RunSetup setup_of(const Config &c, const CheckSettings &settings, const Options &o)
{
    RunSetup setup;
    setup.exec_wrapper = c.exec_wrapper ? *c.exec_wrapper : settings.exec_wrapper;
    auto timeout = c.run_timeout ? *c.run_timeout : settings.run_timeout;
    if (timeout != std::chrono::milliseconds::max())
        setup.timeout_seconds = std::chrono::duration<double>(timeout).count();
    else
        setup.timeout_seconds.reset();
    setup.only = o.only;
    setup.only.insert(setup.only.end(), c.only.begin(), c.only.end());
    setup.skip = o.skip;
    setup.skip.insert(setup.skip.end(), c.skip.begin(), c.skip.end());
    return setup;
}

// Every file the run reads: the report must not take the place of any.
std::vector<std::string> run_inputs(const Options &o, const std::string &source_dir, const std::string &expected_dir,
                                    const std::vector<Config> &configs, const CheckSettings &settings)
{
    std::vector<std::string> inputs = files_in_directory(source_dir);
    for (const char *name : {"zarntest.out", "sections.tsv", "deviations.json", "hints.json", "reference-matrix.tsv"})
        inputs.push_back(expected_dir + "/" + name);
    for (const auto &file : o.matrix)
        if (!file.empty())
            inputs.push_back(file);
    auto add = [&](const std::vector<std::string> &command) {
        for (auto &file : files_of_command(command))
            inputs.push_back(std::move(file));
    };
    for (const auto &c : configs) {
        add(c.command);
        if (c.exec_wrapper)
            add(*c.exec_wrapper);
    }
    add(settings.exec_wrapper);
    if (!o.abi_with.empty())
        add(split_command(o.abi_with.back()));
    return inputs;
}

bool use_color(const Options &o)
{
    if (o.color != "auto")
        return o.color == "always";
    return o.output.empty() && ::isatty(STDOUT_FILENO) && !std::getenv("NO_COLOR");
}

// Where the lines that the report cites come from in zarntest.c (from a
// build with the reference compiler, cached), when it cites any. Without a
// reference compiler the report goes without them.
std::optional<SourceMap> cited_sources(const std::vector<ConfigResult> &results, const std::string &source_dir,
                                       const Expected &all)
{
    bool cites = false;
    for (const auto &r : results)
        for (const auto &s : r.sections)
            cites = cites || !s.diff.lines.empty() || s.stop;
    if (!cites)
        return std::nullopt;
    SourceMapSettings settings;
    settings.source_dir = source_dir;
    settings.cache_dir = default_cache_dir();
    try {
        return source_map_for(settings, all);
    } catch (const std::exception &e) {
        if (!caught_signal.load()) // an interrupted build of the map is no fault of it
            tell(std::string("zarncheck: note: the report names no source lines: ") + e.what() + "\n");
        return std::nullopt;
    }
}

// The data root, looked for only when --source-dir or --expected-dir leaves
// something to find in it.
std::string root_of(const Options &o)
{
    return o.source_dir.empty() || o.expected_dir.empty() ? data_root(o.root) : o.root;
}

// What a result depends on: the tool and the program it builds.
int print_version(const Options &o)
{
    std::cout << "zarncheck " << tool_version() << "\n" << std::flush;
    std::string source_dir = o.source_dir.empty() ? data_root(o.root) + "/lib" : o.source_dir;
    std::string digest = program_digest(source_dir);
    std::cout << "zarntest.c sha256 " << digest << " (" << source_dir << "/zarntest.c)\n" << std::flush;
    return std::cout ? 0 : exit_report_lost;
}

// What a check reads before it builds anything: where the program and its
// expected data are, the transcript and its index, the listed deviations
// and the hints, each checked against the sections.
struct CheckData {
    std::string source_dir, expected_dir;
    Expected all;
    std::vector<Deviation> deviations;
    std::vector<Hint> hints;
};

CheckData load_check_data(const Options &o)
{
    CheckData data;
    std::string root = root_of(o);
    data.source_dir = o.source_dir.empty() ? root + "/lib" : o.source_dir;
    data.expected_dir = o.expected_dir.empty() ? root + "/expected" : o.expected_dir;
    if (!fs::is_regular_file(data.source_dir + "/zarntest.c"))
        throw InputError("no zarntest.c in " + data.source_dir);
    data.all = load_expected(data.expected_dir + "/zarntest.out", data.expected_dir + "/sections.tsv");
    check_index_against_program(data.all, data.expected_dir + "/sections.tsv", data.source_dir + "/zarntest.c");
    data.deviations = load_deviations(data.expected_dir + "/deviations.json");
    for (const auto &d : data.deviations)
        if (!data.all.find(d.section))
            throw InputError(fmt::format("{}/deviations.json: a deviation of {} names the unknown section \"{}\"",
                                         data.expected_dir, d.compiler, d.section));
    // Hints are advice only: a directory without them checks all the same.
    if (fs::exists(data.expected_dir + "/hints.json"))
        data.hints = load_hints(data.expected_dir + "/hints.json");
    for (const auto &h : data.hints)
        for (const auto &s : h.sections)
            if (!data.all.find(s))
                throw InputError(fmt::format("{}/hints.json: the hint {} names the unknown section \"{}\"",
                                             data.expected_dir, h.name, s));
    return data;
}

// With --keep: where each build was left, and with which switches.
void tell_kept_builds(const std::vector<CheckOutcome> &outcomes)
{
    for (const auto &out : outcomes) {
        auto switches = [](const std::vector<std::string> &flags) {
            return flags.empty() ? std::string("no switches") : fmt::format("{}", fmt::join(flags, " "));
        };
        if (!out.kept_dir.empty())
            tell(fmt::format("zarncheck: kept the build of {} in {} (built with {})\n", out.result.name,
                             out.kept_dir, switches(out.kept_flags)));
        for (const auto &part : out.kept_parts)
            tell(fmt::format("zarncheck: kept the build of {} with only {} in {} (built with {})\n", out.result.name,
                             fmt::join(part.sections, ", "), part.dir, switches(part.flags)));
    }
}

// The results to report: each configuration's, then its mixed builds',
// each with how it ran.
std::vector<ConfigResult> results_in_order(std::vector<CheckOutcome> &outcomes, const std::vector<Config> &configs,
                                           const CheckSettings &settings, const Options &o)
{
    std::vector<ConfigResult> results;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        RunSetup setup = setup_of(configs[i], settings, o);
        results.push_back(std::move(outcomes[i].result));
        results.back().setup = setup;
        for (auto &mixed : outcomes[i].mixed) {
            results.push_back(std::move(mixed));
            results.back().setup = setup;
        }
    }
    return results;
}

// Every report that can be written is, even when another cannot; false
// when one was lost.
bool write_reports(const std::vector<ReportOutput> &outputs, const std::vector<std::string> &reports)
{
    bool lost = false;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (std::string error = outputs[i].file.write(reports[i]); !error.empty()) {
            tell(fmt::format("zarncheck: cannot write the {} to {}: {}\n", outputs[i].what,
                                     outputs[i].file.name(), error));
            lost = true;
        }
    return !lost;
}

int check_main(const Options &o)
{
    if (o.version)
        return print_version(o);
    CheckData data = load_check_data(o);
    const std::string &source_dir = data.source_dir, &expected_dir = data.expected_dir;
    const Expected &all = data.all;
    std::vector<std::string> chosen = select_sections(all, o.only, o.skip);

    CheckSettings settings;
    settings.source_dir = source_dir;
    settings.sections = chosen;
    settings.split_builds = !o.single_build;
    settings.jobs = o.jobs;
    settings.exec_wrapper = split_command(o.exec);
    settings.run_timeout = to_ms(o.timeout);
    settings.build_timeout = to_ms(o.build_timeout);
    settings.keep = o.keep;
    settings.hints = data.hints;

    std::vector<Config> configs = chosen_configs(o, expected_dir, all);
    check_startable(configs, settings.exec_wrapper);
    for (const auto &c : configs)
        for (const auto &path : relative_paths(c.command))
            tell(fmt::format("zarncheck: note: {}: the compiler runs in a copy of lib/, so the relative "
                                     "path '{}' of its command is not taken from here; give it as an absolute path\n",
                                     c.name, path));
    if (!o.abi_with.empty()) {
        std::vector<std::string> reference = split_command(o.abi_with.back());
        if (reference.empty())
            throw InputError("--abi-with: empty reference command");
        Config ref;
        ref.name = "the --abi-with reference";
        ref.command = reference;
        check_startable({ref}, {});
        settings.mixed_with = std::make_shared<ReferenceHalves>(reference, source_dir, settings.build_timeout);
    }
    // Found out now rather than after the whole matrix has run.
    std::vector<std::string> inputs = run_inputs(o, source_dir, expected_dir, configs, settings);
    std::optional<nlohmann::json> baseline;
    if (!o.baseline.empty()) {
        baseline = load_baseline(o.baseline);
        inputs.push_back(o.baseline);
    }
    std::vector<ReportOutput> outputs = report_outputs(o, inputs);
    ReportOptions report_options;
    report_options.meta.tool_version = tool_version();
    report_options.meta.program_sha256 = program_digest(source_dir);

    become_subreaper();
    std::optional<ChildTempRoot> private_temp;
    private_temp.emplace();

    StatusLine status(stderr, StatusLine::mode_for(stderr));
    std::size_t done = 0;
    auto progress = [&](const Config &c, const char *step) {
        if (std::string(step) == "done")
            ++done;
        status.show(fmt::format("[{}/{}] {} {}", done, configs.size(), step, c.name));
    };
    std::vector<CheckOutcome> outcomes = check_all(configs, all, data.deviations, settings, progress);
    status.clear();

    tell_kept_builds(outcomes);
    auto interrupted = [&] {
        std::cerr << "zarncheck: interrupted; all children were stopped"
                  << (o.keep ? "\n" : " and the temporary directories removed\n");
        return 128 + caught_signal.load();
    };
    if (caught_signal.load())
        return interrupted();
    if (!abandoned_why().empty())
        return abandoned_run();
    for (const auto &out : outcomes)
        if (!out.fatal.empty()) {
            tell("zarncheck: " + out.fatal + "\n");
            return exit_bad_input;
        }
    std::set<std::string> noted; // each note once, however many configurations it is about
    for (const auto &out : outcomes)
        if (!out.note.empty() && noted.insert(out.note).second)
            tell("zarncheck: note: " + out.note + "\n");

    std::vector<ConfigResult> results = results_in_order(outcomes, configs, settings, o);
    report_options.meta.timestamp = utc_timestamp();
    report_options.color = use_color(o);
    report_options.strict = o.strict;
    report_options.all_sections = all.names();
    std::optional<SourceMap> sources = cited_sources(results, source_dir, all);
    if (caught_signal.load()) // while the map was built: no report, as before it
        return interrupted();
    if (!abandoned_why().empty())
        return abandoned_run();
    report_options.sources = sources ? &*sources : nullptr;
    std::optional<BaselineComparison> against;
    if (baseline) {
        against = compare_with_baseline(nlohmann::json::parse(render_json(results, report_options)), *baseline,
                                        o.baseline, o.strict);
        report_options.baseline = &*against;
    }
    std::vector<std::string> reports;
    for (const auto &out : outputs) {
        ReportOptions these = report_options;
        these.color = report_options.color && out.file.is_standard_output();
        reports.push_back(render_report(results, out.format, these));
    }
    private_temp.reset(); // every child has ended: nothing is left to clean up but the reports
    if (!start_final_output())
        return interrupted();

    if (!write_reports(outputs, reports))
        return exit_report_lost;
    return exit_status(results, report_options);
}

} // namespace

bool start_final_output()
{
    final_output.store(true);
    return caught_signal.load() == 0;
}

int run_cli(int argc, char **argv)
{
    hold_closed_standard_streams();
    if (!watch_for_interrupts())
        return abandoned_run();

    // "--only=" with nothing after it would take the next argument as its
    // value: give it the empty value it was written with.
    std::vector<std::string> words(argv, argv + argc);
    std::vector<std::string> split;
    for (const auto &w : words) {
        if (w.size() > 3 && w.compare(0, 2, "--") == 0 && w.find('=') == w.size() - 1) {
            split.push_back(w.substr(0, w.size() - 1));
            split.push_back("");
        } else {
            split.push_back(w);
        }
    }
    std::vector<char *> args;
    for (auto &w : split)
        args.push_back(w.data());
    args.push_back(nullptr);
    argc = static_cast<int>(split.size());
    argv = args.data();

    CLI::App app{"zarncheck: build the zarntest compiler self-test, run it safely and tell which "
                 "section and line went wrong"};
    app.name("zarncheck");
    Options options;
    add_options(app, options);
    register_mutate_subcommand(app);
    register_reduce_subcommands(app);
    try {
        app.parse(argc, argv);
        standard_output_dash(options.output);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0)
            return app.exit(e); // --help
        tell(std::string("zarncheck: ") + e.what() + "\nRun with --help for more information.\n");
        return exit_bad_input;
    }

    int status;
    try {
        make_temp_variables_absolute();
        status = mutate_subcommand_chosen(app)   ? run_mutate_subcommand()
                 : reduce_subcommand_chosen() ? run_reduce_subcommand()
                                              : check_main(options);
    } catch (const InputError &e) {
        tell(std::string("zarncheck: ") + e.what() + "\n");
        status = exit_bad_input;
    } catch (const std::exception &e) {
        if (abandon_if_out_of_resources(e) || !abandoned_why().empty()) {
            status = abandoned_run();
        } else {
            tell(std::string("zarncheck: ") + e.what() + "\n");
            status = exit_bad_input;
        }
    }
    if (int sig = caught_signal.load())
        die_of(sig);
    return status;
}

} // namespace zarn
