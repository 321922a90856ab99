#include "zarncheck/mutate/campaign.hpp"

#include "zarncheck/check/build.hpp"
#include "zarncheck/check/compare.hpp"
#include "zarncheck/check/deviations.hpp"
#include "zarncheck/check/diagnostics.hpp"
#include "zarncheck/mutate/asm.hpp"
#include "zarncheck/mutate/coverage.hpp"
#include "zarncheck/mutate/elf.hpp"
#include "zarncheck/mutate/spawn.hpp"
#include "zarncheck/base/files.hpp"
#include "zarncheck/base/process.hpp"
#include "zarncheck/check/transcript.hpp"
#include "zarncheck/base/words.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace zarn {

namespace {
const MutantStatus all_statuses[] = {MutantStatus::KilledOutput, MutantStatus::KilledCrash, MutantStatus::Timeout,
                                     MutantStatus::Survived,     MutantStatus::NoCoverage,  MutantStatus::CompileError,
                                     MutantStatus::Ignored,      MutantStatus::SameCode,    MutantStatus::Duplicate};
}

const char *status_name(MutantStatus s)
{
    switch (s) {
    case MutantStatus::KilledOutput: return "killed-output";
    case MutantStatus::KilledCrash: return "killed-crash";
    case MutantStatus::Timeout: return "timeout";
    case MutantStatus::Survived: return "survived";
    case MutantStatus::NoCoverage: return "no-coverage";
    case MutantStatus::CompileError: return "compile-error";
    case MutantStatus::Ignored: return "ignored";
    case MutantStatus::SameCode: return "same-code";
    case MutantStatus::Duplicate: return "duplicate";
    }
    return "?";
}

std::optional<MutantStatus> status_from_name(const std::string &name)
{
    for (auto s : all_statuses)
        if (name == status_name(s))
            return s;
    return std::nullopt;
}

bool is_killed(MutantStatus s)
{
    return s == MutantStatus::KilledOutput || s == MutantStatus::KilledCrash || s == MutantStatus::Timeout;
}

std::uint64_t stable_hash(const std::string &text, std::uint64_t seed)
{
    // FNV-1a over the seed's bytes and the text, then a final mix so that
    // nearby seeds give unrelated orders.
    std::uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < 8; ++i)
        h = (h ^ ((seed >> (8 * i)) & 0xff)) * 1099511628211ull;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

bool in_shard(const std::string &id, unsigned k, unsigned n) { return stable_hash(id, 0) % n == k - 1; }

std::vector<std::size_t> sample_indices(const std::vector<std::string> &ids, std::uint64_t seed, std::size_t limit)
{
    std::vector<std::size_t> order(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        order[i] = i;
    if (limit >= ids.size())
        return order;
    std::vector<std::uint64_t> keys(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        keys[i] = stable_hash(ids[i], seed);
    std::nth_element(order.begin(), order.begin() + limit, order.end(), [&](std::size_t a, std::size_t b) {
        return keys[a] != keys[b] ? keys[a] < keys[b] : ids[a] < ids[b];
    });
    order.resize(limit);
    std::sort(order.begin(), order.end());
    return order;
}

std::pair<unsigned, unsigned> parse_shard(const std::string &text)
{
    // Digits only: a stream would read "-1" into an unsigned as 4294967295.
    auto number = [](const std::string &digits, unsigned &value) {
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return !digits.empty() && std::isdigit(static_cast<unsigned char>(digits[0])) && ec == std::errc() &&
               end == digits.data() + digits.size();
    };
    std::size_t slash = text.find('/');
    unsigned k = 0, n = 0;
    if (slash == std::string::npos || !number(text.substr(0, slash), k) || !number(text.substr(slash + 1), n) ||
        k < 1 || k > n || n > max_shards)
        throw InputError(fmt::format("--shard wants K/N with 1 <= K <= N <= {}, e.g. 2/4; got \"{}\"", max_shards,
                                     text));
    return {k, n};
}

void resolve_duplicates(std::vector<MutantResult> &mutants, const std::string &original_digest)
{
    std::map<std::string, std::string> first_with; // digest -> id
    for (auto &m : mutants) {
        if (m.code_digest.empty())
            continue;
        if (m.code_digest == original_digest) {
            m.status = MutantStatus::SameCode;
            m.detected_in.clear();
            m.detail = "assembles to the original machine code";
            continue;
        }
        auto [it, fresh] = first_with.emplace(m.code_digest, m.id);
        if (!fresh) {
            m.status = MutantStatus::Duplicate;
            m.duplicate_of = it->second;
            m.detected_in.clear();
            m.detail = "same machine code as " + it->second;
        }
    }
}

Ownership assign_owners(const std::vector<std::string> &run_order,
                        const std::map<std::string, std::vector<std::string>> &functions_by_section,
                        const std::vector<std::string> &driver_functions)
{
    Ownership result;
    for (const auto &f : driver_functions)
        result.owners[f] = driver_section;
    // Reserved names ("__x86.get_pc_thunk.bx") are helpers that the compiler
    // emits into whichever build needs them: support code, like the driver.
    for (const auto &[section, functions] : functions_by_section)
        for (const auto &f : functions)
            if (f.rfind("__", 0) == 0)
                result.owners[f] = driver_section;
    std::map<std::string, std::vector<std::string>> definers;
    for (const auto &section : run_order) {
        auto it = functions_by_section.find(section);
        if (it == functions_by_section.end())
            continue;
        for (const auto &f : it->second) {
            if (result.owners.count(f) && result.owners[f] == driver_section)
                continue;
            definers[f].push_back(section);
            result.owners.emplace(f, section); // the first in run order keeps it
        }
    }
    for (const auto &[f, sections] : definers) {
        if (sections.size() < 2)
            continue;
        std::string others;
        for (std::size_t i = 1; i < sections.size(); ++i)
            others += (i > 1 ? ", " : "") + sections[i];
        result.notes.push_back(fmt::format("{} is defined by the builds of {} and {}; it counts for {}, the first in "
                                           "run order",
                                           f, sections[0], others, sections[0]));
    }
    return result;
}

std::string owner_of(const std::map<std::string, std::string> &owners, const std::string &function)
{
    auto it = owners.find(function);
    if (it != owners.end())
        return it->second;
    std::size_t dot = function.find('.');
    if (dot != std::string::npos && dot > 0) {
        it = owners.find(function.substr(0, dot));
        if (it != owners.end())
            return it->second;
    }
    return unowned_section;
}

const std::vector<EquivalenceProof> &equivalence_proofs()
{
    static const std::vector<EquivalenceProof> proofs = {
        {"dead-value", "the value it changes is overwritten before any instruction reads it, or never read"},
        {"unread-bits", "it changes only bits that no later instruction reads"},
        {"same-value", "it yields the value that the original yields for every value the code can give it: the "
                       "store writes back what the slot holds, the byte is a 0 or 1 that the code sets"},
    };
    return proofs;
}

std::vector<EquivalentEntry> load_equivalents(const std::string &path)
{
    // A directory would read as an empty list, and the campaign would count
    // every listed mutant as a survivor.
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw InputError(fmt::format("cannot read the list of equivalent mutants {}: it is a directory", path));
    std::ifstream in(path);
    if (!in)
        throw InputError(fmt::format("cannot read the list of equivalent mutants {}", path));
    std::vector<EquivalentEntry> entries;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (number == 1)
            refuse_byte_order_mark(line, path);
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cols = split_fields(line, '\t');
        if (cols.size() != 6 || cols[5].empty())
            throw InputError(fmt::format("{}:{}: want 6 tab-separated columns (compiler, identity, original, "
                                         "mutated, proof, reason)",
                                         path, number));
        const auto &proofs = equivalence_proofs();
        if (std::none_of(proofs.begin(), proofs.end(), [&](const EquivalenceProof &p) { return cols[4] == p.name; })) {
            std::string names;
            for (const auto &p : proofs)
                names += fmt::format("{}{} ({})", names.empty() ? "" : ", ", p.name, p.meaning);
            throw InputError(fmt::format("{}:{}: {} is no proof that {} is equivalent; a row must say why from the "
                                         "code alone, with one of: {}. A mutant that only the values the program "
                                         "prints hide is no equivalent mutant but a survivor: a check of the "
                                         "program can kill it",
                                         path, number, cols[4].empty() ? "an empty proof" : "\"" + cols[4] + "\"",
                                         cols[1], names));
        }
        if (cols[3] == "(dropped)")
            cols[3].clear();
        entries.push_back({cols[0], cols[1], cols[2], cols[3], cols[4], cols[5]});
    }
    return entries;
}

// Instructions with every run of blanks as one space: the list is written
// with spaces where the listing has tabs.
static std::string normalized(const std::string &insn)
{
    std::string out;
    for (char ch : insn) {
        bool blank = ch == ' ' || ch == '\t';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : ch;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string without_warning_options(const std::string &command)
{
    std::string out;
    std::istringstream words(command);
    for (std::string word; words >> word;) {
        bool passes_on = word.rfind("-Wa,", 0) == 0 || word.rfind("-Wl,", 0) == 0 || word.rfind("-Wp,", 0) == 0;
        if (word == "-w" || (word.rfind("-W", 0) == 0 && !passes_on))
            continue;
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// The instruction with the number of every local label (.L123, and .LC45
// of a constant) taken out.
static std::string without_label_numbers(const std::string &insn)
{
    return std::regex_replace(insn, std::regex(R"(\.LC?\d+)"), ".L");
}

void apply_equivalents(Campaign &campaign, const std::vector<EquivalentEntry> &entries)
{
    std::map<std::string, MutantResult *> by_id;
    for (auto &m : campaign.mutants)
        by_id[m.id] = &m;
    // Warning options change no code, so a row written for "gcc -m32 -O0"
    // also holds for "gcc -m32 -O0 -Wno-error=implicit-int".
    const std::string compiler = without_warning_options(campaign.cc_line);
    for (const auto &e : entries) {
        if (e.cc != "*" && without_warning_options(e.cc) != compiler)
            continue;
        auto it = by_id.find(e.id);
        if (it == by_id.end())
            continue; // not in this sample or shard
        MutantResult &m = *it->second;
        if (normalized(m.original) != normalized(e.original) || normalized(m.mutated) != normalized(e.mutated)) {
            // A row does not apply to another label: code added earlier in
            // the listing renumbers them, and then the row is to be checked
            // and renumbered by hand.
            bool labels_only = without_label_numbers(normalized(m.original)) ==
                                   without_label_numbers(normalized(e.original)) &&
                               without_label_numbers(normalized(m.mutated)) ==
                                   without_label_numbers(normalized(e.mutated));
            campaign.warnings.push_back(fmt::format("equivalent-mutant entry {} is stale: the mutant now changes "
                                                    "\"{}\" to \"{}\"{}",
                                                    e.id, m.original, m.mutated,
                                                    labels_only ? " (only the label numbers differ)" : ""));
            continue;
        }
        // A row for what a rule already proves counts for nothing: it would
        // hide that the rule no longer proves it, once the code changes.
        if (m.status == MutantStatus::Ignored && m.ignored_by.rfind("rule ", 0) == 0) {
            campaign.warnings.push_back(fmt::format("equivalent-mutant entry {} is not needed: the {} proves it "
                                                    "equivalent; remove the row",
                                                    e.id, m.ignored_by));
            continue;
        }
        if (is_killed(m.status)) {
            campaign.warnings.push_back(
                fmt::format("mutant {} is listed as equivalent but was killed ({})", e.id, status_name(m.status)));
            continue;
        }
        if (m.status == MutantStatus::Survived) {
            m.status = MutantStatus::Ignored;
            m.ignored_by = "list " + e.proof;
            m.detail = e.reason;
        }
    }
}

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names in a line of assembly: runs of identifier characters (a '.'
// belongs to the name, as in "fib.part.0"; '@' ends it, as in "f@PLT").
std::vector<std::string> names_in(const std::string &text)
{
    std::vector<std::string> names;
    std::string cur;
    for (char ch : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.' || ch == '$') {
            cur += ch;
        } else if (!cur.empty()) {
            names.push_back(cur);
            cur.clear();
        }
    }
    return names;
}

// The functions that cannot run: not reachable from main through the
// functions' own references, nor named by any data (a table of function
// pointers makes its functions reachable). Their mutants are equivalent.
std::set<std::string> unreachable_functions(const AsmListing &listing)
{
    std::set<std::string> functions(listing.functions.begin(), listing.functions.end());
    std::map<std::string, std::set<std::string>> calls; // function -> functions its operands name
    std::set<std::size_t> instruction_lines;
    for (const auto &insn : listing.instructions) {
        instruction_lines.insert(insn.line);
        for (const auto &operand : insn.operands)
            for (const auto &name : names_in(operand))
                if (functions.count(name))
                    calls[insn.function].insert(name);
    }
    std::vector<std::string> todo{"main"};
    for (std::size_t i = 0; i < listing.lines.size(); ++i) {
        std::string line = without_comment(listing.lines[i]);
        std::size_t start = line.find_first_not_of(" \t");
        std::size_t end = line.find_last_not_of(" \t\r");
        if (instruction_lines.count(i) || start == std::string::npos || line[end] == ':')
            continue;
        std::string directive = line.substr(start, line.find_first_of(" \t", start) - start);
        if (directive == ".type" || directive == ".size" || directive == ".globl" || directive == ".hidden" ||
            directive == ".local" || directive == ".weak")
            continue; // they declare a function without using it
        for (const auto &name : names_in(line.substr(start + directive.size())))
            if (functions.count(name))
                todo.push_back(name);
    }
    std::set<std::string> reachable;
    while (!todo.empty()) {
        std::string f = todo.back();
        todo.pop_back();
        if (!reachable.insert(f).second)
            continue;
        for (const auto &g : calls[f])
            todo.push_back(g);
    }
    std::set<std::string> dead;
    for (const auto &f : functions)
        if (!reachable.count(f))
            dead.insert(f);
    return dead;
}

} // namespace

std::string with_stack_fill(const std::string &assembly, const std::vector<std::string> &sections)
{
    const std::set<std::string> entry(sections.begin(), sections.end());
    std::vector<std::string> lines = split_lines(assembly);
    std::string out;
    bool in_main = false, filled = false;
    for (const auto &line : lines) {
        std::string code = without_comment(line);
        std::size_t b = code.find_first_not_of(" \t");
        code = b == std::string::npos ? "" : code.substr(b, code.find_last_not_of(" \t\r") - b + 1);
        if (code == "main:")
            in_main = true;
        else if (in_main && code.rfind(".size", 0) == 0 && code.find("main,") != std::string::npos)
            in_main = false;
        std::size_t space = code.find_first_of(" \t");
        if (in_main && space != std::string::npos && code.rfind("call", 0) == 0 &&
            entry.count(code.substr(code.find_first_not_of(" \t", space)))) {
            out += "#APP\n\tcall\t.Lzarncheck_fill_stack\n#NO_APP\n";
            filled = true;
        }
        out += line + "\n";
        // The stack protector's canary, random in every process, is a word
        // that the C library's frames leave on the stack during a section,
        // where the fill before it does not reach: a mutant that reads such
        // a slot would be killed in one run and survive the next. main
        // starts by making it a fixed word (glibc and musl keep it at
        // %gs:20 on i386); no frame that checks the old one returns.
        if (code == "main:")
            out += fmt::format("#APP\n\tmovl\t${:#x}, %gs:20\n#NO_APP\n", stack_canary_word);
    }
    if (!filled)
        return assembly;
    // Below the caller's stack pointer, under its own three saved registers;
    // the flags stay as they were (lea, mov and rep stos leave them alone,
    // cld only clears the direction, which the calling convention wants
    // clear anyway).
    out += fmt::format("#APP\n\t.text\n\t.p2align 4\n.Lzarncheck_fill_stack:\n"
                       "\tpushl\t%eax\n\tpushl\t%ecx\n\tpushl\t%edi\n"
                       "\tleal\t-{0}(%esp), %edi\n\tmovl\t${1}, %ecx\n\tmovl\t${2:#x}, %eax\n"
                       "\tcld\n\trep stosl\n"
                       "\tpopl\t%edi\n\tpopl\t%ecx\n\tpopl\t%eax\n\tret\n#NO_APP\n",
                       stack_fill_bytes, stack_fill_bytes / 4, stack_fill_pattern);
    return out;
}

namespace {

// Writes the listing with line number `line` (0-based) replaced by the
// instruction, or left out when it is empty.
void write_mutant(const fs::path &p, const std::string &listing, const std::vector<std::size_t> &line_starts,
                  std::size_t line, const std::string &instruction)
{
    std::ofstream out(p, std::ios::binary);
    out.write(listing.data(), static_cast<std::streamsize>(line_starts[line]));
    if (!instruction.empty())
        out << '\t' << instruction << '\n';
    std::size_t next = line + 1 < line_starts.size() ? line_starts[line + 1] : listing.size();
    out.write(listing.data() + next, static_cast<std::streamsize>(listing.size() - next));
    if (!out)
        throw std::runtime_error(fmt::format("cannot write {}: {}", p.string(), std::strerror(errno)));
}

// Runs fn(i, worker) for i in [0, n) on up to jobs threads. The first
// exception that fn throws in any thread stops the handing out of work and is
// thrown again here, once every thread has ended.
void parallel_for(std::size_t n, unsigned jobs, const std::function<void(std::size_t, unsigned)> &fn)
{
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto work = [&](unsigned worker) {
        try {
            for (std::size_t i; (i = next++) < n;)
                fn(i, worker);
        } catch (...) {
            next = n;
            std::lock_guard<std::mutex> lock(failure_mutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    unsigned count = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(std::max<std::size_t>(n, 1))));
    for (unsigned w = 1; w < count && start_thread(threads, [&work, w] { work(w); }); ++w) {
    }
    work(0);
    for (auto &t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

std::string tail_line(const std::string &text)
{
    std::istringstream in(text);
    std::string line, first;
    while (std::getline(in, line))
        if (line.find("Error") != std::string::npos || line.find("error") != std::string::npos)
            return line;
    return text.substr(0, text.find('\n'));
}

struct Tool {
    std::vector<std::string> cc;

    ProcessSpec spec(std::vector<std::string> extra, const fs::path &cwd) const
    {
        ProcessSpec spec;
        spec.argv = cc;
        spec.argv.insert(spec.argv.end(), extra.begin(), extra.end());
        spec.cwd = cwd.string();
        spec.timeout = std::chrono::seconds(120);
        spec.output_cap = 1 << 20;
        return spec;
    }
    ProcessResult run(std::vector<std::string> extra, const fs::path &cwd) const
    {
        return run_process(spec(std::move(extra), cwd));
    }
    static bool ok(const ProcessResult &r) { return r.outcome == Outcome::Exited && r.exit_code == 0; }
};

// The program run over a pipe, with the mutants' timeout and output cap.
ProcessSpec program_spec(const fs::path &exe, std::chrono::milliseconds timeout, std::size_t cap)
{
    ProcessSpec spec;
    spec.argv = {exe.string()};
    spec.cwd = exe.parent_path().string();
    spec.timeout = timeout;
    spec.output_cap = cap;
    spec.use_pty = false;
    spec.without_our_environment = true; // the same initial stack whoever starts the campaign
    spec.timeout_in_cpu_time = true;     // the same verdict however busy the machine is
    return spec;
}

} // namespace

RunVerdict classify_run(const ProcessResult &r, const Expected &expected, const std::string &expected_text)
{
    if (r.outcome == Outcome::SpawnFailed)
        return {MutantStatus::CompileError, "", "could not start: " + r.spawn_error};
    bool exited_ok = r.outcome == Outcome::Exited && r.exit_code == 0;
    if (exited_ok && !r.out_truncated && r.out == expected_text)
        return {MutantStatus::Survived, "", ""};
    bool complete = exited_ok && !r.out_truncated;
    std::vector<std::string> lines = split_lines(r.out);
    // Over a pipe the C library flushes in blocks: a run that stopped early
    // lost its last block, and its last line may be cut. Only lines that
    // came whole and differ name the section that showed the fault.
    if (!complete && !r.out.empty() && r.out.back() != '\n')
        lines.pop_back();
    Comparison cmp = compare_transcripts(expected, lines, complete);
    std::string section = !cmp.diffs.empty() ? cmp.diffs.front().section : "";
    // Output beyond the cap decides before how the run ended: the runner
    // kills such a child at once, and whether it had exited, crashed or run
    // out of time before that kill landed depends on the load, not on the
    // mutant. Two campaigns must give the same status.
    if (r.out_truncated)
        return {MutantStatus::KilledOutput, section, "output beyond the cap"};
    switch (r.outcome) {
    case Outcome::TimedOut:
        return {MutantStatus::Timeout, section, "timed out"};
    case Outcome::Signaled:
        return {MutantStatus::KilledCrash, section, fmt::format("signal {}", r.signal)};
    default:
        break;
    }
    if (r.exit_code != 0)
        return {MutantStatus::KilledCrash, section, fmt::format("exit status {}", r.exit_code)};
    if (cmp.match) // same lines, different bytes (a carriage return, a missing last newline)
        return {MutantStatus::KilledOutput, section, "transcript differs in its bytes"};
    return {MutantStatus::KilledOutput, section, ""};
}


namespace {

// The bytes a program prints for a transcript: each line with its newline.
std::string transcript_text(const Expected &expected)
{
    std::string text;
    for (const auto &l : expected.lines)
        text += l + "\n";
    return text;
}

// What a campaign reads before it builds anything.
struct Inputs {
    Expected all_sections, expected; // the whole transcript, and the part of the built sections
    std::vector<std::string> built;  // in run order
    std::string expected_text;
    std::vector<EquivalentEntry> equivalents;
};

Inputs load_inputs(const MutateOptions &options)
{
    if (options.cc.empty())
        throw InputError("--cc is empty");
    const auto &all = mutation_operators();
    for (const auto &op : options.operators) {
        if (std::none_of(all.begin(), all.end(), [&](const MutationOperator &o) { return op == o.name; })) {
            std::string names;
            for (const auto &o : all)
                names += std::string(names.empty() ? "" : ", ") + o.name;
            throw InputError(fmt::format("unknown operator \"{}\"; operators: {}", op, names));
        }
    }
    Inputs in;
    in.all_sections = load_expected(options.expected_path, options.index_path);
    check_index_against_program(in.all_sections, options.index_path, options.lib_dir + "/zarntest.c");
    in.built = select_sections(in.all_sections, options.only, {});
    in.expected = options.only.empty() ? in.all_sections : restrict_to(in.all_sections, in.built);
    in.expected_text = transcript_text(in.expected);
    if (!options.equivalents_path.empty())
        in.equivalents = load_equivalents(options.equivalents_path);
    if (!fs::is_regular_file(fs::path(options.lib_dir) / "zarntest.c"))
        throw InputError(fmt::format("no zarntest.c in {}", options.lib_dir));
    return in;
}

// The state of one campaign while it runs.
struct Run {
    const MutateOptions &options;
    Inputs &in;
    Campaign &c;
    fs::path src; // the private copy of lib/
    Tool cc;
    AsmListing listing;
    std::string located;       // the listing with line information
    std::vector<bool> reached; // per instruction of the listing
    std::size_t output_cap = 0;
    std::vector<std::size_t> line_starts; // of the listing's lines, for writing mutants
};

// The listing to mutate, the same with line information (for source
// locations), and the partial builds that tell which section owns which
// function, all compiled at once.
void build_listings(Run &run)
{
    Campaign &c = run.c;
    std::vector<std::string> only_flags;
    for (const auto &s : run.options.only)
        only_flags.push_back("-DZT_ONLY_" + s);
    std::vector<std::string> ownership_jobs = run.in.built;
    ownership_jobs.push_back(driver_section);
    const std::size_t reference = ownership_jobs.size(), located = reference + 1;
    std::vector<std::string> text(ownership_jobs.size());
    std::vector<std::string> failures(located + 1);
    parallel_for(located + 1, c.jobs, [&](std::size_t i, unsigned) {
        std::vector<std::string> flags;
        std::string out;
        if (i >= reference) {
            flags = only_flags;
            if (i == located)
                flags.push_back("-g");
            out = i == located ? "located.s" : "zarntest.s";
        } else if (ownership_jobs[i] == driver_section) {
            for (const auto &s : run.in.all_sections.names())
                flags.push_back("-DZT_SKIP_" + s);
            out = "driver.s";
        } else {
            flags = {"-DZT_ONLY_" + ownership_jobs[i]};
            out = "own-" + ownership_jobs[i] + ".s";
        }
        flags.insert(flags.end(), {"-S", "zarntest.c", "-o", out});
        ProcessResult r = run.cc.run(flags, run.src);
        if (!Tool::ok(r))
            failures[i] = fmt::format("{} {} failed: {}", c.cc_line, join_command(flags),
                                      r.outcome == Outcome::SpawnFailed ? r.spawn_error : tail_line(r.err));
        else if (i < reference)
            text[i] = read_file(run.src / out);
    });
    if (!failures[reference].empty())
        throw ReferenceError(failures[reference]);
    for (std::size_t i = 0; i < reference; ++i)
        if (!failures[i].empty())
            throw ReferenceError(failures[i]);
    if (!failures[located].empty())
        c.warnings.push_back("no source locations: " + failures[located]);
    else
        run.located = read_file(run.src / "located.s");

    std::map<std::string, std::vector<std::string>> functions_by_section;
    for (std::size_t i = 0; i + 1 < ownership_jobs.size(); ++i)
        functions_by_section[ownership_jobs[i]] = defined_functions(text[i]);
    Ownership ownership = assign_owners(run.in.built, functions_by_section, defined_functions(text.back()));
    c.owners = ownership.owners;
    c.ownership_notes = ownership.notes;
    c.sections = run.in.built;
    c.sections.push_back(driver_section);
    std::string compiled = read_file(run.src / "zarntest.s");
    c.assembly = with_stack_fill(compiled, run.in.built);
    c.assembly_digest = code_digest(c.assembly);
    c.source = read_file(run.src / "zarntest.c");
    run.listing = parse_listing(c.assembly);
    // The fill is inline assembly, where what the code after an instruction
    // reads cannot be followed; it keeps the flags and %esp as they were,
    // and writes only below main's %esp, reading nothing of any frame, so
    // those facts are the compiler's listing's, instruction by instruction.
    AsmListing unfilled = parse_listing(compiled);
    for (std::size_t k = 0; k < run.listing.instructions.size() && k < unfilled.instructions.size(); ++k) {
        AsmInstruction &insn = run.listing.instructions[k];
        const AsmInstruction &same = unfilled.instructions[k];
        insn.flags_read_for_equality_only = same.flags_read_for_equality_only;
        insn.flags_unread = same.flags_unread;
        insn.stack_pointer_unread = same.stack_pointer_unread;
        insn.store_slot_unread = same.store_slot_unread;
        insn.slot_above_unread = same.slot_above_unread;
        insn.slot_below_unread = same.slot_below_unread;
    }
    // Functions are the labels that a ".type NAME, @function" declares, as
    // gcc and clang write them; a listing without any has nothing to mutate,
    // which is no campaign with a score.
    if (run.listing.functions.empty())
        throw ReferenceError(fmt::format("the listing that {} -S makes declares no function (no \".type NAME, "
                                         "@function\" line), so there is nothing to mutate",
                                         join_command(run.options.cc)));
}

// Assembles, links and runs a listing written as `name`.s in the work
// directory; the run's result, or a ReferenceError saying which step failed.
ProcessResult build_and_run(Run &run, const std::string &name, const std::string &what, double *assemble,
                            double *link)
{
    auto t0 = Clock::now();
    ProcessResult as = run.cc.run({"-c", name + ".s", "-o", name + ".o"}, run.src);
    if (assemble)
        *assemble = seconds_since(t0);
    if (!Tool::ok(as))
        throw ReferenceError(fmt::format("{} does not assemble: {}", what, tail_line(as.err)));
    t0 = Clock::now();
    ProcessResult ld = run.cc.run({name + ".o", "-o", name}, run.src);
    if (link)
        *link = seconds_since(t0);
    if (!Tool::ok(ld))
        throw ReferenceError(fmt::format("{} does not link: {}", what, tail_line(ld.err)));
    return run_process(program_spec(run.src / name, std::chrono::seconds(60), run.output_cap));
}

// The expected transcript as a compiler with listed deviations prints it:
// each deviation listed for it (by the identity it proves) in place of the
// line it replaces. Says in `applied` what changed; nullopt when nothing did.
std::optional<Expected> with_listed_deviations(const Expected &expected, const std::vector<Deviation> &deviations,
                                               const std::string &compiler_id, std::vector<std::string> &applied)
{
    Expected out = expected;
    for (const auto &d : deviations) {
        const Section *section = out.find(d.section);
        if (!section || !deviation_applies(d, compiler_id))
            continue;
        for (std::size_t i = section->first; i < section->first + section->count; ++i)
            if (out.lines[i] == d.expected) {
                out.lines[i] = d.actual;
                applied.push_back(fmt::format("{} \"{}\" for \"{}\"", d.section, d.actual, d.expected));
                break;
            }
    }
    if (applied.empty())
        return std::nullopt;
    return out;
}

// A reference whose output differs from the expected transcript by exactly
// the deviations listed for it (clang's __alignof__ of a function) can serve:
// the mutants are then held against that output. True when it does, and
// the expected transcript of the run is that output from then on.
bool accept_listed_deviations(Run &run, const ProcessResult &reference)
{
    fs::path listed = fs::path(run.options.expected_path).parent_path() / "deviations.json";
    if (!fs::is_regular_file(listed))
        return false;
    CompilerIdentity who = identify_compiler(run.options.cc);
    if (who.id.empty())
        return false;
    std::vector<std::string> applied;
    auto deviated = with_listed_deviations(run.in.expected, load_deviations(listed.string()), who.id, applied);
    if (!deviated)
        return false;
    std::string text = transcript_text(*deviated);
    if (classify_run(reference, *deviated, text).status != MutantStatus::Survived)
        return false;
    run.in.expected = *deviated;
    run.in.expected_text = text;
    run.c.warnings.push_back(fmt::format("the mutants are held against the expected transcript with the deviations "
                                         "listed for {}, which the unmutated program prints: {}",
                                         who.id, fmt::join(applied, "; ")));
    return true;
}

// The unmutated program must print the expected transcript, or that
// transcript with the deviations listed for the compiler; its cost sets
// the timeout and the yardstick of a mutant's cost.
void check_reference(Run &run)
{
    Campaign &c = run.c;
    run.output_cap = 4 * run.in.expected_text.size() + 65536;
    double slowest = 0;
    for (int i = 0; i < 3; ++i) {
        ProcessResult r = i == 0 ? build_and_run(run, "zarntest", "the unmutated listing", &c.base_assemble, &c.base_link)
                                 : run_process(program_spec(run.src / "zarntest", std::chrono::seconds(60), run.output_cap));
        double elapsed = std::chrono::duration<double>(r.elapsed).count();
        slowest = std::max(slowest, elapsed);
        c.base_run = i == 0 ? elapsed : std::min(c.base_run, elapsed);
        RunVerdict v = classify_run(r, run.in.expected, run.in.expected_text);
        if (v.status == MutantStatus::Survived)
            continue;
        if (i == 0 && v.status == MutantStatus::KilledOutput && accept_listed_deviations(run, r))
            continue;
        std::string how = v.status == MutantStatus::KilledOutput
                              ? (v.detected_in.empty() ? "its output differs" : "its output differs in " + v.detected_in)
                          : v.status == MutantStatus::Timeout ? "it does not finish in time"
                                                              : "it crashes or exits with a status other than 0";
        throw ReferenceError(fmt::format("the unmutated program does not print the expected transcript: {}; mutate "
                                         "needs a reference compiler that prints it exactly, or with no other "
                                         "difference than the deviations listed for it",
                                         how));
    }
    // A looping mutant costs a small multiple of an honest run.
    c.timeout_ms = std::max<long>(250, static_cast<long>(slowest * 5000));
    c.code_digest = code_digest(read_code_bytes((run.src / "zarntest.o").string()));
}

// Which instructions the unmutated program runs, from a build with a marker
// before each of them. When that build fails or prints something else,
// every instruction counts as run and the report says why.
void measure_coverage(Run &run)
{
    Campaign &c = run.c;
    run.reached.assign(run.listing.instructions.size(), true);
    {
        std::ofstream out(run.src / "reached.s", std::ios::binary);
        out << coverage_listing(run.listing);
    }
    try {
        ProcessResult r = build_and_run(run, "reached", "the coverage build", nullptr, nullptr);
        RunVerdict v = classify_run(r, run.in.expected, run.in.expected_text);
        auto reached = reached_instructions(r.err, run.listing.instructions.size());
        if (v.status != MutantStatus::Survived)
            c.warnings.push_back(fmt::format("coverage not measured: the coverage build does not print the expected "
                                             "transcript ({})", status_name(v.status)));
        else if (!reached)
            c.warnings.push_back("coverage not measured: the coverage build wrote no dump of what ran");
        else {
            run.reached = *reached;
            c.coverage_measured = true;
        }
    } catch (const ReferenceError &e) {
        c.warnings.push_back(std::string("coverage not measured: ") + e.what());
    }
}

// The candidates in the sample (--limit, --seed) and, when --mutant names
// some, only those; an identity that the listing lacks is bad input.
std::vector<std::size_t> chosen_indices(const std::vector<std::string> &ids, const MutateOptions &options)
{
    std::vector<std::size_t> chosen = sample_indices(ids, options.seed, options.limit.value_or(ids.size()));
    if (options.mutant_ids.empty())
        return chosen;
    std::set<std::string> wanted(options.mutant_ids.begin(), options.mutant_ids.end());
    std::set<std::string> known(ids.begin(), ids.end());
    for (const auto &id : wanted)
        if (!known.count(id))
            throw InputError(fmt::format("no mutant {} in this listing", id));
    std::vector<std::size_t> picked;
    for (std::size_t i : chosen)
        if (wanted.count(ids[i]))
            picked.push_back(i);
    return picked;
}

// Every mutant of every instruction, then the sample, the shard and the
// chosen identities; those that never run are marked NoCoverage.
void choose_mutants(Run &run)
{
    Campaign &c = run.c;
    const MutateOptions &options = run.options;
    struct Candidate {
        std::size_t insn; // position in the listing's instructions
        Mutation m;
        std::string id;
    };
    std::vector<Candidate> candidates;
    const auto &instructions = run.listing.instructions;
    for (std::size_t k = 0; k < instructions.size(); ++k)
        for (auto &m : mutations_of(instructions[k], options.operators))
            candidates.push_back({k, m, mutant_id(instructions[k], m)});
    c.candidates = candidates.size();
    std::vector<std::string> ids;
    for (const auto &cand : candidates)
        ids.push_back(cand.id);
    std::vector<std::size_t> chosen = chosen_indices(ids, options);

    std::vector<SourceLocation> locations =
        run.located.empty() ? std::vector<SourceLocation>(instructions.size())
                            : source_locations(run.listing, run.located, "zarntest.c", c.source);
    std::set<std::string> dead = unreachable_functions(run.listing);
    // An instruction counts for the section whose block of zarntest.c holds
    // its source line: code that a compiler inlines into main or into
    // another section's function (clang -O2 inlines whole sections into
    // main) is still that section's.
    SectionLines blocks((run.src / "zarntest.c").string(), run.in.all_sections.names());
    const std::set<std::string> built(run.in.built.begin(), run.in.built.end());
    for (std::size_t i : chosen) {
        if (!in_shard(ids[i], options.shard_index, options.shard_count))
            continue;
        const Candidate &cand = candidates[i];
        const AsmInstruction &insn = instructions[cand.insn];
        MutantResult m;
        m.id = cand.id;
        m.ordinal = i;
        m.function = insn.function;
        m.section = owner_of(c.owners, m.function);
        m.line = insn.line + 1;
        m.index = insn.index;
        m.source = locations[cand.insn];
        if (auto from = m.source.known() ? blocks.section_at(m.source.line) : std::nullopt; from && built.count(*from))
            m.section = *from;
        m.op = cand.m.op;
        m.variant = cand.m.variant;
        m.original = insn.text;
        m.mutated = cand.m.replacement;
        m.status = MutantStatus::Survived; // until a run says otherwise
        if (!cand.m.rule.empty()) {
            m.status = MutantStatus::Ignored;
            m.ignored_by = "rule " + cand.m.rule;
            m.detail = cand.m.rule_reason;
        } else if (dead.count(m.function)) {
            m.status = MutantStatus::NoCoverage;
            m.detail = m.function + " cannot be reached from main or from any data";
        } else if (!run.reached[cand.insn]) {
            m.status = MutantStatus::NoCoverage;
            m.detail = "the unmutated program never runs this instruction";
        }
        c.mutants.push_back(m);
    }
    run.located = {}; // megabytes that every fork of a child would otherwise map
}

// A mutant that does not assemble or link is a compile error only when the
// unmutated listing still builds in the same place with the same helper: a
// full disk, a quota or a tool that has gone would otherwise make every
// later mutant a compile error, and the campaign would report the score of
// what is left as if it had run.
void require_unmutated_builds(const Run &run, const fs::path &dir, SpawnHelper &helper, const std::string &failure)
{
    if (processes_interrupted())
        return; // the failure is the interruption's; the campaign ends unreported
    {
        std::ofstream out(dir / "u.s", std::ios::binary);
        out << run.c.assembly;
        if (!out)
            throw std::runtime_error(fmt::format("cannot write {}: {}", (dir / "u.s").string(), std::strerror(errno)));
    }
    ProcessResult r = helper.run(run.cc.spec({"-c", "u.s", "-o", "u.o"}, dir));
    if (Tool::ok(r))
        r = helper.run(run.cc.spec({"u.o", "-o", "u"}, dir));
    if (!Tool::ok(r) && !processes_interrupted())
        throw std::runtime_error(fmt::format("a mutant failed with \"{}\", and the unmutated listing no longer builds "
                                             "in {} either: {}",
                                             failure, dir.string(),
                                             r.outcome == Outcome::SpawnFailed ? r.spawn_error : tail_line(r.err)));
}

// One worker's part: the mutants of one instruction. Each is assembled (so
// that one with the original's or an earlier mutant's machine code is
// counted apart), then linked and run unless its instruction never runs.
void run_group(Run &run, std::size_t first, std::size_t last, const fs::path &dir, SpawnHelper &helper)
{
    const auto timeout = std::chrono::milliseconds(run.c.timeout_ms);
    std::map<std::string, std::string> seen; // digest -> id, within the group
    for (std::size_t k = first; k < last; ++k) {
        MutantResult &m = run.c.mutants[k];
        if (processes_interrupted())
            return; // Ctrl-C: no child starts any more, the campaign ends unreported
        write_mutant(dir / "m.s", run.c.assembly, run.line_starts, m.line - 1, m.mutated);
        ProcessResult a = helper.run(run.cc.spec({"-c", "m.s", "-o", "m.o"}, dir));
        if (!Tool::ok(a)) {
            m.status = MutantStatus::CompileError;
            m.detail = "does not assemble: " + tail_line(a.err);
            require_unmutated_builds(run, dir, helper, m.detail);
            continue;
        }
        try {
            m.code_digest = code_digest(read_code_bytes((dir / "m.o").string()));
        } catch (const std::exception &e) {
            m.status = MutantStatus::CompileError;
            m.detail = e.what();
            continue;
        }
        if (m.code_digest == run.c.code_digest || seen.count(m.code_digest))
            continue; // resolve_duplicates names it
        seen[m.code_digest] = m.id;
        if (m.status == MutantStatus::NoCoverage || m.status == MutantStatus::Ignored)
            continue; // never run, or proven equivalent by a rule
        ProcessResult l = helper.run(run.cc.spec({"m.o", "-o", "m"}, dir));
        if (!Tool::ok(l)) {
            m.status = MutantStatus::CompileError;
            m.detail = "does not link: " + tail_line(l.err);
            require_unmutated_builds(run, dir, helper, m.detail);
            continue;
        }
        RunVerdict v = classify_run(helper.run(program_spec(dir / "m", timeout, run.output_cap)), run.in.expected,
                                    run.in.expected_text);
        m.status = v.status;
        m.detected_in = v.detected_in;
        m.detail = v.detail;
    }
}

// Passes Ctrl-C, which reaches the checker only, on to the spawn helpers
// for as long as it lives.
class InterruptWatch {
public:
    explicit InterruptWatch(std::vector<std::unique_ptr<SpawnHelper>> &helpers)
        : thread_([this, &helpers] {
              while (!finished_) {
                  if (processes_interrupted()) {
                      for (auto &h : helpers)
                          h->interrupt();
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          })
    {
    }
    ~InterruptWatch()
    {
        finished_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// All mutants, on c.jobs workers. The mutants of one instruction go to one
// worker, which can then drop duplicates among them before linking;
// duplicates across instructions (rare) are resolved afterwards.
void run_mutants(Run &run)
{
    Campaign &c = run.c;
    std::vector<std::pair<std::size_t, std::size_t>> groups; // [first, last) in c.mutants
    for (std::size_t i = 0; i < c.mutants.size();) {
        std::size_t j = i;
        while (j < c.mutants.size() && c.mutants[j].line == c.mutants[i].line)
            ++j;
        groups.push_back({i, j});
        i = j;
    }
    // Worker directories have names of one width: a mutant's path is its
    // argv[0], whose length moves its initial stack (see run_process).
    auto worker_dir = [&](unsigned w) { return run.src / fmt::format("w{:04}", w); };
    for (unsigned w = 0; w < c.jobs; ++w)
        fs::create_directories(worker_dir(w));
    // Where each line of the listing starts, so that a mutant is written as
    // the original's bytes around one new line, without building a copy.
    run.line_starts = {0};
    for (std::size_t i = 0; i < c.assembly.size(); ++i)
        if (c.assembly[i] == '\n')
            run.line_starts.push_back(i + 1);
    std::atomic<std::size_t> done{0};
    std::mutex progress_mutex;
    std::vector<double> busy(c.jobs, 0);
    auto campaign_start = Clock::now();
    // One helper per worker starts that worker's children (see
    // mutate/spawn.hpp); all are forked before any worker thread runs.
    std::vector<std::unique_ptr<SpawnHelper>> helpers;
    for (unsigned w = 0; w < c.jobs; ++w)
        helpers.push_back(std::make_unique<SpawnHelper>());
    InterruptWatch watch(helpers);
    parallel_for(groups.size(), c.jobs, [&](std::size_t g, unsigned worker) {
        auto start = Clock::now();
        run_group(run, groups[g].first, groups[g].second, worker_dir(worker), *helpers[worker]);
        busy[worker] += seconds_since(start);
        std::size_t now = done += groups[g].second - groups[g].first;
        if (run.options.progress) {
            std::lock_guard<std::mutex> lock(progress_mutex);
            std::fprintf(stderr, "\rmutate: %zu/%zu mutants", now, c.mutants.size());
            if (now == c.mutants.size())
                std::fputc('\n', stderr);
        }
    });
    if (processes_interrupted())
        throw std::runtime_error("interrupted: the campaign was stopped");
    c.wall_seconds = seconds_since(campaign_start);
    for (double b : busy)
        c.busy_seconds += b;
}

// Duplicates, then the survivors that the list proves equivalent.
void settle(Run &run)
{
    Campaign &c = run.c;
    resolve_duplicates(c.mutants, c.code_digest);
    apply_equivalents(c, run.in.equivalents);
}

} // namespace

Campaign run_campaign(const MutateOptions &options)
{
    Campaign c;
    c.cc_line = join_command(options.cc);
    c.name = options.name;
    c.only = options.only;
    c.operators = options.operators;
    c.seed = options.seed;
    c.limit = options.limit;
    c.shard_count = options.shard_count;
    c.shards = {options.shard_index};
    c.jobs = std::max(1u, options.jobs);
    Inputs in = load_inputs(options);
    // A copy of lib/, so that the program builds from inside it as zarntest.c
    // and nothing is written next to the sources; the workers' directories
    // go beside the copy.
    WorkDir work(options.lib_dir);
    Run run{options, in, c, work.path(), Tool{options.cc}, {}, {}, {}, 0, {}};
    build_listings(run);
    check_reference(run);
    measure_coverage(run);
    choose_mutants(run);
    run_mutants(run);
    settle(run);
    return c;
}

} // namespace zarn
