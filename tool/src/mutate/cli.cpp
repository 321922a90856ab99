/*
 * Turns the command line of the mutate subcommand into one of three runs: a mutation campaign, a
 * plan of jobs for a whole matrix, or a merge of earlier reports. Registration binds the options
 * to one shared argument object, parsing fills it, and the dispatcher then picks the run and maps
 * exceptions to exit statuses. Registration has to come first, since later steps ask the parser
 * which options were given and not merely what they hold. Reports are rendered to text in memory
 * and then written through output objects that were made with the list of input files.
 */
#include "zarncheck/mutate/cli.hpp"
#include "zarncheck/check/cli.hpp"
#include "zarncheck/base/cli_checks.hpp"
#include "zarncheck/base/data_root.hpp"
#include "zarncheck/base/output_file.hpp"

#include "zarncheck/mutate/campaign.hpp"
#include "zarncheck/mutate/asm.hpp"
#include "zarncheck/mutate/matrix.hpp"
#include "zarncheck/mutate/plan.hpp"
#include "zarncheck/mutate/report.hpp"
#include "zarncheck/check/matrix_file.hpp"
#include "zarncheck/report/html/mutation_matrix_page.hpp"
#include "zarncheck/report/html/mutation_page.hpp"
#include "zarncheck/base/process.hpp"
#include "zarncheck/base/text.hpp"
#include "zarncheck/check/transcript.hpp"
#include "zarncheck/base/words.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>

namespace zarn {

namespace {

// Statuses 1 and 2 are given out by the exception handler at the end, according to the exception's
// type; 4 and 5 are returned once there is a result to write. The help footer promises these
// numbers to scripts, so a change here needs the same change there.
constexpr int exit_reference_unsound = 1;
constexpr int exit_bad_input = 2;
constexpr int exit_cannot_run = 3;
constexpr int exit_report_lost = 4;
constexpr int exit_jobs_missing = 5;

// The parser writes straight into these fields. Their initial values are therefore the defaults,
// and options registered with capture_default_str also show them in the help. An empty string or
// list, or a zero for jobs and limit, stands for "not given".
struct MutateArgs {
    // The program's old-style definitions leave parameters implicitly int,
    // which gcc 14 and clang 16 reject unless told otherwise.
    std::string cc = "gcc -m32 -O0 -Wno-error=implicit-int";
    // 0 is replaced by usable_cores() when a campaign starts. The option's range begins at 1, so a
    // user cannot type the 0 that marks an absent option.
    unsigned jobs = 0;
    std::uint64_t seed = 1;
    std::size_t limit = 0;
    std::vector<std::string> operators;
    std::string shard = "1/1";
    std::string format = "text";
    std::string output; // empty: standard output
    std::vector<std::string> only;
    std::vector<std::string> mutants;
    // Empty: the data root's (--root, or as data_root() finds it).
    std::string root, lib, expected, sections, equivalents;
    std::vector<std::string> merge;
    std::string name;                // of the configuration
    // When empty, the comparison of digests is skipped and the campaign runs on whatever it finds.
    std::string plan_digests;        // what a plan's job must find here
    // Has three states: no element when --matrix was not given, one empty string when it was given
    // bare, and one file name otherwise. run_mutate tests for an element to choose planning;
    // write_plan then looks at what the element holds.
    std::vector<std::string> matrix; // "" for the wide matrix, else a file
    unsigned shards = 1;
    std::string plan;                // the plan a merge names missing jobs from
};

// Kept outside the registering function because the parser holds references to the fields and
// fills them after that function has returned.
MutateArgs args;
// Null until register_mutate_subcommand runs. write_plan and fill_in_data_files use it without a
// test, so they rely on registration having happened.
CLI::App *mutate_app = nullptr;

std::string operators_help()
{
    // The list of operators comes from mutation_operators(), so a new operator shows up in the
    // help without a change here. The prose about the equivalence rules is fixed text and has to
    // be kept in step by hand.
    std::string text = "\nOperators (each mutant changes one instruction of one function):\n";
    // Names are padded to 20 columns so that the rules line up: esp-adjust, 10 characters, gets 10
    // spaces of padding and the one separating space. A name longer than 20 is not cut, but pushes
    // its rule to the right.
    for (const auto &op : mutation_operators())
        text += fmt::format("  {:<20} {}\n", op.name, op.rule);
    text += "Left alone: inline assembly (the program's own text) and the PIC thunks\n"
            "(comdat copies that the linker may take from another object). esp-adjust\n"
            "and runtime are counted apart from the score, each with figures of its\n"
            "own. Rules that prove a mutant equivalent from the code after it, on\n"
            "every path (jumps followed, returns followed to each call site), count it\n"
            "as Ignored without running it: cmp-equality (a swapped cmp whose flags\n"
            "only equality tests read before the next instruction that sets them),\n"
            "setcc-byte (sign or zero extension of a byte that a setcc set to 0 or 1),\n"
            "esp-unread (an %esp adjustment that nothing reads, nor its flags, before\n"
            "the frame pointer restores %esp). One rule reads the whole function:\n"
            "unread-slot, a dropped store to a slot of the frame (N(%ebp)), the store\n"
            "of another constant there, or the store moved to the slot beside it, when\n"
            "on every path after it no instruction of the function reads a byte of\n"
            "either slot (through %ebp, %esp or a copy of %esp, at any width) before\n"
            "the byte is written again or the function returns, the frame's address\n"
            "never gets out (no lea of it, no copy of %ebp, no indexed access, no\n"
            "inline assembly, no call through a pointer, no %esp moved by a register),\n"
            "the slot lies above every byte the function addresses through %esp (its\n"
            "calls' arguments), and no code of the listing reads a saved frame pointer\n"
            "or another frame by inline assembly.\n";
    return text;
}

// A raw string, so line breaks and indentation reach the terminal as typed. It is appended to
// operators_help(), whose text ends in a newline; the newline right after the opening parenthesis
// thus gives the blank line between the two.
const char *footer = R"(
How it works: lib/ is copied into a temporary directory and COMMAND -S
zarntest.c makes the assembly listing there (the sections' partial builds,
COMMAND -DZT_ONLY_<section> -S, tell which section owns which function, and
COMMAND -g -S gives each instruction its line and column in zarntest.c).
Before each call of a section, main fills 16 KiB of the stack below its
frame with 0x5a5a5a5a (inline assembly added to the listing), so that a
mutant that reads a slot it never wrote gets the same verdict in every run.
A coverage build of the listing, with a marker before every instruction,
tells which instructions the unmutated program runs (when it cannot be
built or run, every instruction counts as run and the report says so).
Every mutant is that
listing with one instruction changed; it is assembled with COMMAND -c, and
one whose machine code (the executable sections and their relocations)
equals the original's or an earlier mutant's is not run but counted apart.
The others are linked with COMMAND and run over pipes, up to --jobs at a
time, with a timeout of five times the unmutated run (at least 250 ms),
unless their instruction never runs.

Statuses: Killed (the transcript differs, naming the section that showed
it, or the program crashes or exits non-zero), Timeout, Survived (the
expected transcript and exit status 0), NoCoverage (the changed instruction
never runs, or its function cannot be reached), CompileError (does not
assemble or link), Ignored (proven equivalent, with the reason: by one of
the rules above, or a survivor that the --equivalents file lists with its
proof: dead-value, unread-bits or same-value; a row without one of these is
refused). A mutant counts for the section whose block of zarntest.c holds
its instruction's source line, also when the compiler inlined it into main
or another function. Children run without address-space
randomization, so a campaign repeats.
Scores: killed (with timeouts) / (killed + survived), over the covered
mutants, and killed / (killed + survived + no coverage), over all valid
ones; the report also gives both with the ignored counted as survived,
the ignored by rule and by proof, and the operators counted apart.

Identities are function:instruction-index:operator:variant. --limit takes
the same sample on every machine for one --seed, and --shard K/N keeps the
mutants whose identity hashes to shard K, so N machines with the same
options split one campaign; --merge joins their --format json reports.

A whole matrix: --matrix [FILE] writes a plan, one job per configuration
(a row of FILE, by default expected/wide-matrix.tsv) and shard (--shards),
as one command line each that writes NAME.K-of-N.json in its current
directory (--format json: the same jobs as JSON, for a CI matrix). Any
engine runs the lines (sh, GNU parallel over ssh, CI jobs); each job needs
zarncheck in its PATH and the compiler of its configuration, and refuses
to run when its zarntest.c, equivalent-mutant list or zarncheck's version
differ from the plan's (--plan-digests). --merge of the results, with
--plan FILE, gives a report per configuration (-o DIR/: each in its own
file, NAME.txt, .json or .html, beside matrix.txt, matrix.json or
index.html) and a summary of sections against configurations; it names
every job without a result and the command that reruns it alone. Reports
made with other digests than the others' (or the plan's) are refused.

The reference may be gcc or clang (their listings are read alike). The
unmutated program must print the expected transcript, or that transcript
with the deviations that deviations.json, beside --expected, lists for the
compiler's proven identity; the mutants are then held against what it
prints, and the report says which lines that changed.

Exit status: 0 the campaign ran (whatever the score); 1 the unmutated program
does not build, its listing declares no function, or it does not print the
expected transcript (nor that with its listed deviations); 2 bad usage or
input (a compiler that cannot be started, a malformed --merge report, an
--output that cannot be written or that is one of the campaign's inputs,
found before the campaign starts; a job of a plan whose digests differ); 3 the
campaign could not run (temporary files; a thread, a process or memory that
the system refused, as under ulimit -u or -v); 4 the report could
not be written at the end (a full disk); 5 --merge wrote its reports, but
shards or jobs brought no result (the reports and standard error name them).
A signal such as SIGINT stops every child, removes the
temporary files and ends zarncheck with that signal (no report).)";

// The JSON text of a report. The command, the source and the listing need
// not be UTF-8, which JSON text must be: such bytes are written as U+FFFD
// rather than lose the campaign.
std::string json_text(const nlohmann::json &j)
{
    // Indents by one space and leaves valid non-ASCII characters unescaped. The library's default
    // error handler would throw on a byte that is not UTF-8.
    return j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Text is the fallback, not a tested name: it relies on the parser having admitted just the four
// known formats. A format added to the option without a branch here would come out as text.
std::string render(const Campaign &campaign, const std::string &format)
{
    if (format == "json")
        return json_text(to_json(campaign));
    if (format == "mutation-report")
        return json_text(to_mutation_report(campaign));
    // The page is built from both JSON forms of the same campaign, the tool's own and the
    // mutation-testing one.
    if (format == "html")
        return html::mutation_page(to_json(campaign), to_mutation_report(campaign));
    return render_text(campaign);
}

// Writes text to output; false, with a message, when it cannot.
bool write_text(const OutputFile &output, const std::string &text)
{
    // write() reports failure through its return value: an empty string is success, anything else
    // is the reason.
    if (std::string error = output.write(text); !error.empty()) {
        tell(fmt::format("zarncheck mutate: cannot write the report to {}: {}\n", output.name(), error));
        return false;
    }
    return true;
}

int report(const Campaign &campaign, const OutputFile &output)
{
    // Rendered before start_final_output(), so that an exception while building the text comes
    // before any output has begun.
    std::string text = render(campaign, args.format);
    if (!start_final_output())
        return exit_cannot_run; // interrupted: run_cli ends with the signal
    return write_text(output, text) ? 0 : exit_report_lost;
}

// Lists the files that a merge reads. Each output of a merge is created with this list, so that a
// report cannot take the place of a file it is made from.
std::vector<std::string> merge_inputs()
{
    std::vector<std::string> inputs = args.merge;
    if (!args.plan.empty())
        inputs.push_back(args.plan);
    return inputs;
}

// -o DIR/ (or an existing directory): a merge writes a report per
// configuration there, and the summary beside them.
bool output_is_directory()
{
    std::error_code ec;
    // "out/" counts as a directory even when nothing is there yet, while "out" counts only if it
    // already is one. The test for empty has to come first, since back() on an empty string is
    // undefined. The overload with an error code gives false on a failed lookup instead of
    // throwing.
    return !args.output.empty() && (args.output.back() == '/' || std::filesystem::is_directory(args.output, ec));
}

// Has to follow render(), with the same names and the same fallback to text. The mutation-testing
// report is JSON too, but its longer ending lets it lie beside a .json report of the same
// configuration.
const char *extension(const std::string &format)
{
    if (format == "json")
        return ".json";
    if (format == "mutation-report")
        return ".mutation-report.json";
    if (format == "html")
        return ".html";
    return ".txt";
}

// Says which jobs brought no result, and gives the status that tells a
// script that the figures are of part of the campaign.
int finish_merge(const std::vector<MissingJob> &missing, int status)
{
    // An earlier failure wins: if the report could not be written, status 4 stands even when jobs
    // are missing too, and no message about the jobs is printed.
    if (status != 0 || missing.empty())
        return status;
    std::vector<std::string> names;
    for (const auto &j : missing)
        names.push_back(fmt::format("{} shard {}/{}", j.name, j.shard_index, j.shard_count));
    // Chooses the wording. One missing job gives "1 job brought no result: NAME shard 2/4 (the
    // report names it and how to rerun it)"; two give "2 jobs", "them" and "rerun each".
    bool one = missing.size() == 1;
    tell(fmt::format("zarncheck mutate: {} job{} brought no result: {} (the report names {} and how to "
                             "rerun {})\n",
                             missing.size(), one ? "" : "s", fmt::join(names, ", "), one ? "it" : "them",
                             one ? "it" : "each"));
    return exit_jobs_missing;
}

// Here JSON is the fallback, unlike in render(). With the mutation-report format, which has no
// form for a summary, the summary is thus plain JSON, in agreement with the name matrix.json that
// write_matrix gives it.
std::string summary_text(const nlohmann::json &summary, const std::string &format)
{
    if (format == "html")
        return html::mutation_matrix_page(summary);
    if (format == "text")
        return render_matrix_text(summary);
    return json_text(summary);
}

// Writes either the summary alone, to one file or standard output, or a directory with a report
// per configuration and the summary. The argument is not const because the second way records each
// report's file name in it.
int write_matrix(MatrixMerge &merged)
{
    namespace fs = std::filesystem;
    if (!output_is_directory()) {
        // Refused only on this path. With a directory each configuration gets its own
        // mutation-testing report, so the format is accepted there.
        if (args.format == "mutation-report")
            throw InputError("a matrix has no mutation-testing report of its own: give -o DIR/ for one per "
                             "configuration");
        OutputFile output(args.output, "report", merge_inputs());
        std::string text = summary_text(matrix_summary(merged), args.format);
        if (!start_final_output())
            return exit_cannot_run;
        return finish_merge(merged.missing, write_text(output, text) ? 0 : exit_report_lost);
    }
    fs::path dir(args.output);
    std::error_code ec;
    // create_directory makes a single level: for -o a/b/ the directory a has to exist already. An
    // existing directory is used as it is, and files in it that carry other names are left alone.
    if (!fs::is_directory(dir, ec) && !fs::create_directory(dir, ec))
        throw InputError(fmt::format("cannot make the report directory {}: {}", dir.string(),
                                     ec ? ec.message() : "no parent directory"));
    // The mutation-report format also falls to matrix.json, because its summary is written as
    // JSON.
    std::string summary_name = args.format == "html"   ? "index.html"
                               : args.format == "text" ? "matrix.txt"
                                                       : "matrix.json";
    // The configurations' own reports, named after them, and the summary.
    std::set<std::string> taken = {summary_name};
    // Holds each output with its finished text. The list is completed before the first write, so a
    // refused output name or a failed rendering ends the merge before any report has been written.
    std::vector<std::pair<OutputFile, std::string>> files;
    // A configuration without a campaign has nothing to render and gets no file, but it stays in
    // merged and so still reaches the summary.
    for (auto &c : merged.configurations) {
        if (!c.campaign)
            continue;
        std::string stem = file_stem(c.name), name = stem + extension(args.format);
        // insert().second is false for a name already taken, and the loop then counts up from 2.
        // Three configurations whose stem is "gcc" become gcc.txt, gcc-2.txt and gcc-3.txt. As the
        // summary's name is in the set from the start, a configuration with the stem "matrix"
        // becomes matrix-2.txt and does not overwrite the summary.
        for (int n = 2; !taken.insert(name).second; ++n)
            name = fmt::format("{}-{}{}", stem, n, extension(args.format));
        // Has to be set before matrix_summary() is called below, since the summary is made from
        // merged with these names in it.
        c.report = name;
        files.emplace_back(OutputFile((dir / name).string(), "report", merge_inputs()),
                           render(*c.campaign, args.format));
    }
    // Added last and so written last: a report that cannot be written ends the loop before a
    // summary exists that speaks of it.
    files.emplace_back(OutputFile((dir / summary_name).string(), "summary", merge_inputs()),
                       summary_text(matrix_summary(merged), args.format));
    if (!start_final_output())
        return exit_cannot_run;
    for (const auto &[output, text] : files)
        if (!write_text(output, text))
            return exit_report_lost;
    // The list includes the summary, hence the subtraction. Two entries mean one report, which is
    // why 2 selects the singular.
    tell(fmt::format("zarncheck mutate: {} report{} and the summary {} written to {}\n", files.size() - 1,
                             files.size() == 2 ? "" : "s", summary_name, dir.string()));
    return finish_merge(merged.missing, 0);
}

// Reads every report into memory before merging any, and stops at the first that cannot be used.
// What follows depends on the number of distinct configurations, not on the number of files.
int merge_reports()
{
    std::vector<Campaign> parts;
    for (const auto &path : args.merge) {
        // Tested apart from opening, because on Linux a directory can be opened as a stream and
        // would then be reported as bad JSON.
        if (!std::filesystem::is_regular_file(path))
            throw InputError(fmt::format("cannot read {}: not a file", path));
        std::ifstream in(path);
        if (!in)
            throw InputError(fmt::format("cannot read {}", path));
        // The false turns off the parser's exceptions. Malformed text gives a discarded value
        // instead, which lets the message below name the file.
        nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
        if (j.is_discarded())
            throw InputError(fmt::format("{}: not JSON", path));
        parts.push_back(campaign_from_json(j, path));
    }
    std::optional<Plan> plan;
    if (!args.plan.empty())
        plan = read_plan(args.plan);
    // Shards of one configuration fall together here: reports of shards 1/2 and 2/2 with the same
    // configuration name leave one entry.
    std::set<std::string> names;
    for (const auto &p : parts)
        names.insert(configuration_name(p));
    // One configuration without a plan: its report, as a single campaign's.
    if (!plan && names.size() == 1 && !output_is_directory()) {
        OutputFile output(args.output, "report", merge_inputs());
        MatrixMerge merged = merge_matrix(parts, nullptr);
        // The report is written while the arguments are evaluated, before finish_merge starts. The
        // message about missing jobs therefore follows the report, and it is left out when the
        // writing failed.
        return finish_merge(merged.missing, report(*merged.configurations.front().campaign, output));
    }
    // A plan leads here even when the reports cover one configuration, since the plan may list
    // others that brought none.
    MatrixMerge merged = merge_matrix(parts, plan ? &*plan : nullptr);
    return write_matrix(merged);
}

// The jobs of a whole-matrix campaign, one command line each.
int write_plan()
{
    namespace fs = std::filesystem;
    if (args.format != "text" && args.format != "json")
        throw InputError("a plan is written as text (one command line per job) or json");
    // The default matrix is looked up beside the expected transcript, not in the data root as
    // such: with --expected /x/zarntest.out it is /x/wide-matrix.tsv.
    std::string file = args.matrix.front().empty() ? (fs::path(args.expected).parent_path() / "wide-matrix.tsv").string()
                                                   : args.matrix.front();
    OutputFile output(args.output, "plan", {file, args.expected, args.sections, args.equivalents});
    Expected all = load_expected(args.expected, args.sections);
    std::vector<PlanRow> rows;
    for (const auto &config : load_matrix(file, all.names())) {
        // A wrapper is refused because mutants run without it would measure something other than
        // the configuration describes. A timeout merely gets a note, as a campaign derives its
        // own.
        if (config.exec_wrapper)
            throw InputError(fmt::format("{}: configuration {} runs under a wrapper (exec=), which mutate does not "
                                         "use: its mutants would run without it",
                                         file, config.name));
        if (config.run_timeout)
            tell(fmt::format("zarncheck mutate: note: the timeout= of {} is not used: a mutant's timeout "
                                     "comes from the unmutated run\n",
                                     config.name));
        // The empty list stands for a row without restriction. It is filled below only when the
        // matrix or --only narrows the sections.
        PlanRow row{config.name, config.command, {}};
        if (!config.only.empty() || !config.skip.empty() || !args.only.empty()) {
            // A configuration's own list replaces --only and is not combined with it: --only a,b
            // has no effect on a row that lists c. The row's skip list is applied in both cases.
            // An empty result is refused, because an empty list in the row would read as no
            // restriction at all.
            row.only = select_sections(all, config.only.empty() ? args.only : config.only, config.skip);
            if (row.only.empty())
                throw InputError(fmt::format("{}: configuration {} leaves no section to build", file, config.name));
        }
        rows.push_back(std::move(row));
    }
    PlanSettings settings;
    settings.shards = args.shards;
    // Options given here go to every job as they are; what the others
    // default to each job finds on its own machine, and the digests tell
    // whether it found the same.
    for (const char *name : {"--operators", "--seed", "--limit", "--jobs", "--root", "--lib", "--expected",
                             "--sections", "--equivalents"}) {
        // get_option throws for an unknown name, so the names in this list have to match the
        // registered ones. --only is not among them because it has already gone into the rows.
        const CLI::Option *option = mutate_app->get_option(name);
        if (option->count() == 0)
            continue;
        settings.common.push_back(name);
        // Puts values that were split at commas together again: --operators a,b arrives as two
        // strings and is handed on as the single argument "a,b". An option with one value, such as
        // --seed 7, simply becomes "7".
        settings.common.push_back(fmt::format("{}", fmt::join(option->as<std::vector<std::string>>(), ",")));
    }
    // Taken from the files on this machine. Each job compares them with its own through
    // --plan-digests before it starts a campaign.
    settings.digests = digests_here(args.lib, args.equivalents);
    std::vector<PlanJob> jobs = make_plan(rows, settings);
    std::string text = args.format == "json" ? json_text(plan_json(jobs, settings.digests)) : plan_lines(jobs);
    return write_text(output, text) ? 0 : exit_report_lost;
}

// The data files that no option names come from the data root, and each
// must be there: a campaign without its equivalents list, say, would
// report a lower score as if nothing were amiss.
void fill_in_data_files()
{
    // Asks the parser and not the string, which is empty both when the option is absent and when
    // it was given an empty value.
    bool named = mutate_app->count("--equivalents") > 0;
    if (named && args.equivalents.empty()) // an unset variable, say: not a campaign without the list
        throw InputError("--equivalents: an empty file name");
    // With all four named, no data root is looked for, so a campaign can run where there is none.
    if (!args.lib.empty() && !args.expected.empty() && !args.sections.empty() && named)
        return;
    std::string root = data_root(args.root);
    // Fills one value and leaves a given one untouched. The path is what must exist, which is not
    // in each case what gets stored: for --lib the check is on zarntest.c, but the value becomes
    // the directory that holds it.
    auto fill = [&](std::string &value, const std::string &option, const std::string &path, const std::string &what) {
        if (!value.empty())
            return;
        if (!std::filesystem::is_regular_file(path))
            throw InputError(fmt::format("no {} at {} (in the data root {}): give --root DIR, or {}", what, path,
                                         root, option));
        value = option == "--lib" ? root + "/lib" : path;
    };
    fill(args.lib, "--lib", root + "/lib/zarntest.c", "zarntest.c");
    fill(args.expected, "--expected", root + "/expected/zarntest.out", "expected transcript");
    fill(args.sections, "--sections", root + "/expected/sections.tsv", "section index");
    // The directory comes from mutate_data_dir() because the list lies in different places in an
    // installed tree and in the source tree.
    fill(args.equivalents, "--equivalents", mutate_data_dir(root) + "/equivalent-mutants.tsv",
         "list of equivalent mutants");
}

int run_mutate()
{
    // Comes first because everything below either tests args.output or makes an output object from
    // it.
    standard_output_dash(args.output);
    // A merge works on finished reports and perhaps a plan, so it needs no data root and can run
    // on a machine without one.
    if (args.merge.empty())
        fill_in_data_files();
    // The parser refuses --matrix together with --merge, so at most one of these two branches
    // applies.
    if (!args.matrix.empty())
        return write_plan();
    if (!args.merge.empty())
        return merge_reports();
    // A campaign takes a while: a report that could not be written is told
    // first. Every file it reads is an input that the report must not take
    // the place of.
    std::vector<std::string> inputs = files_in_directory(args.lib);
    // The path of deviations.json is derived in the same way as the footer describes, beside the
    // expected transcript. It is added without a test for existence.
    inputs.insert(inputs.end(), {args.expected, args.sections, args.equivalents,
                                 (std::filesystem::path(args.expected).parent_path() / "deviations.json").string()});
    // The compiler command may name files as well, and the report must not overwrite those either.
    for (auto &file : files_of_command(split_command(args.cc)))
        inputs.push_back(std::move(file));
    OutputFile output(args.output, "report", inputs);
    MutateOptions options;
    options.cc = split_command(args.cc);
    // A compiler that is not there is bad input, not an unsound reference.
    if (options.cc.empty())
        throw InputError("empty compiler command");
    // The message depends on how the program was named. A bare name such as gcc is searched for in
    // PATH and was "not found in PATH"; one with a slash, such as ./gcc, is a path and is "not an
    // executable file".
    if (find_program(options.cc[0]).empty())
        throw InputError(fmt::format("cannot start the compiler '{}': {}", options.cc[0],
                                     options.cc[0].find('/') == std::string::npos ? "not found in PATH"
                                                                                : "not an executable file"));
    options.name = args.name;
    options.lib_dir = args.lib;
    options.expected_path = args.expected;
    options.index_path = args.sections;
    options.only = args.only;
    options.operators = args.operators;
    options.mutant_ids = args.mutants;
    options.jobs = args.jobs ? args.jobs : usable_cores();
    options.seed = args.seed;
    // Passed on only when given: 0 means that no sample was asked for, not a sample of no mutants.
    if (args.limit)
        options.limit = args.limit;
    std::tie(options.shard_index, options.shard_count) = parse_shard(args.shard);
    options.equivalents_path = args.equivalents;
    // A job of a plan runs only on what the plan was made with.
    Digests digests = digests_here(args.lib, args.equivalents);
    // Done before any child is started, so a job on the wrong sources ends at once as bad input
    // and leaves no report that a merge would have to refuse.
    if (!args.plan_digests.empty()) {
        auto differences = digest_differences(digests, parse_digests(args.plan_digests), "here", "in the plan");
        if (!differences.empty())
            throw InputError(fmt::format("this job of a plan does not run: other {}", fmt::join(differences, ", ")));
    }
    // Progress is shown when standard error is a terminal, which keeps it out of logs and
    // redirected files.
    options.progress = ::isatty(STDERR_FILENO);
    // What escapes a compiler's or a mutant's process group comes to us
    // and is ended, and every child's temporary files go with this.
    become_subreaper();
    // Declared outside the block so that the result outlives the temporary directory. An optional
    // is used because there is no campaign to hold until the run returns.
    std::optional<Campaign> campaign;
    {
        // Tied to the block: its destructor runs before the report is written, and also when
        // run_campaign throws.
        ChildTempRoot private_temp;
        campaign.emplace(run_campaign(options));
    }
    // Stored in the report so that a later merge can tell whether its parts were made from the
    // same inputs.
    campaign->digests = digests;
    return report(*campaign, output);
}

} // namespace

// Has to run before the command line is parsed. The exclusions at the end look options up by name
// and therefore come after all the options they mention.
void register_mutate_subcommand(CLI::App &app)
{
    mutate_app = app.add_subcommand("mutate", "Measure how many miscompilations the program catches: mutate its "
                                              "assembly one instruction at a time and run every mutant");
    CLI::App &m = *mutate_app;
    m.footer(operators_help() + footer);
    m.add_option("--cc", args.cc, "Reference compiler command that makes the listing, assembles and links")
        ->capture_default_str();
    // The default is described in words and not captured, since the captured value would be the
    // placeholder 0.
    m.add_option("-j,--jobs", args.jobs, "Mutants built and run at a time (default: the cores it may use)")
        ->check(CLI::Range(1u, 4096u));
    m.add_option("--seed", args.seed, "Seed of the --limit sample")->capture_default_str();
    // The upper bound is 2 to the power 40, about 1.1 million million. The shift needs a size_t
    // wider than 40 bits.
    m.add_option("--limit", args.limit, "Run a sample of this many mutants")->check(CLI::Range(std::size_t(1), std::size_t(1) << 40));
    m.add_option("--operators", args.operators, "Comma-separated operators to use (default: all)")->delimiter(',');
    m.add_option("--shard", args.shard, "Run shard K of N (K/N) of the campaign")->capture_default_str();
    // These names are compared as strings in render(), extension() and summary_text(); a new one
    // needs a branch in each of them.
    m.add_option("--format", args.format, "Report format")
        ->check(CLI::IsMember({"text", "json", "mutation-report", "html"}))
        ->capture_default_str();
    m.add_option("-o,--output", args.output, "Write the report to FILE instead of standard output (-: standard output)")
        ->type_name("FILE")
        ->check(file_name());
    m.add_option("--only", args.only, "Build only these sections (repeatable or comma-separated)")->delimiter(',');
    // Unlike --only it has no delimiter: an argument is taken whole as one identity, and several
    // need the option repeated or several arguments.
    m.add_option("--mutant", args.mutants, "Run only the mutants with these identities (repeatable)");
    m.add_option("--equivalents", args.equivalents,
                 "Tab-separated list of equivalent mutants with reasons (compiler, identity, original, mutated, "
                 "reason) (default: ROOT/mutate/equivalent-mutants.tsv installed, ROOT/tests/mutate/ in the "
                 "source tree)")
        ->type_name("FILE");
    m.add_option("--root", args.root, root_help)->type_name("DIR");
    m.add_option("--lib", args.lib, "Directory of zarntest.c and its headers (default: ROOT/lib)")->type_name("DIR");
    m.add_option("--expected", args.expected, "Expected transcript (default: ROOT/expected/zarntest.out)")
        ->type_name("FILE");
    m.add_option("--sections", args.sections, "Section index of the expected transcript (default: "
                                              "ROOT/expected/sections.tsv)")
        ->type_name("FILE");
    m.add_option("--name", args.name, "Name of the configuration, as reports of a matrix call it (default: the "
                                      "--cc command)");
    m.add_option("--plan-digests", args.plan_digests,
                 "Run only if zarntest.c, the equivalent-mutant list and zarncheck are the ones a --matrix plan "
                 "was made with (program=SHA256,equivalents=SHA256,tool=VERSION, as the plan writes it)")
        ->type_name("DIGESTS");
    // Accepts no value or one. A bare --matrix stores the default string, so the list then holds
    // one empty element; without it the list would be empty and run_mutate would start a campaign.
    auto *matrix = m.add_option("--matrix", args.matrix,
                                "Write the plan of a whole-matrix campaign instead of running one: a job per "
                                "configuration of FILE and shard, one command line each (--format json: the same "
                                "as JSON, for a CI matrix); without FILE, expected/wide-matrix.tsv")
                       ->type_name("[FILE]")
                       ->expected(0, 1)
                       ->default_str("");
    m.add_option("--shards", args.shards, "Shards per configuration in a --matrix plan")
        ->check(CLI::Range(1u, max_shards))
        ->capture_default_str()
        ->needs(matrix);
    // Takes at least one file and has no upper limit, so that a shell pattern can follow it. At
    // least one matters, because run_mutate recognizes a merge by this list not being empty.
    auto *merge = m.add_option("--merge", args.merge,
                               "Join the --format json reports of the jobs of a campaign or of a whole matrix "
                               "into one report per configuration (with several: a summary of them all; -o DIR/ "
                               "writes each configuration's report and the summary into DIR)")
                      ->expected(1, -1);
    m.add_option("--plan", args.plan, "With --merge: the --matrix plan the reports come from, which names the jobs "
                                      "that brought none")
        ->type_name("FILE")
        ->check(file_name())
        ->needs(merge);
    // A merge would ignore these options, so giving one is an error and not a silent no-op.
    // --format, --output and --plan remain usable with it.
    for (const char *name : {"--cc", "--jobs", "--seed", "--limit", "--operators", "--shard", "--only", "--mutant",
                             "--root", "--lib", "--expected", "--sections", "--equivalents", "--name",
                             "--plan-digests"})
        merge->excludes(m.get_option(name));
    // These belong to a single campaign or to a merge. --only is allowed with --matrix, where it
    // serves the rows that have no list of their own.
    for (const char *name : {"--cc", "--shard", "--mutant", "--name", "--plan-digests", "--merge"})
        matrix->excludes(m.get_option(name));
}

// The test for null lets this be asked before the subcommand has been registered, with false as
// the answer.
bool mutate_subcommand_chosen(const CLI::App &) { return mutate_app && mutate_app->parsed(); }

int run_mutate_subcommand()
{
    // The order of the tests in the handler matters. Lack of resources and interruption are asked
    // about first, since either can surface as an exception of another type: an interrupted
    // unmutated run might otherwise end with status 1 and blame the reference.
    try {
        return run_mutate();
    } catch (const std::exception &e) {
        // A thread, a process or memory refused: the campaign cannot run.
        if (abandon_if_out_of_resources(e) || !abandoned_why().empty()) {
            std::cerr << "zarncheck mutate: " << abandoned_why() << "; the campaign was stopped\n";
            return exit_cannot_run;
        }
        // An interrupted campaign fails wherever it was (even in the
        // unmutated run, which is then no fault of the reference): say so.
        if (processes_interrupted()) {
            std::cerr << "zarncheck mutate: interrupted; every child was stopped\n";
            return exit_cannot_run;
        }
        tell(std::string("zarncheck mutate: ") + e.what() + "\n");
        // The pointer form of dynamic_cast gives null on a mismatch, so the tests can follow one
        // another. An exception of neither type, such as a filesystem error, ends as a campaign
        // that could not run.
        if (dynamic_cast<const InputError *>(&e))
            return exit_bad_input;
        if (dynamic_cast<const ReferenceError *>(&e))
            return exit_reference_unsound;
        return exit_cannot_run;
    }
}

} // namespace zarn
