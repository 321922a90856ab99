#include "zarncheck/mutate/coverage.hpp"

#include <fmt/format.h>

#include <map>
#include <regex>
#include <sstream>

namespace zarn {

namespace {

const char *reached_array = "__zarncheck_reached";

std::string trimmed(const std::string &s)
{
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool is_lone_prefix(const std::string &line)
{
    std::string t = trimmed(line);
    for (const char *p : {"rep", "repe", "repz", "repne", "repnz", "lock", "data16", "addr16"})
        if (t == p)
            return true;
    return false;
}

// Nothing may come between a prefix on a line of its own and its
// instruction, nor between the call of a PIC thunk and the addition of
// _GLOBAL_OFFSET_TABLE_ (its offset counts from the thunk's return
// address): such an instruction is marked together with the one before.
bool marked_with_previous(const AsmListing &listing, std::size_t k)
{
    const AsmInstruction &insn = listing.instructions[k];
    if (insn.index == 0)
        return false;
    return is_lone_prefix(listing.lines[insn.line - 1]) ||
           insn.text.find("_GLOBAL_OFFSET_TABLE_") != std::string::npos;
}

} // namespace

std::string coverage_listing(const AsmListing &listing)
{
    std::map<std::size_t, std::string> markers_at; // listing line -> the markers to put before it
    for (std::size_t k = 0; k < listing.instructions.size(); ++k) {
        std::size_t at = k;
        while (marked_with_previous(listing, at))
            --at;
        markers_at[listing.instructions[at].line] += fmt::format("\tmovb\t$1, {}+{}\n", reached_array, k);
    }
    std::string out;
    for (std::size_t i = 0; i < listing.lines.size(); ++i) {
        auto it = markers_at.find(i);
        if (it != markers_at.end())
            out += it->second;
        out += listing.lines[i];
        out += '\n';
    }
    const std::size_t n = listing.instructions.size();
    const std::string header = coverage_dump_header;
    // write(2, header) and write(2, reached) by system calls, so that the
    // dump needs nothing of the C library and runs whatever state it is in.
    out += fmt::format(R"(	.section	.rodata
{0}_header:
	.ascii	"\nzarncheck-reached\n"
	.text
	.type	{0}_dump, @function
{0}_dump:
	pushl	%ebx
	movl	$4, %eax
	movl	$2, %ebx
	movl	${0}_header, %ecx
	movl	${1}, %edx
	int	$0x80
	movl	$4, %eax
	movl	$2, %ebx
	movl	${0}, %ecx
	movl	${2}, %edx
	int	$0x80
	popl	%ebx
	ret
	.section	.fini_array,"aw"
	.align	4
	.long	{0}_dump
	.local	{0}
	.comm	{0},{3},1
)",
                       reached_array, header.size(), n, std::max<std::size_t>(n, 1));
    return out;
}

std::optional<std::vector<bool>> reached_instructions(const std::string &err, std::size_t count)
{
    std::size_t at = err.rfind(coverage_dump_header);
    if (at == std::string::npos)
        return std::nullopt;
    std::size_t start = at + std::string(coverage_dump_header).size();
    if (err.size() - start != count)
        return std::nullopt;
    std::vector<bool> reached(count);
    for (std::size_t k = 0; k < count; ++k)
        reached[k] = err[start + k] != 0;
    return reached;
}

namespace {

// (presumed file, presumed line) -> the line of `file` that carries it, as
// #line directives make them; 0 where two lines of the file claim the same.
std::map<std::pair<std::string, std::size_t>, std::size_t> presumed_lines(const std::string &file,
                                                                        const std::string &source)
{
    static const std::regex line_directive(R"re(^\s*#\s*line\s+(\d+)(?:\s+"([^"]*)")?)re");
    std::map<std::pair<std::string, std::size_t>, std::size_t> physical;
    std::string name = file;
    std::size_t presumed = 1;
    std::istringstream in(source);
    std::string text;
    for (std::size_t line = 1; std::getline(in, text); ++line, ++presumed) {
        std::smatch m;
        if (std::regex_search(text, m, line_directive)) {
            presumed = std::stoul(m[1].str()) - 1; // the next line has the number given
            if (m[2].matched)
                name = m[2].str();
            continue;
        }
        auto [it, fresh] = physical.emplace(std::make_pair(name, presumed), line);
        if (!fresh)
            it->second = 0;
    }
    return physical;
}

} // namespace

std::vector<SourceLocation> source_locations(const AsmListing &plain, const std::string &located_text,
                                             const std::string &file, const std::string &source)
{
    auto physical = presumed_lines(file, source);
    AsmListing located = parse_listing(located_text);
    // The location in force at each line of the located listing: the last
    // ".loc N line column" of a file named `file`, within the function.
    std::map<std::string, std::string> file_names; // .file number -> name
    std::vector<SourceLocation> at_line(located.lines.size());
    SourceLocation current;
    for (std::size_t i = 0; i < located.lines.size(); ++i) {
        std::istringstream in(trimmed(located.lines[i]));
        std::string directive, number;
        in >> directive >> number;
        if (directive == ".file" && !number.empty() && number[0] != '"') {
            std::string rest;
            std::getline(in, rest);
            std::size_t close = rest.rfind('"'), open = close == std::string::npos ? close : rest.rfind('"', close - 1);
            if (open != std::string::npos)
                file_names[number] = rest.substr(open + 1, close - open - 1);
        } else if (directive == ".loc") {
            std::size_t line = 0, column = 0;
            in >> line >> column;
            current = {};
            auto name = file_names.find(number);
            if (name != file_names.end()) {
                auto at = physical.find({name->second, line});
                if (at != physical.end() && at->second > 0)
                    current = {at->second, column};
            }
        }
        at_line[i] = current;
    }

    auto by_function = [](const AsmListing &l) {
        std::map<std::string, std::vector<const AsmInstruction *>> m;
        for (const auto &insn : l.instructions)
            m[insn.function].push_back(&insn);
        return m;
    };
    auto twins = by_function(located);
    std::vector<SourceLocation> out(plain.instructions.size());
    std::map<std::string, bool> lines_up;
    for (const auto &[function, insns] : by_function(plain)) {
        auto t = twins.find(function);
        bool same = t != twins.end() && t->second.size() == insns.size();
        for (std::size_t k = 0; same && k < insns.size(); ++k)
            same = insns[k]->mnemonic == t->second[k]->mnemonic;
        lines_up[function] = same;
    }
    for (std::size_t k = 0; k < plain.instructions.size(); ++k) {
        const AsmInstruction &insn = plain.instructions[k];
        if (lines_up[insn.function])
            out[k] = at_line[twins[insn.function][insn.index]->line];
    }
    return out;
}

} // namespace zarn
