#include "zarncheck/reduce/fault.hpp"

#include "zarncheck/check/build.hpp"
#include "zarncheck/check/diagnostics.hpp"
#include "zarncheck/base/digest.hpp"
#include "zarncheck/base/process.hpp"
#include "zarncheck/check/transcript.hpp"
#include "zarncheck/base/words.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace zarn {

namespace {

// A reduced program prints a few lines; one that prints far more is looping.
constexpr std::size_t run_output_cap = 1u << 20;
// Any status but 0 would do, since the result of the run is only tested for a clean exit. Without
// such an option valgrind passes on the status of the program, and its findings would not show in
// it.
constexpr int memcheck_error_status = 99;

std::string quoted_line(const std::optional<std::string> &line)
{
    return line ? fmt::format("'{}'", *line) : "no line";
}

// A line past the end is nullopt and not an empty string, so outputs of different length can be
// compared index by index and a missing line still differs from a blank one.
std::optional<std::string> line_at(const std::vector<std::string> &lines, std::size_t i)
{
    return i < lines.size() ? std::optional<std::string>(lines[i]) : std::nullopt;
}

// Used for built programs and for valgrind. The limit on output matters as much as the timeout:
// output cut off at it makes examine turn the candidate away.
ProcessResult run_program(const std::vector<std::string> &argv, const std::string &dir,
                          std::chrono::milliseconds timeout, std::vector<std::string> extra_env = {})
{
    ProcessSpec p;
    p.argv = argv;
    p.cwd = dir;
    p.timeout = timeout;
    p.output_cap = run_output_cap;
    p.extra_env = std::move(extra_env);
    return run_process(p);
}

// The soundness check reads the exit status of the sanitized run: options
// from the environment (UBSAN_OPTIONS=exitcode=0, suppressions) must not
// turn a finding into a clean exit. (memcheck's --error-exitcode on its
// command line overrides VALGRIND_OPTS.)
const std::vector<std::string> ubsan_environment = {"UBSAN_OPTIONS=halt_on_error=1:exitcode=1"};

// Truncated output counts as unclean even with status 0, because comparing lines needs the whole
// output.
bool exited_cleanly(const ProcessResult &r)
{
    return r.outcome == Outcome::Exited && r.exit_code == 0 && !r.out_truncated;
}

// What memcheck finds in a run of a plain reference build; empty when
// nothing.
std::string memcheck_problem(const CandidateTest &test, const std::string &dir, const std::string &source)
{
    // This build leaves out the sanitizer and the error flags; examine has already built the
    // source with both before it comes here.
    BuildSpec plain;
    plain.compiler = test.reference;
    plain.flags = {"-g"};
    plain.dir = dir;
    plain.source = source;
    plain.output = "zt-plain";
    plain.timeout = test.build_timeout;
    BuildResult built = build_program(plain);
    if (!built.ok)
        return "the plain reference build fails";
    // Many candidates differ from an earlier one only in what makes no code
    // (a declaration, a blank): the same executable needs no second look.
    fs::path memo;
    // The memo is a directory of files named by the SHA-256 of the executable; that the file
    // exists is the whole record. With no directory set, memo stays empty and each call runs
    // memcheck.
    if (!test.memcheck_memo_dir.empty()) {
        std::ifstream in(built.output_path, std::ios::binary);
        std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        memo = fs::path(test.memcheck_memo_dir) / sha256_hex(program);
        if (fs::exists(memo))
            return "";
    }
    ProcessResult checked =
        run_program({"valgrind", "-q", "--tool=memcheck", "--leak-check=no",
                     fmt::format("--error-exitcode={}", memcheck_error_status), built.output_path},
                    dir, test.memcheck_timeout);
    // A timeout, a signal, a failure to start valgrind and a status other than 0 all count as a
    // problem, not just the status that memcheck gives for its findings.
    if (!exited_cleanly(checked))
        return "memcheck reports the reference run: " + tail_lines(checked.err, 3);
    // Only clean programs are recorded, so one with a finding is checked again when it turns up
    // again. If the file cannot be created, the only cost is another run later.
    if (!memo.empty())
        std::ofstream{memo};
    return "";
}

// Works on a copy of the examination, so the fault and the outputs gathered up to this point reach
// the caller along with the reason.
Examination not_interesting(Examination e, std::string why)
{
    e.interesting = false;
    e.why_not = std::move(why);
    return e;
}

// These names are also the stored form of a kind in the parameter file. Renaming one makes files
// written earlier unreadable to kind_of.
const char *kind_name(FaultKind k)
{
    switch (k) {
    case FaultKind::WrongLine: return "wrong-line";
    case FaultKind::BuildFails: return "build-fails";
    case FaultKind::Signal: return "signal";
    case FaultKind::ExitStatus: return "exit-status";
    case FaultKind::Hang: return "hang";
    }
    return "";
}

FaultKind kind_of(const std::string &name)
{
    // Looks the name up through kind_name, so the two directions cannot disagree. The list is
    // written out by hand: a new kind has to be added here too, or it can be saved but not loaded.
    for (FaultKind k : {FaultKind::WrongLine, FaultKind::BuildFails, FaultKind::Signal, FaultKind::ExitStatus,
                        FaultKind::Hang})
        if (name == kind_name(k))
            return k;
    throw InputError("unknown fault kind " + name);
}

Half half_of(const std::string &name)
{
    for (Half half : {Half::Callees, Half::Callers})
        if (name == half_name(half))
            return half;
    throw InputError("unknown half " + name);
}

// Program output need not be UTF-8, which JSON text must be: such texts are
// kept as hexadecimal.
std::string hex(const std::string &bytes)
{
    std::string text;
    // Going through unsigned char matters where char is signed: the byte 0xe9 would otherwise be
    // the number -23 instead of giving "e9". Each byte makes exactly two digits, so "A" followed
    // by a newline becomes "410a".
    for (unsigned char c : bytes)
        text += fmt::format("{:02x}", c);
    return text;
}

std::string unhex(const std::string &text)
{
    // Checked before the conversion, so stoi below only ever sees two valid digits. Capital digits
    // are refused, as hex does not write them; an empty text is valid and gives an empty string.
    if (text.size() % 2 != 0 || text.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw InputError("malformed hexadecimal text");
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

// Commands and paths need not be UTF-8 either (a compiler in a Latin-1
// directory): their words are kept as hexadecimal too.
json hex_words(const std::vector<std::string> &words)
{
    json list = json::array();
    for (const auto &w : words)
        list.push_back(hex(w));
    return list;
}

std::vector<std::string> unhex_words(const json &list)
{
    // A value that is not a list of strings makes get throw a json exception, which
    // load_parameters reports with the path of the file.
    std::vector<std::string> words;
    for (const auto &w : list.get<std::vector<std::string>>())
        words.push_back(unhex(w));
    return words;
}

// null stands for a line that is missing, while an empty line is stored as "". The overload below,
// picked by its argument type, reads both back, so a wanted fault keeps the difference.
json optional_line(const std::optional<std::string> &line)
{
    return line ? json(hex(*line)) : json(nullptr);
}

std::optional<std::string> optional_line(const json &j)
{
    return j.is_null() ? std::nullopt : std::optional<std::string>(unhex(j.get<std::string>()));
}

} // namespace

// examine uses this for faults other than a wrong line, which it compares by the pair of lines
// instead. A new field that tells faults apart has to be added here and to the saved parameters;
// otherwise candidates with another fault would pass as the same.
bool operator==(const Fault &a, const Fault &b)
{
    return a.kind == b.kind && a.expected_line == b.expected_line && a.actual_line == b.actual_line &&
           a.diagnostic == b.diagnostic && a.signal == b.signal && a.exit_status == b.exit_status &&
           a.compiler_hangs == b.compiler_hangs;
}

// The phrases continue a sentence whose subject is the compiler, as in "the compiler under test
// fails to build: ...".
std::string describe(const Fault &f)
{
    switch (f.kind) {
    case FaultKind::WrongLine:
        return fmt::format("prints {} where the reference prints {}", quoted_line(f.actual_line),
                           quoted_line(f.expected_line));
    case FaultKind::BuildFails:
        // Signal and timeout are tested before the diagnostic, because in both cases examine fills
        // the diagnostic with the text of the build failure and not with a message of the
        // compiler.
        if (f.signal)
            return fmt::format("crashes on it: killed by signal {} ({})", f.signal, ::strsignal(f.signal));
        if (f.compiler_hangs)
            return "does not finish building it: " + f.diagnostic;
        return f.diagnostic.empty() ? "fails to build, saying nothing"
                                    : fmt::format("fails to build: {}", f.diagnostic);
    case FaultKind::Signal:
        return fmt::format("makes a program that is killed by signal {} ({})", f.signal, ::strsignal(f.signal));
    case FaultKind::ExitStatus:
        return fmt::format("makes a program that exits with status {}", f.exit_status);
    case FaultKind::Hang:
        return "makes a program that does not finish";
    }
    return "";
}

// Gives a form of the message that stays the same while the file shrinks. For the source a.c,
// "a.c:12:5: error: bad type" becomes "FILE:#:#: error: bad type", so the error may move to
// another line and still count as the same fault. Output without any visible text gives an empty
// string.
std::string first_diagnostic(const std::string &output, const std::string &source)
{
    std::vector<std::string> lines;
    // Blank lines go first, so the index from first_error_line refers to this shorter list, and an
    // output of nothing but blanks counts as saying nothing.
    for (const auto &line : split_lines(output))
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            lines.push_back(line);
    if (lines.empty())
        return "";
    const std::string *chosen = &lines[first_error_line(lines)];
    std::string text = *chosen;
    // The name is replaced before the digits are masked: a name that holds digits would no longer
    // be found afterwards.
    for (std::size_t at; !source.empty() && (at = text.find(source)) != std::string::npos;)
        text.replace(at, source.size(), "FILE");
    std::string masked;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            masked += c;
        else if (masked.empty() || masked.back() != '#')
            masked += '#';
    while (!masked.empty() && (masked.back() == '\r' || masked.back() == ' '))
        masked.pop_back();
    return masked;
}

std::vector<std::string> sanitizer_flags()
{
    // The second flag makes the program stop at the first finding with a failing status instead of
    // printing it and going on; examine relies on that status.
    return {"-fsanitize=undefined", "-fno-sanitize-recover"};
}

std::vector<std::string> default_error_flags()
{
    // The last five are not asked for, but each is undefined behaviour that
    // reductions make easily and neither the sanitizer nor memcheck sees: a
    // printf declared with another type, a pointer made from an int or of
    // another type, a missing printf argument, an object read through a
    // pointer to another type (once the reduction drops a may_alias type).
    return {"-Werror=implicit-function-declaration", "-Werror=implicit-int",        "-Werror=return-type",
            "-Werror=builtin-declaration-mismatch",  "-Werror=int-conversion",      "-Werror=incompatible-pointer-types",
            "-Werror=format",                        "-Werror=strict-aliasing"};
}

namespace {

std::string plain_white_space(const std::string &text)
{
    static const std::regex runs(R"(\s+)"), around(R"( ?([*(),;]) ?)");
    std::string one = std::regex_replace(text, runs, " ");
    return std::regex_replace(one, around, "$1");
}

// The diagnostics of a -Wpedantic check, one message each, places masked:
// those it tags, and the warnings that no option turns off, which gcc gives
// for what ISO C forbids but it accepts anyway ("no semicolon at end of
// struct or union").
std::vector<std::string> pedantic_in(const std::string &output, const std::string &source)
{
    std::vector<std::string> found;
    for (const auto &line : split_lines(output))
        if (line.find("[-Wpedantic]") != std::string::npos ||
            (line.find(": warning: ") != std::string::npos && line.find("[-W") == std::string::npos))
            found.push_back(first_diagnostic(line, source));
    return found;
}

// The warnings of -Wall and -Wextra that say the program's behaviour is
// undefined, or that main is not the one the C standard gives.
const std::set<std::string> &soundness_warning_names()
{
    static const std::set<std::string> names = {
        "uninitialized",   "maybe-uninitialized",  "main",          "sequence-point",   "array-bounds",
        "shift-count-overflow", "shift-count-negative", "shift-negative-value", "div-by-zero", "overflow",
        "return-local-addr", "return-type",         "nonnull",       "clobbered",        "aggressive-loop-optimizations",
        "stringop-overflow", "free-nonheap-object", "use-after-free", "dangling-pointer"};
    return names;
}

// The sound reference build: the soundness -Werror switches, the sanitizer,
// and -Wall -Wextra for the warnings that are compared with the start file's.
BuildSpec reference_build(const CandidateTest &test, const std::string &dir, const std::string &source,
                          const std::string &output)
{
    BuildSpec b;
    b.compiler = test.reference;
    b.flags = test.error_flags;
    for (const auto &flag : sanitizer_flags())
        b.flags.push_back(flag);
    b.flags.insert(b.flags.end(), {"-Wall", "-Wextra"});
    b.dir = dir;
    b.source = source;
    b.output = output;
    b.timeout = test.build_timeout;
    return b;
}

// The fault of a run of the compiler under test's program, but a wrong
// line, which only the reference's output can tell; an empty text when the
// run is of no use at all.
std::string read_run(const ProcessResult &ran, Examination &e)
{
    e.cut_output = ran.out;
    if (ran.out_truncated)
        return "the program built by the compiler under test floods its output";
    if (ran.outcome == Outcome::Signaled) {
        e.fault.kind = FaultKind::Signal;
        e.fault.signal = ran.signal;
    } else if (ran.outcome == Outcome::TimedOut) {
        e.fault.kind = FaultKind::Hang;
    } else if (ran.outcome == Outcome::Exited && ran.exit_code != 0) {
        e.fault.kind = FaultKind::ExitStatus;
        e.fault.exit_status = ran.exit_code;
    } else if (ran.outcome == Outcome::SpawnFailed) {
        return "cannot start the program of the compiler under test: " + ran.spawn_error;
    }
    return "";
}

// Whether the run's fault can still be the one wanted, before the
// reference's output is known; else why not.
std::string against_wanted(const Examination &e, const std::optional<Fault> &wanted)
{
    if (e.fault.kind != FaultKind::WrongLine && wanted && !(*wanted == e.fault))
        return "the program of the compiler under test " + describe(e.fault);
    if (e.fault.kind == FaultKind::WrongLine && wanted && wanted->kind != FaultKind::WrongLine)
        return "the program of the compiler under test finishes normally";
    if (e.fault.kind == FaultKind::WrongLine && wanted && wanted->actual_line) {
        std::vector<std::string> lines = split_lines(e.cut_output);
        if (std::find(lines.begin(), lines.end(), *wanted->actual_line) == lines.end())
            return "the compiler under test no longer prints the wrong line";
    }
    return "";
}

// For a wrong line: finds the first line of e.cut_output that differs from
// e.reference_output (the wanted one, or one that is not a listed deviation)
// and keeps it in e.fault; else why there is none.
std::string find_wrong_line(Examination &e, const std::optional<Fault> &wanted,
                            const std::vector<std::pair<std::string, std::string>> &ignored)
{
    std::vector<std::string> want_lines = split_lines(e.reference_output);
    std::vector<std::string> got_lines = split_lines(e.cut_output);
    std::size_t n = std::max(want_lines.size(), got_lines.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::optional<std::string> expected = line_at(want_lines, i), actual = line_at(got_lines, i);
        if (expected == actual)
            continue;
        bool found = wanted ? expected == wanted->expected_line && actual == wanted->actual_line
                            : !(expected && actual &&
                                std::find(ignored.begin(), ignored.end(), std::make_pair(*expected, *actual)) !=
                                    ignored.end());
        if (found) {
            e.fault.expected_line = expected;
            e.fault.actual_line = actual;
            return "";
        }
    }
    e.no_fault = !wanted;
    return wanted ? "the line that differed prints the same with both compilers"
                  : "the compiler under test prints what the reference prints";
}

// Builds source in two halves in dir, each with -c and its switch, and links
// them with linker into output; empty when done, else which step failed.
std::string build_in_halves(const std::vector<std::string> &callees_by, const std::vector<std::string> &callers_by,
                            const std::vector<std::string> &linker, const std::string &dir, const std::string &source,
                            const std::string &output, std::chrono::milliseconds timeout)
{
    std::vector<std::string> objects;
    for (Half half : {Half::Callees, Half::Callers}) {
        BuildSpec b;
        b.compiler = half == Half::Callees ? callees_by : callers_by;
        b.flags = {"-c", half_switch(half)};
        b.dir = dir;
        b.source = source;
        b.output = fmt::format("{}-{}.o", output, half_name(half));
        b.timeout = timeout;
        BuildResult built = build_program(b);
        if (!built.ok)
            return fmt::format("the {}' half by {}: {}", half_name(half), join_command(b.compiler),
                               built.process.outcome == Outcome::Exited
                                   ? first_diagnostic(built.process.out + built.process.err, source)
                                   : built.failure);
        if (std::string problem = object_file_problem(built.output_path); !problem.empty())
            return fmt::format("the {}' half by {}: {} is {}", half_name(half), join_command(b.compiler), b.output,
                               problem);
        objects.push_back(built.output_path);
    }
    ProcessSpec link;
    link.argv = linker;
    link.argv.insert(link.argv.end(), {objects[0], objects[1], "-o", output});
    link.cwd = dir;
    link.timeout = timeout;
    ProcessResult linked = run_process(link);
    if (linked.outcome != Outcome::Exited || linked.exit_code != 0)
        return fmt::format("{} linking the halves: {}", join_command(linker),
                           linked.outcome == Outcome::Exited ? first_diagnostic(linked.out + linked.err, source)
                                                             : describe_outcome(linked, timeout));
    return "";
}

// A file reduced in halves may hold no directive but the groups of the
// halves (and a #line): a condition of another kind could hide from the
// whole build a declaration that a half sees.
std::string stray_directive(const std::string &text)
{
    static const std::regex directive(R"(^[ \t]*#[ \t]*(.*?)[ \t\r]*$)");
    static const std::regex line_control(R"(line[ \t]+[0-9]+)");
    for (const auto &line : split_lines(text)) {
        std::smatch m;
        if (!std::regex_match(line, m, directive))
            continue;
        std::string d = "#" + m[1].str();
        if (d != half_group(Half::Callees) && d != half_group(Half::Callers) && d != "#endif" &&
            !std::regex_match(m[1].str(), line_control))
            return d;
    }
    return "";
}

} // namespace

const char *half_group(Half half)
{
    return half == Half::Callees ? "#ifndef ZT_ABI_CALLERS" : "#ifndef ZT_ABI_CALLEES";
}

std::vector<std::string> soundness_warnings_in(const std::string &output, const std::string &source)
{
    static const std::regex tag(R"(\[-W(?:error=)?([a-z0-9-]+)(?:=[0-9]+)?\])");
    std::vector<std::string> found;
    for (const auto &line : split_lines(output)) {
        std::smatch m;
        if (std::regex_search(line, m, tag) && soundness_warning_names().count(m[1].str()))
            found.push_back(first_diagnostic(line, source));
    }
    return found;
}

std::vector<std::string> soundness_warnings(const CandidateTest &test, const std::string &dir,
                                            const std::string &source)
{
    BuildResult built = build_program(reference_build(test, dir, source, "zt-ref-start"));
    if (!built.ok)
        return {};
    return soundness_warnings_in(built.process.out + built.process.err, source);
}

std::vector<std::string> library_declarations(const std::string &source)
{
    static const std::regex declaration(
        R"(\s*((extern\s+)?[A-Za-z_][A-Za-z_0-9\s*]*\b(printf|puts|putchar|malloc|free)\s*\([^{}]*\))\s*)");
    std::vector<std::string> found;
    // Each piece of text that ends in ';' and starts after a ';', '{' or '}'.
    std::size_t start = 0;
    for (std::size_t end = source.find_first_of(";{}"); end != std::string::npos;
         start = end + 1, end = source.find_first_of(";{}", start)) {
        std::smatch m;
        static const std::regex directive(R"((^|\n)[ \t]*#[^\n]*)");
        std::string piece = std::regex_replace(source.substr(start, end - start), directive, "\n");
        if (source[end] == ';' && std::regex_match(piece, m, declaration))
            found.push_back(plain_white_space(m[1].str() + ";"));
    }
    return found;
}

std::optional<std::string> failing_construct(const std::string &diagnostics, const std::string &source)
{
    for (const auto &line : split_lines(diagnostics)) {
        auto number = diagnostic_line_number(line);
        if (!number)
            continue;
        auto at = SectionLines(source, {}).source_at(*number);
        if (!at)
            return std::nullopt;
        static const std::set<std::string> plain = {"int",   "char",     "void",   "short", "long", "unsigned",
                                                    "signed", "float",   "double", "return", "const", "static"};
        static const std::regex word(R"([A-Za-z_][A-Za-z_0-9]*)");
        std::optional<std::string> first;
        const std::string &text = at->second;
        for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) {
            std::string w = it->str();
            if (w.rfind("__", 0) == 0)
                return w;
            if (!first && !plain.count(w))
                first = w;
        }
        return first;
    }
    return std::nullopt;
}

std::vector<std::string> pedantic_messages(const CandidateTest &test, const std::string &dir,
                                           const std::string &source)
{
    ProcessSpec p;
    p.argv = test.reference;
    p.argv.insert(p.argv.end(), {"-Wpedantic", "-fsyntax-only", source});
    p.cwd = dir;
    p.timeout = test.build_timeout;
    ProcessResult r = run_process(p);
    return pedantic_in(r.out + r.err, source);
}

namespace {

// The reference's sound build of the whole file and its run; empty when it
// builds cleanly and exits 0, its output in e.reference_output.
std::string run_reference(const CandidateTest &test, const std::string &dir, const std::string &source,
                          Examination &e)
{
    BuildResult ref = build_program(reference_build(test, dir, source, "zt-ref"));
    if (!ref.ok)
        return "the reference build fails: " + (ref.process.outcome == Outcome::Exited
                                                    ? first_diagnostic(ref.process.out + ref.process.err, source)
                                                    : ref.failure);
    for (const auto &w : soundness_warnings_in(ref.process.out + ref.process.err, source))
        if (std::find(test.soundness_allowed.begin(), test.soundness_allowed.end(), w) ==
            test.soundness_allowed.end())
            return "the reference warns of what the section does not do: " + w;
    ProcessResult ran = run_program({ref.output_path}, dir, test.run_timeout, ubsan_environment);
    e.reference_output = ran.out;
    if (!exited_cleanly(ran))
        return "the reference run " + (ran.outcome == Outcome::Exited && !ran.out_truncated
                                           ? fmt::format("exits with status {}", ran.exit_code)
                                           : describe_outcome(ran, test.run_timeout));
    return "";
}

// Whether a program built some other way runs as the reference's does:
// empty when it exits 0 with the same output, else what it does.
std::string runs_as_reference(const std::string &program, const CandidateTest &test, const std::string &dir,
                              const std::string &reference_output)
{
    ProcessResult ran = run_program({program}, dir, test.run_timeout);
    if (!exited_cleanly(ran))
        return ran.outcome == Outcome::Exited && !ran.out_truncated ? fmt::format("exits with status {}", ran.exit_code)
                                                                   : describe_outcome(ran, test.run_timeout);
    if (ran.out != reference_output) {
        std::vector<std::string> want = split_lines(reference_output), got = split_lines(ran.out);
        std::size_t i = 0;
        while (i < want.size() && i < got.size() && want[i] == got[i])
            ++i;
        return fmt::format("prints {} where the reference prints {}", quoted_line(line_at(got, i)),
                           quoted_line(line_at(want, i)));
    }
    return "";
}

// The mixed build's side of examine: the halves by both compilers show the
// fault, while the whole file by the compiler under test, by the reference
// and the partner's own halves print what the reference prints.
Examination examine_mixed(const CandidateTest &test, const std::string &dir, const std::string &source,
                          const std::optional<Fault> &wanted,
                          const std::vector<std::pair<std::string, std::string>> &ignored, Examination e)
{
    Half tested = *test.mixed_half;
    if (wanted && wanted->kind == FaultKind::BuildFails)
        return not_interesting(e, "a mixed build's fault is one of its run");
    const std::vector<std::string> &callees_by = tested == Half::Callees ? test.cut : test.partner;
    const std::vector<std::string> &callers_by = tested == Half::Callers ? test.cut : test.partner;
    if (std::string failed = build_in_halves(callees_by, callers_by, test.partner, dir, source, "zt-mixed",
                                             test.build_timeout);
        !failed.empty())
        return not_interesting(e, "the mixed build fails: " + failed);
    if (std::string why = read_run(run_program({(fs::path(dir) / "zt-mixed").string()}, dir, test.run_timeout), e);
        !why.empty())
        return not_interesting(e, why);
    if (std::string why = against_wanted(e, wanted); !why.empty())
        return not_interesting(e, why);

    // Each half alone is C that the reference takes under the soundness
    // switches (a call in one half of a function that only the other
    // declares is an implicit declaration there).
    for (Half half : {Half::Callees, Half::Callers}) {
        ProcessSpec syntax;
        syntax.argv = test.reference;
        syntax.argv.insert(syntax.argv.end(), test.error_flags.begin(), test.error_flags.end());
        syntax.argv.insert(syntax.argv.end(), {half_switch(half), "-fsyntax-only", source});
        syntax.cwd = dir;
        syntax.timeout = test.build_timeout;
        ProcessResult r = run_process(syntax);
        if (r.outcome != Outcome::Exited || r.exit_code != 0)
            return not_interesting(e, fmt::format("the reference rejects the {}' half: {}", half_name(half),
                                                  r.outcome == Outcome::Exited ? first_diagnostic(r.out + r.err, source)
                                                                               : describe_outcome(r, test.build_timeout)));
    }
    if (std::string why = run_reference(test, dir, source, e); !why.empty())
        return not_interesting(e, why);

    BuildSpec whole;
    whole.compiler = test.cut;
    whole.dir = dir;
    whole.source = source;
    whole.output = "zt-cut";
    whole.timeout = test.build_timeout;
    BuildResult built = build_program(whole);
    if (!built.ok)
        return not_interesting(e, "the compiler under test does not build it whole: " + built.failure);
    if (std::string why = runs_as_reference(built.output_path, test, dir, e.reference_output); !why.empty())
        return not_interesting(e, "built whole by the compiler under test, it " + why);
    if (std::string failed = build_in_halves(test.partner, test.partner, test.partner, dir, source, "zt-partner",
                                             test.build_timeout);
        !failed.empty())
        return not_interesting(e, fmt::format("built in halves by {} alone, it does not build: {}",
                                              join_command(test.partner), failed));
    if (std::string why = runs_as_reference((fs::path(dir) / "zt-partner").string(), test, dir, e.reference_output);
        !why.empty())
        return not_interesting(e, "built in halves by " + join_command(test.partner) + " alone, it " + why);

    if (e.fault.kind == FaultKind::WrongLine)
        if (std::string why = find_wrong_line(e, wanted, ignored); !why.empty())
            return not_interesting(e, why);
    if (std::string problem = memcheck_problem(test, dir, source); !problem.empty())
        return not_interesting(e, problem);
    e.interesting = true;
    return e;
}

} // namespace

Examination examine(const CandidateTest &test, const std::string &dir, const std::string &source,
                    const std::optional<Fault> &wanted,
                    const std::vector<std::pair<std::string, std::string>> &ignored)
{
    Examination e;

    // What the text alone tells, first: a reproducer needs an int main (a
    // void main's exit status is unspecified), keeps the construct a build
    // fails on, and declares the C library as the program does.
    std::string text;
    {
        std::ifstream in(fs::path(dir) / source, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static const std::regex int_main(R"(\bint\s+main\s*\()");
    if (!std::regex_search(text, int_main))
        return not_interesting(e, "it has no int main");
    for (const auto &w : test.kept_words)
        if (!std::regex_search(text, std::regex("\\b" + w + "\\b")))
            return not_interesting(e, fmt::format("it lost {}, the construct that the build fails on", w));
    if (!test.library_declarations.empty())
        for (const auto &d : library_declarations(text))
            if (std::find(test.library_declarations.begin(), test.library_declarations.end(), d) ==
                test.library_declarations.end())
                return not_interesting(e, fmt::format("it declares the C library otherwise: {}", d));
    if (test.mixed_half)
        if (std::string d = stray_directive(text); !d.empty())
            return not_interesting(e, "it has a directive other than the groups of the halves: " + d);

    // Most candidates C-Vise makes are not even valid C: the reference's
    // syntax check (with the soundness warnings) turns them away fastest.
    // -fstrict-aliasing has gcc look for type punning whatever the level.
    ProcessSpec syntax;
    syntax.argv = test.reference;
    syntax.argv.insert(syntax.argv.end(), test.error_flags.begin(), test.error_flags.end());
    syntax.argv.insert(syntax.argv.end(), {"-fstrict-aliasing", "-fsyntax-only", source});
    syntax.cwd = dir;
    syntax.timeout = test.build_timeout;
    ProcessResult checked_syntax = run_process(syntax);
    // One that does not finish (a --build-timeout too short for it) has no diagnostic to show.
    if (checked_syntax.outcome != Outcome::Exited)
        return not_interesting(e, "the reference compiler's check of it " +
                                      describe_outcome(checked_syntax, test.build_timeout));
    if (checked_syntax.exit_code != 0)
        return not_interesting(e, "the reference compiler rejects it: " +
                                      first_diagnostic(checked_syntax.out + checked_syntax.err, source));
    // No ISO C diagnostic but those of the GNU extensions the start file
    // uses. A check of its own: with -Wpedantic, -Werror=format would also
    // turn the GNU printf formats that a section tests ("%Ld") into errors.
    for (const auto &m : pedantic_messages(test, dir, source))
        if (std::find(test.pedantic_allowed.begin(), test.pedantic_allowed.end(), m) == test.pedantic_allowed.end())
            return not_interesting(e, "it is not C (-Wpedantic): " + m);

    if (test.mixed_half)
        return examine_mixed(test, dir, source, wanted, ignored, e);

    // The compiler under test first: most candidates lose the fault there,
    // and that is the cheapest thing to find out.
    BuildSpec cut_build;
    cut_build.compiler = test.cut;
    cut_build.dir = dir;
    cut_build.source = source;
    cut_build.output = "zt-cut";
    cut_build.timeout = test.build_timeout;
    BuildResult built = build_program(cut_build);
    if (built.process.outcome == Outcome::SpawnFailed)
        return not_interesting(e, "cannot start the compiler under test: " + built.failure);
    if (!built.ok) {
        e.fault.kind = FaultKind::BuildFails;
        e.fault.signal = built.process.outcome == Outcome::Signaled ? built.process.signal : 0;
        e.fault.compiler_hangs = built.process.outcome == Outcome::TimedOut;
        e.fault.diagnostic = built.process.outcome == Outcome::Exited
                                 ? first_diagnostic(built.process.out + built.process.err, source)
                                 : built.failure; // killed by a signal, timed out
        e.cut_output = tail_lines(built.process.out + built.process.err, 20);
        if (wanted && !(*wanted == e.fault))
            return not_interesting(e, "the compiler under test " + describe(e.fault));
    } else {
        if (wanted && wanted->kind == FaultKind::BuildFails)
            return not_interesting(e, "the compiler under test builds it");
        if (std::string why = read_run(run_program({built.output_path}, dir, test.run_timeout), e); !why.empty())
            return not_interesting(e, why);
        if (std::string why = against_wanted(e, wanted); !why.empty())
            return not_interesting(e, why);
    }

    // The reference build must be clean under the sanitizer and the
    // soundness warnings, and its run must finish normally.
    if (std::string why = run_reference(test, dir, source, e); !why.empty())
        return not_interesting(e, why);
    if (e.fault.kind == FaultKind::WrongLine)
        if (std::string why = find_wrong_line(e, wanted, ignored); !why.empty())
            return not_interesting(e, why);

    // Last, as the dearest step: memcheck of a plain reference build (no
    // uninitialised read, no invalid access).
    if (std::string problem = memcheck_problem(test, dir, source); !problem.empty())
        return not_interesting(e, problem);
    e.interesting = true;
    return e;
}

void save_parameters(const TestParameters &p, const std::string &path)
{
    json j{
        {"cut", hex_words(p.test.cut)},
        {"reference", hex_words(p.test.reference)},
        {"error_flags", hex_words(p.test.error_flags)},
        {"build_timeout_ms", p.test.build_timeout.count()},
        {"run_timeout_ms", p.test.run_timeout.count()},
        {"memcheck_timeout_ms", p.test.memcheck_timeout.count()},
        {"memcheck_memo_dir", hex(p.test.memcheck_memo_dir)},
        {"kept_words", hex_words(p.test.kept_words)},
        {"pedantic_allowed", hex_words(p.test.pedantic_allowed)},
        {"soundness_allowed", hex_words(p.test.soundness_allowed)},
        {"library_declarations", hex_words(p.test.library_declarations)},
        {"mixed_half", p.test.mixed_half ? json(half_name(*p.test.mixed_half)) : json(nullptr)},
        {"partner", hex_words(p.test.partner)},
        {"fault",
         {{"kind", kind_name(p.fault.kind)},
          {"expected_line", optional_line(p.fault.expected_line)},
          {"actual_line", optional_line(p.fault.actual_line)},
          {"diagnostic", hex(p.fault.diagnostic)},
          {"signal", p.fault.signal},
          {"compiler_hangs", p.fault.compiler_hangs},
          {"exit_status", p.fault.exit_status}}},
        {"best_file", hex(p.best_file)},
    };
    std::ofstream out(path);
    out << j.dump(2) << "\n";
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

TestParameters load_parameters(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        throw InputError("cannot read " + path);
    try {
        json j = json::parse(in);
        TestParameters p;
        p.test.cut = unhex_words(j.at("cut"));
        p.test.reference = unhex_words(j.at("reference"));
        p.test.error_flags = unhex_words(j.at("error_flags"));
        p.test.build_timeout = std::chrono::milliseconds(j.at("build_timeout_ms").get<long long>());
        p.test.run_timeout = std::chrono::milliseconds(j.at("run_timeout_ms").get<long long>());
        p.test.memcheck_timeout = std::chrono::milliseconds(j.at("memcheck_timeout_ms").get<long long>());
        p.test.memcheck_memo_dir = unhex(j.at("memcheck_memo_dir").get<std::string>());
        p.test.kept_words = unhex_words(j.at("kept_words"));
        p.test.pedantic_allowed = unhex_words(j.at("pedantic_allowed"));
        p.test.soundness_allowed = unhex_words(j.at("soundness_allowed"));
        p.test.library_declarations = unhex_words(j.at("library_declarations"));
        if (const json &half = j.at("mixed_half"); !half.is_null())
            p.test.mixed_half = half_of(half.get<std::string>());
        p.test.partner = unhex_words(j.at("partner"));
        if (p.test.mixed_half && p.test.partner.empty())
            throw InputError("a mixed build without its partner compiler");
        const json &f = j.at("fault");
        p.fault.kind = kind_of(f.at("kind").get<std::string>());
        p.fault.expected_line = optional_line(f.at("expected_line"));
        p.fault.actual_line = optional_line(f.at("actual_line"));
        p.fault.diagnostic = unhex(f.at("diagnostic").get<std::string>());
        p.fault.signal = f.at("signal").get<int>();
        p.fault.compiler_hangs = f.at("compiler_hangs").get<bool>();
        p.fault.exit_status = f.at("exit_status").get<int>();
        p.best_file = unhex(j.at("best_file").get<std::string>());
        if (p.test.cut.empty() || p.test.reference.empty())
            throw InputError("empty compiler command");
        return p;
    } catch (const json::exception &e) {
        throw InputError(fmt::format("{}: {}", path, e.what()));
    }
}

// Replaces the kept candidate if this one is smaller. The file lock keeps reading, comparing and
// replacing together: without it two tests could both read a kept size of 900, and the one with
// 800 could overwrite the one with 700.
void offer_best(const std::string &best_file, const BestCandidate &c)
{
    // The lock is on a file of its own because the rename below puts a new file in place of
    // best_file. A lock on best_file itself would stay with the replaced file, and the next
    // process would lock a different one.
    std::string lock_path = best_file + ".lock";
    int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Without the lock file the offer is dropped, and whatever was kept before stays; the caller
    // is not told.
    if (lock < 0)
        return;
    if (::flock(lock, LOCK_EX) == 0) {
        std::optional<BestCandidate> kept = load_best(best_file);
        // Sizes are in bytes of source. On a tie the earlier candidate stays, and a kept file that
        // does not load counts as none, so it is replaced.
        if (!kept || c.source.size() < kept->source.size()) {
            std::string temporary = fmt::format("{}.{}.tmp", best_file, ::getpid());
            {
                // The inner block closes the stream before the rename, so buffered data is not
                // still waiting to be written when the file takes its final name.
                std::ofstream out(temporary, std::ios::binary);
                out << json{{"source", hex(c.source)},
                            {"reference_output", hex(c.reference_output)},
                            {"cut_output", hex(c.cut_output)}}
                           .dump();
            }
            std::error_code ec;
            // A rename within one directory swaps the file in one step, so a reader that holds no
            // lock sees either the old candidate or the new one, not a half-written text.
            fs::rename(temporary, best_file, ec);
            if (ec)
                fs::remove(temporary, ec);
        }
    }
    ::close(lock); // also releases the lock
}

// Takes no lock. offer_best calls it while holding one, and a second flock through another open of
// the lock file would wait for the first without end.
std::optional<BestCandidate> load_best(const std::string &best_file)
{
    std::ifstream in(best_file, std::ios::binary);
    if (!in)
        return std::nullopt;
    try {
        json j = json::parse(in);
        return BestCandidate{unhex(j.at("source").get<std::string>()),
                             unhex(j.at("reference_output").get<std::string>()),
                             unhex(j.at("cut_output").get<std::string>())};
    } catch (const std::exception &) {
        // Damaged JSON, a missing key and bad hexadecimal are all treated like a missing file:
        // there is no candidate yet.
        return std::nullopt;
    }
}

} // namespace zarn
