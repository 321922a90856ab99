/*
 * Adds the subcommands reduce and reduce-test to a CLI11 application, runs the chosen one and
 * turns its outcome into an exit status. Registration has to come before parsing, since it binds
 * the options to one shared set of values and keeps the pointers that later tell which subcommand
 * was parsed. For reduce, those values are checked, converted into ReduceOptions and handed to
 * run_reduce; reduce-test passes on only the path of its parameter file. Exceptions of both end in
 * one handler, where their type decides the status.
 */
#include "zarncheck/reduce/cli.hpp"

#include "zarncheck/base/cli_checks.hpp"
#include "zarncheck/base/data_root.hpp"
#include "zarncheck/base/process.hpp"
#include "zarncheck/base/text.hpp"
#include "zarncheck/reduce/reducer.hpp"
#include "zarncheck/check/mixed.hpp"
#include "zarncheck/check/transcript.hpp"
#include "zarncheck/base/words.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

namespace fs = std::filesystem;

namespace zarn {

namespace {

// The help text below states these three numbers too, so a change has to be made in both places. A
// run that ends without an exception returns the status of run_reduce or run_reduce_test instead.
constexpr int exit_no_reproducer = 1;
constexpr int exit_bad_input = 2;
constexpr int exit_cannot_run = 3;

// The values as the parser leaves them, before reduce() checks them. An initializer here is the
// default of an option that is not given, and where an option captures its default, also what the
// help shows.
struct ReduceArgs {
    std::string cc, section, output;
    std::vector<std::string> abi_with; // the reference of the mixed builds; empty without --abi-with
    unsigned jobs = usable_cores();
    double time_limit = 600;
    // Optional because leaving it out does not mean one number: the whole program and the single
    // section have different defaults, which reduce() then leaves as ReduceOptions has them.
    std::optional<double> build_timeout;
    std::string pass_group = "all";
    std::string root, source_dir, expected_dir; // root empty: found as data_root() says
    std::string parameters; // reduce-test
};

// CLI11 keeps references to these members and writes through them while parsing, so they must
// outlive registration. A local object in register_reduce_subcommands would be gone by then.
ReduceArgs args;
// Both pointers are null until registration, which is why they are tested before parsed() is
// called. The application owns the subcommands, so the pointers hold only as long as it lives.
CLI::App *reduce_app = nullptr;
CLI::App *test_app = nullptr;

const char *footer = R"(
How it works: without --section, the whole program is built and run with
COMMAND as zarncheck does (a build for at most --build-timeout or
--time-limit, whichever is shorter), and the first section that differs
(other than by an expected deviation), crashes, hangs or does not build is
taken. That section alone (the partial build -DZT_ONLY_<section>, preprocessed by the
reference compiler gcc -m32; macro_test and whitespace_test, whose subject
is the preprocessor, unpreprocessed) is the start. Its fault is what COMMAND
makes of it: a line printed other than by the reference build, a signal, an
exit status, a hang (a run over 2 s), or the first diagnostic of a failed
build (numbers and the file name aside). C-Vise then cuts the file down as
long as the fault stays the same and the program stays sound: the reference
build is clean under -fsanitize=undefined -fno-sanitize-recover and -Werror=
implicit-function-declaration, implicit-int, return-type,
builtin-declaration-mismatch, int-conversion, incompatible-pointer-types and
format (those that the section alone passes), -Wall -Wextra warn of no
undefined behaviour (an uninitialized variable, a main of another type, ...)
that the section alone is not warned of, -Wpedantic (with the warnings
that gcc gives under no option's name, such as a structure without its
last semicolon) flags nothing that it does not flag in the section alone
(its GNU extensions), its run exits
with status 0, and valgrind memcheck finds nothing in it. Every candidate
keeps an int main and the C library's declarations as the section has them
(a printf that lost its const is refused), and for a build failure the
keyword or identifier at the line that the first diagnostic names.

With --abi-with, the check also builds the program in halves as zarncheck
--abi-with does (-DZT_ABI_CALLEES: the functions whose calls cross the
calling convention; -DZT_ABI_CALLERS: main, the sections and the globals;
each with -c, one by COMMAND and the other by REFERENCE, linked by
REFERENCE), and the first section whose mixed run goes wrong where the
whole build's does not is taken, with the half that COMMAND built (with
--section: the first half that shows a fault). The start is that section
alone, preprocessed, in one file that keeps the groups of the two halves as
"#ifndef ZT_ABI_CALLERS" (the callees') and "#ifndef ZT_ABI_CALLEES" (the
callers'), so that it builds either half with the half's switch. A candidate
is kept when its mixed build shows the same fault while COMMAND's whole
build, the reference's whole build and REFERENCE's own two halves print what
the reference prints, each half alone passes the -Werror= switches, the file
has no directive but the groups of the halves, and the checks above hold
for the whole file. Faults of a run only: a half that does not build or
link is not reduced.

The reproducer starts with a comment that holds the commands that build it
with both compilers and what each printed; it compiles on its own. On a
terminal a status line shows the size now against the size at the start.
At the time limit or on Ctrl-C, C-Vise is stopped and the smallest file that
showed the fault so far is written. Everything runs in a private temporary
directory that is removed at the end; COMMAND is never run through a shell.

Needs C-Vise (Debian package cvise) and valgrind.

Exit status: 0 the reproducer is written; 1 nothing to reduce (the compiler
shows no fault, or with --abi-with no mixed build shows one that its whole
build does not, or not in the section alone, or not soundly), or the
reproducer could not be confirmed; 2 bad usage or input (C-Vise missing,
an unknown section, a compiler that cannot be started, an --output (or
the default reduced-<section>.c) that cannot be written, is one of the
reduction's inputs or does not end in .c, found before the reduction
starts); 3 the reduction could not run (C-Vise failed; temporary files; a
thread, a process or memory that the system refused: then nothing is
written);
130 interrupted (the reproducer so far is written).)";

// Asks Linux for the link to the running executable, which does not depend on argv[0], PATH or the
// working directory.
std::string self_path()
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // This is no InputError, so the handler in run_reduce_subcommand makes it status 3, not 2: the
    // user's input is not at fault.
    if (ec)
        throw std::runtime_error("cannot find the zarncheck executable: " + ec.message());
    return self.string();
}

// C-Vise reads a pass group file only once it has started, and then fails
// with a traceback: its shape (an object of lists of passes) is checked
// first. Whether C-Vise knows each pass only C-Vise can tell.
void check_pass_group_file(const std::string &path)
{
    std::ifstream in(path);
    // With false as the third argument, a parse error throws nothing but gives a discarded value.
    // That is not an object, so broken JSON and an unreadable file end in the same InputError as a
    // wrong shape.
    nlohmann::json group = nlohmann::json::parse(in, nullptr, false);
    auto is_pass = [](const nlohmann::json &pass) {
        // The order matters: operator[] on a constant object must not be given an absent key, so
        // contains() has to come first.
        return pass.is_object() && pass.contains("pass") && pass["pass"].is_string();
    };
    bool shaped = group.is_object();
    // Only the values are looked at, not their keys. {"first": [{"pass": "x"}]} is accepted;
    // {"first": {"pass": "x"}} is refused because the value is no list. An empty object or an
    // empty list is accepted, since nothing in it fails the test.
    if (shaped)
        for (const auto &passes : group)
            shaped = shaped && passes.is_array() && std::all_of(passes.begin(), passes.end(), is_pass);
    if (!shaped)
        throw InputError("--pass-group " + path +
                         ": not a C-Vise pass group file (a JSON object of lists of {\"pass\": NAME, ...})");
}

// Makes the checks that the parser cannot, and throws InputError before run_reduce starts, so that
// bad input ends with status 2 and no reduction begun.
int reduce()
{
    ReduceOptions o;
    o.cut = split_command(args.cc);
    if (o.cut.empty())
        throw InputError("empty compiler command");
    // An empty list means that no mixed build is wanted, and o.abi_with stays empty. If the option
    // was given, its last value counts, in line with the TakeLast policy set at registration.
    if (!args.abi_with.empty()) {
        o.abi_with = split_command(args.abi_with.back());
        if (o.abi_with.empty())
            throw InputError("--abi-with: empty reference command");
    }
    o.section = args.section;
    o.output = args.output;
    o.jobs = args.jobs;
    // inf, or more seconds than the clocks can count in milliseconds, is no
    // limit: a century stands for it.
    constexpr double no_limit = 100.0 * 365 * 24 * 3600;
    // The minimum is taken before the cast because converting infinity or a too large double to an
    // integer is undefined. Rounding up keeps a short limit from becoming zero: 0.2 gives 1 s,
    // 90.5 gives 91 s, and inf gives 3153600000 s.
    o.time_limit = std::chrono::seconds(static_cast<long long>(std::ceil(std::min(args.time_limit, no_limit))));
    // One given value replaces both timeouts. It is rounded up to whole milliseconds, so 0.0015 s
    // becomes 2 ms; the option's range, 0.001 to 86400, keeps the result at 1 ms or more and well
    // within the integer.
    if (args.build_timeout)
        o.whole_build_timeout = o.build_timeout =
            std::chrono::milliseconds(static_cast<long long>(std::ceil(*args.build_timeout * 1000)));
    o.pass_group = args.pass_group;
    // The two group names win over files of the same name: a file called all is reached only by a
    // path such as ./all.
    if (o.pass_group != "all" && o.pass_group != "delta")
        check_pass_group_file(o.pass_group);
    // The data root is looked up only if at least one directory has to be derived from it. With
    // both directories given, root is not used below, so a data root that cannot be found does no
    // harm.
    std::string root =
        args.source_dir.empty() || args.expected_dir.empty() ? data_root(args.root) : args.root;
    o.source_dir = args.source_dir.empty() ? root + "/lib" : args.source_dir;
    o.expected_dir = args.expected_dir.empty() ? root + "/expected" : args.expected_dir;
    o.self = self_path();
    // The comment builds the reproducer under its own name, and the program
    // after its stem: a driver takes a name without .c for another kind of
    // input (a linker script, an object), and the program would overwrite it.
    if (!o.output.empty() && fs::path(o.output).extension() != ".c")
        throw InputError("the reproducer's name must end in .c, which compilers take for C source: " + o.output);
    return run_reduce(o);
}

} // namespace

void register_reduce_subcommands(CLI::App &app)
{
    reduce_app = app.add_subcommand("reduce", "Cut the first section that a compiler gets wrong down to a small "
                                              "standalone C file that shows the same fault (with C-Vise)");
    CLI::App &r = *reduce_app;
    r.footer(footer);
    r.add_option("--cc", args.cc, "The compiler under test, e.g. 'mycc -O2'")->type_name("COMMAND")->required();
    // The value may be left out, so the target is a list: reduce() can then tell an absent option
    // from a given one.
    r.add_option("--abi-with", args.abi_with,
                 "Reduce a fault that only a mixed build with REFERENCE shows (one half of the program built by "
                 "COMMAND, the other by REFERENCE, linked by REFERENCE), as zarncheck --abi-with finds it, to one "
                 "file built in two halves (without a value: the default shown)")
        ->type_name("[REFERENCE]")
        ->expected(0, 1)
        ->default_str(default_abi_reference)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    r.add_option("--section", args.section, "Reduce this section (default: the first one that goes wrong)")
        ->type_name("SECTION");
    r.add_option("-o,--output", args.output, "Write the reproducer to FILE, a name that ends in .c (default: reduced-<section>.c)")
        ->type_name("FILE")
        ->check(file_name());
    // The range keeps out zero jobs. It is applied to a value from the command line, not to the
    // default.
    r.add_option("-j,--jobs", args.jobs, "Candidates C-Vise tests in parallel (default: the cores it may use)")
        ->type_name("N")
        ->check(CLI::Range(1u, 4096u));
    r.add_option("--time-limit", args.time_limit, "Stop after this many seconds with the smallest file so far (inf: no limit)")
        ->type_name("SECONDS")
        ->check(positive_number())
        ->capture_default_str();
    r.add_option("--build-timeout", args.build_timeout,
                 "Seconds a build by COMMAND may take, held to --time-limit too (default: 120 for the whole "
                 "program, 60 for the section alone and each candidate)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.001, 86400.0));
    // Either validator is enough: a known name or an existing file. What the file holds is checked
    // later, in reduce().
    r.add_option("--pass-group", args.pass_group,
                 "C-Vise's passes: all, delta (lines only: quick, coarse), or a pass group JSON file")
        ->type_name("GROUP|FILE")
        ->check(CLI::IsMember({"all", "delta"}) | CLI::ExistingFile)
        ->capture_default_str();
    r.add_option("--root", args.root, root_help)->type_name("DIR");
    r.add_option("--source-dir", args.source_dir, "Directory of zarntest.c and its headers (default: ROOT/lib)")
        ->type_name("DIR");
    r.add_option("--expected-dir", args.expected_dir,
                 "Directory of zarntest.out, sections.tsv, deviations.json (default: ROOT/expected)")
        ->type_name("DIR");

    // Run by C-Vise's test script only, so it stays out of --help.
    test_app = app.add_subcommand("reduce-test", "C-Vise's interestingness test for reduce");
    test_app->group("");
    test_app->add_option("parameters", args.parameters, "Parameter file written by reduce")->required();
}

// Before registration the answer is false. Callers should ask this first, since
// run_reduce_subcommand takes reduce whenever reduce-test was not parsed.
bool reduce_subcommand_chosen()
{
    return (reduce_app && reduce_app->parsed()) || (test_app && test_app->parsed());
}

// A refused resource can show itself as an exception or be recorded while the work still returns
// normally, so abandoned_why() is asked again after the handler.
int run_reduce_subcommand()
{
    bool testing = test_app && test_app->parsed();
    const char *name = testing ? "zarncheck reduce-test" : "zarncheck reduce";
    int status;
    try {
        // C-Vise takes status 0 of its test for an interesting candidate and another status for
        // one to drop, so a failure in reduce-test must not end in 0.
        status = testing ? run_reduce_test(args.parameters) : reduce();
    } catch (const std::exception &e) {
        // This has to come before abandoned_why() is asked: if the exception means a refused
        // resource, the ordinary message is left out and only the one below is printed.
        abandon_if_out_of_resources(e);
        bool bad_input = dynamic_cast<const InputError *>(&e), no_reproducer = dynamic_cast<const ReduceError *>(&e);
        if (abandoned_why().empty())
            tell(std::string(name) + ": " + e.what() + "\n");
        // An empty compiler command is an InputError and gives 2, a ReduceError gives 1, and
        // another exception, such as that of self_path(), gives 3.
        status = bad_input ? exit_bad_input : no_reproducer ? exit_no_reproducer : exit_cannot_run;
    }
    // A thread, a process or memory refused: nothing it found means anything.
    if (!abandoned_why().empty()) {
        std::cerr << name << ": " << abandoned_why() << "; the reduction was stopped\n";
        // This replaces whatever status was reached above, even a 0.
        return exit_cannot_run;
    }
    return status;
}

} // namespace zarn
