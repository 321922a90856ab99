/*
 * Runs a compiler in a scratch directory and turns what happens into facts that a report can
 * quote. build_program is the centre: it runs one command, decides whether a fresh output file
 * came of it, and returns success or a failure phrase next to the diagnostics. SwitchProbe puts
 * tiny sources through it to learn whether -D options take effect, and section_flags makes the -D
 * options that select the sections of a build. identify_compiler goes to run_process directly,
 * because it needs the raw output of -E and --version.
 */
#include "zarncheck/check/build.hpp"

#include "zarncheck/base/text.hpp"

#include <fmt/format.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zarn {

WorkDir::WorkDir(const std::string &source_dir)
{
    // mkdtemp replaces the XXXXXX in the buffer it is given, so the template has to be a writable
    // string; afterwards tmpl holds the real name.
    std::string tmpl = (fs::temp_directory_path() / "zarncheck-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error(fmt::format("cannot create a temporary directory {}: {}", tmpl,
                                             std::strerror(errno)));
    path_ = tmpl;
    // The destructor does not run for an object whose constructor throws, so a half-filled
    // directory has to be removed here.
    try {
        for (const auto &entry : fs::directory_iterator(source_dir))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), fs::path(path_) / entry.path().filename());
    } catch (const fs::filesystem_error &e) {
        fs::remove_all(path_);
        throw std::runtime_error(fmt::format("cannot copy {} to {}: {}", source_dir, path_,
                                             e.code().message()));
    }
}

WorkDir::~WorkDir()
{
    if (!keep_)
        remove_tree(path_); // even what the program made unwritable
}

std::string tail_lines(const std::string &text, std::size_t max_lines)
{
    // For "a\nb\nc\n" and max_lines 2, end drops from 6 to 5 to leave out the last newline, and
    // the walk back stops after the second newline it meets, at start 2: the result is "b\nc".
    // With max_lines 0 the count never matches and the whole text comes back.
    std::size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n')
        --end;
    std::size_t start = end;
    for (std::size_t lines = 0; start > 0; --start)
        if (text[start - 1] == '\n' && ++lines == max_lines)
            break;
    return text.substr(start, end - start);
}

std::string describe_outcome(const ProcessResult &r, std::chrono::milliseconds timeout)
{
    // Killed by us, not by a signal of its own: say so.
    if (r.out_truncated)
        return fmt::format("stopped after {} bytes of output", r.out.size());
    switch (r.outcome) {
    case Outcome::Exited:
        return fmt::format("exit status {}", r.exit_code);
    case Outcome::Signaled:
        return fmt::format("killed by signal {} ({})", r.signal, ::strsignal(r.signal));
    case Outcome::TimedOut:
        return fmt::format("timed out after {:g} s", timeout.count() / 1000.0);
    case Outcome::SpawnFailed:
        break;
    }
    return r.spawn_error;
}

std::map<std::string, fs::file_time_type> files_in(const std::string &dir)
{
    std::map<std::string, fs::file_time_type> files;
    std::error_code ec;
    // An error about one entry is overwritten by the next increment, while an error of the walk
    // itself ends the loop. An unreadable directory thus gives an empty map, not an exception.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            files[it->path().filename().string()] = it->last_write_time(ec);
    return files;
}

// A file counts as made when its name is new or its modification time differs from the one in
// before. Names come in map order, three at most: for a, b, c, d and e the text is "; it made a,
// b, c and 2 more instead".
std::string made_instead(const std::map<std::string, fs::file_time_type> &before, const std::string &dir)
{
    std::vector<std::string> made;
    for (const auto &[name, written] : files_in(dir)) {
        auto old = before.find(name);
        if (old == before.end() || old->second != written)
            made.push_back(visible(name));
    }
    if (made.empty())
        return "";
    std::size_t shown = std::min<std::size_t>(made.size(), 3);
    std::string list = fmt::format("{}", fmt::join(made.begin(), made.begin() + shown, ", "));
    if (made.size() > shown)
        list += fmt::format(" and {} more", made.size() - shown);
    return fmt::format("; it made {} instead", list);
}

BuildResult build_program(const BuildSpec &spec)
{
    ProcessSpec p;
    p.argv = spec.compiler;
    p.argv.insert(p.argv.end(), spec.flags.begin(), spec.flags.end());
    p.argv.insert(p.argv.end(), {spec.source, "-o", spec.output});
    p.cwd = spec.dir;
    p.timeout = spec.timeout;
    // Standard error keeps its last bytes, and the report quotes the first
    // errors: keep enough that they are still there after a long flood.
    p.err_cap = 8u << 20;

    BuildResult b;
    // The compiler resolves the bare output name in its working directory, spec.dir; this process
    // may be elsewhere and needs the full path.
    b.output_path = (fs::absolute(spec.dir) / spec.output).string();
    std::error_code ignored;
    fs::remove(b.output_path, ignored); // a stale file must not pass for a fresh build
    // Taken after the old output is removed and before the compiler starts, so that a difference
    // found later comes from this build.
    auto before = files_in(spec.dir);
    b.process = run_process(p);
    // Compilers print diagnostics on standard error, a few on standard output;
    // coloured ones (-fdiagnostics-color=always) are read without colour.
    b.diagnostics = b.process.out;
    if (!b.diagnostics.empty() && b.diagnostics.back() != '\n' && !b.process.err.empty())
        b.diagnostics += '\n';
    b.diagnostics = without_terminal_escapes(b.diagnostics + b.process.err);
    bool exited_ok = b.process.outcome == Outcome::Exited && b.process.exit_code == 0;
    // An exit status of 0 is not enough: the output must also exist as a regular file. Success is
    // then simply the absence of a failure text, so each way to fail has to leave one.
    if (!exited_ok)
        b.failure = describe_outcome(b.process, spec.timeout);
    else if (!fs::is_regular_file(b.output_path))
        b.failure = "the compiler exited with status 0 but made no " + spec.output + made_instead(before, spec.dir);
    b.ok = b.failure.empty();
    return b;
}

namespace {

// The first non-blank line of text.
std::string first_line(const std::string &text)
{
    for (const auto &line : text_lines(text))
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            return line;
    return "";
}

bool digits(const std::string &s)
{
    // A macro that the compiler does not define comes through -E under its own name, and this
    // check turns it away. Numbers of ten digits or more are refused too.
    return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

bool version_line_proves(const std::string &family, const std::string &version, const std::string &line)
{
    std::smatch m;
    if (family == "gcc") {
        // For version 13.2.0, "gcc (GCC) 13.2.0" passes. The first word must also look like a gcc
        // command: cc, gcc-13 and i686-linux-gnu-gcc do, icc does not. Being static, each pattern
        // is compiled once.
        static const std::regex gcc_line(R"(^(\S+) \(.*?\) (\d+\.\d+\.\d+)( .*)?$)");
        static const std::regex gcc_name(R"(^(.*-)?g?cc(-\d+(\.\d+)*)?$)");
        return std::regex_match(line, m, gcc_line) && m[2] == version && std::regex_match(m[1].str(), gcc_name);
    }
    if (family == "clang") {
        static const std::regex clang_line(R"(^(.* )?clang version (\d+\.\d+\.\d+)([ -].*)?$)");
        return std::regex_match(line, m, clang_line) && m[2] == version;
    }
    return false;
}

CompilerIdentity identify_compiler(const std::vector<std::string> &compiler,
                                   std::chrono::milliseconds timeout)
{
    // Clang defines __GNUC__ as well, so it has to be tested first. The preprocessor fills in the
    // numbers, giving a line such as "zarncheck_id clang 16 0 6".
    static const char probe[] = "#if defined(__clang__)\n"
                                "zarncheck_id clang __clang_major__ __clang_minor__ __clang_patchlevel__\n"
                                "#elif defined(__GNUC__)\n"
                                "zarncheck_id gcc __GNUC__ __GNUC_MINOR__ __GNUC_PATCHLEVEL__\n"
                                "#endif\n"
                                // Another target said in so many words (a young
                                // i386 compiler may define none of these).
                                "#if !defined(__i386__) && (defined(__x86_64__) || "
                                "(defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ != 4))\n"
                                "zarncheck_other_target\n"
                                "#endif\n";
    CompilerIdentity identity;
    std::string dir = (fs::temp_directory_path() / "zarncheck-probe-XXXXXX").string();
    if (!::mkdtemp(dir.data()))
        return identity;
    // Declared before the future below, so it is destroyed after it: if this thread throws, the
    // future first waits for the -E step, and only then does that step lose its directory.
    struct Remove {
        std::string dir;
        ~Remove()
        {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } remove{dir};
    std::ofstream(fs::path(dir) / "compiler_probe.c") << probe;

    auto ask = [&](std::vector<std::string> args) {
        ProcessSpec p;
        p.argv = compiler;
        p.argv.insert(p.argv.end(), args.begin(), args.end());
        p.cwd = dir;
        p.timeout = timeout;
        p.output_cap = 64 * 1024;
        p.err_cap = 64 * 1024;
        ProcessResult r = run_process(p);
        bool ok = r.outcome == Outcome::Exited && r.exit_code == 0 && !r.out_truncated;
        // A failed step becomes an empty answer, so that its output is not mistaken for an
        // identity. A timeout is kept as it is, because the loop below names the steps that timed
        // out.
        return ok ? r : r.outcome == Outcome::TimedOut ? r : ProcessResult{};
    };
    // Both steps at once: a compiler whose probes hang costs one timeout.
    auto macros_later = std::async(std::launch::async, [&] { return ask({"-E", "compiler_probe.c"}); });
    ProcessResult answer = ask({"--version"});
    ProcessResult macros = macros_later.get();
    for (const auto &[step, r] : {std::pair<const char *, const ProcessResult &>{"-E", macros}, {"--version", answer}})
        if (r.outcome == Outcome::TimedOut)
            identity.timed_out.push_back(step);

    std::string family, version;
    std::istringstream lines(macros.outcome == Outcome::TimedOut ? "" : macros.out);
    for (std::string line; std::getline(lines, line);) {
        if (line == "zarncheck_other_target")
            identity.other_target = true;
        std::istringstream words(line);
        std::string tag, f, major, minor, patch;
        // Line markers and other preprocessor output fail the tag or the digit test and are
        // skipped.
        if (words >> tag >> f >> major >> minor >> patch && tag == "zarncheck_id" && digits(major) &&
            digits(minor) && digits(patch)) {
            family = f;
            version = fmt::format("{}.{}.{}", major, minor, patch);
        }
    }

    std::string said = answer.outcome == Outcome::TimedOut ? "" : first_line(answer.out.empty() ? answer.err : answer.out);
    // Other compilers define __GNUC__ too, so the macros alone do not settle the identity. The id
    // is set when the --version line agrees with them; otherwise that line is quoted, cut short,
    // and id stays empty.
    bool says_family = version_line_proves(family, version, said);
    if (says_family)
        identity.id = family + " " + version;
    identity.version_line = says_family ? identity.id : shorten_line(visible(said), 80);
    if (!identity.timed_out.empty())
        identity.version_line += fmt::format("{}not identified: {} of the compiler did not answer within {:g} s",
                                             identity.version_line.empty() ? "" : "; ",
                                             fmt::join(identity.timed_out, " and "), timeout.count() / 1000.0);
    return identity;
}

namespace {

// A private directory for the tiny builds that tell how a compiler takes -D
// options, removed with the probe.
class SwitchProbe {
public:
    SwitchProbe(const std::vector<std::string> &compiler, std::chrono::milliseconds timeout)
        : compiler_(compiler), timeout_(timeout),
          dir_((fs::temp_directory_path() / "zarncheck-switch-probe-XXXXXX").string())
    {
        made_ = ::mkdtemp(dir_.data()) != nullptr;
        if (made_) {
            write("plain_probe.c", "int main(void) { return 0; }\n");
            // Without the macro, the statement is no C at all.
            write("switch_probe.c", "int main(void)\n{\n" + needs(macro(1)) + "    return 0;\n}\n");
        }
    }
    ~SwitchProbe()
    {
        if (made_)
            remove_tree(dir_);
    }
    SwitchProbe(const SwitchProbe &) = delete;
    SwitchProbe &operator=(const SwitchProbe &) = delete;

    bool made() const { return made_; }
    static std::string macro(std::size_t i) { return fmt::format("ZT_SWITCH_PROBE_{}", i); }
    // A plain conditional, as simple as the program's own, that is no C
    // without the macro.
    static std::string needs(const std::string &macro) { return "#ifndef " + macro + "\n    return @;\n#endif\n"; }
    void write(const std::string &name, const std::string &text) { std::ofstream(fs::path(dir_) / name) << text; }
    bool builds(const std::string &source, std::vector<std::string> flags) const
    {
        // Every probe build writes to the same output name. That works because build_program
        // removes the old file first, so an earlier success cannot pass for a later one.
        BuildSpec spec;
        spec.compiler = compiler_;
        spec.flags = std::move(flags);
        spec.dir = dir_;
        spec.source = source;
        spec.output = "probe";
        spec.timeout = timeout_;
        return build_program(spec).ok;
    }

private:
    std::vector<std::string> compiler_;
    std::chrono::milliseconds timeout_;
    std::string dir_;
    bool made_ = false;
};

} // namespace

bool ignores_define_options(const std::vector<std::string> &compiler, std::chrono::milliseconds timeout)
{
    SwitchProbe probe(compiler, timeout);
    // The plain program has to build first: a compiler that cannot build even that says nothing
    // about -D, and the answer is then false.
    return probe.made() && probe.builds("plain_probe.c", {}) &&
           !probe.builds("switch_probe.c", {"-D" + SwitchProbe::macro(1)});
}

bool drops_some_define_options(const std::vector<std::string> &compiler, std::size_t count,
                               std::chrono::milliseconds timeout)
{
    SwitchProbe probe(compiler, timeout);
    // Dropping one of several options takes at least two of them.
    if (!probe.made() || count < 2)
        return false;
    // Without any one of the macros, a statement is no C at all.
    std::vector<std::string> flags;
    // With count 3 the source holds three conditionals, one for each macro, so losing a single -D
    // breaks the build. The probe with one switch must succeed beforehand, which tells dropping
    // some options from ignoring them all.
    std::string checks;
    for (std::size_t i = 1; i <= count; ++i) {
        flags.push_back("-D" + SwitchProbe::macro(i));
        checks += SwitchProbe::needs(SwitchProbe::macro(i));
    }
    probe.write("switches_probe.c", "int main(void)\n{\n" + checks + "    return 0;\n}\n");
    // The failing probe is built twice, so that a compiler that fails now
    // and then is not taken for one that drops switches.
    return probe.builds("plain_probe.c", {}) && probe.builds("switch_probe.c", {flags[0]}) &&
           !probe.builds("switches_probe.c", flags) && !probe.builds("switches_probe.c", flags);
}

std::vector<std::string> section_flags(const std::vector<std::string> &chosen,
                                       const std::vector<std::string> &all)
{
    std::vector<std::string> flags;
    // Sizes alone are compared, so chosen must be a subset of all without duplicates. It must not
    // be empty either: that would give no flags, just as the full set does.
    if (chosen.size() == all.size())
        return flags;
    // Names whichever side is smaller. Of 10 sections, 3 chosen give three ZT_ONLY options and 8
    // chosen give two ZT_SKIP options, so there are never more options than half the sections.
    if (chosen.size() <= all.size() / 2) {
        for (const auto &name : chosen)
            flags.push_back("-DZT_ONLY_" + name);
    } else {
        for (const auto &name : all)
            if (std::find(chosen.begin(), chosen.end(), name) == chosen.end())
                flags.push_back("-DZT_SKIP_" + name);
    }
    return flags;
}

} // namespace zarn
