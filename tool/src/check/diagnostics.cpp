#include "zarncheck/check/diagnostics.hpp"

#include "zarncheck/check/transcript.hpp" // InputError

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>

namespace zarn {

namespace {

const std::string kSourceName = "zarntest.c";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading decimal digits of text from pos (at most 9, so no overflow).
std::optional<std::size_t> number_at(const std::string &text, std::size_t pos)
{
    std::size_t end = pos;
    while (end < text.size() && is_digit(text[end]) && end - pos < 9)
        ++end;
    if (end == pos || (end < text.size() && is_digit(text[end])))
        return std::nullopt;
    return std::stoul(text.substr(pos, end - pos));
}

std::string trim_left(const std::string &s)
{
    std::size_t start = s.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : s.substr(start);
}

// The word after a '#' that starts a directive, and the rest of the line.
bool directive(const std::string &line, std::string &keyword, std::string &rest)
{
    std::string s = trim_left(line);
    if (s.empty() || s[0] != '#')
        return false;
    s = trim_left(s.substr(1));
    std::size_t end = 0;
    while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_'))
        ++end;
    keyword = s.substr(0, end);
    rest = trim_left(s.substr(end));
    return true;
}

} // namespace

SectionLines::SectionLines(const std::string &path, const std::vector<std::string> &sections)
{
    std::ifstream in(path);
    if (!in)
        throw InputError("cannot read " + path);
    // One entry per open conditional: the section it holds, or "" for any
    // other conditional (which inherits the enclosing section).
    std::vector<std::string> open;
    std::size_t presumed = 1;     // the number the compiler gives the next line
    bool in_source_file = true;   // "#line N \"other\"" names another file
    for (std::string line; std::getline(in, line); ++presumed) {
        text_.push_back(line);
        std::string keyword, rest;
        std::string here = open.empty() ? "" : open.back();
        if (directive(line, keyword, rest)) {
            if (keyword == "ifdef") {
                std::string name = rest.substr(0, rest.find_first_of(" \t/"));
                bool section = name.rfind("ZT_HAS_", 0) == 0 &&
                               std::find(sections.begin(), sections.end(), name.substr(7)) != sections.end();
                open.push_back(section ? name.substr(7) : here);
            } else if (keyword == "if" || keyword == "ifndef") {
                open.push_back(here);
            } else if (keyword == "else" || keyword == "elif") {
                // The other branch of a section's block is not its code.
                if (!open.empty())
                    open.back() = open.size() > 1 ? open[open.size() - 2] : "";
            } else if (keyword == "endif") {
                if (!open.empty())
                    open.pop_back();
            } else if (keyword == "line" || (keyword.empty() && !rest.empty() && is_digit(rest[0]))) {
                if (auto n = number_at(rest, 0)) {
                    std::size_t quote = rest.find('"');
                    if (quote != std::string::npos)
                        in_source_file = rest.compare(quote + 1, kSourceName.size() + 1, kSourceName + "\"") == 0;
                    presumed = *n - 1; // the next line bears n
                    continue;
                }
            }
            here = ""; // a directive line is no section's code
        }
        if (in_source_file) {
            owners_[presumed].insert(here);
            places_[presumed].push_back(text_.size());
        }
    }
}

std::optional<std::pair<std::size_t, std::string>> SectionLines::source_at(std::size_t line) const
{
    auto it = places_.find(line);
    if (it == places_.end() || it->second.size() != 1)
        return std::nullopt;
    std::size_t place = it->second[0];
    return std::make_pair(place, text_[place - 1]);
}

std::optional<std::string> SectionLines::section_at(std::size_t line) const
{
    auto it = owners_.find(line);
    if (it == owners_.end() || it->second.size() != 1 || it->second.begin()->empty())
        return std::nullopt;
    return *it->second.begin();
}

std::optional<std::size_t> diagnostic_line_number(const std::string &line)
{
    for (std::size_t pos = line.find(kSourceName); pos != std::string::npos;
         pos = line.find(kSourceName, pos + 1)) {
        // The name stands alone or ends a path: "dir/zarntest.c", not "myzarntest.c".
        if (pos > 0) {
            char before = line[pos - 1];
            if (std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '.' || before == '-')
                continue;
        }
        std::size_t after = pos + kSourceName.size();
        if (after < line.size() && line[after] == '"')
            ++after;
        std::optional<std::size_t> n;
        if (line.compare(after, 1, ":") == 0)
            n = number_at(line, after + 1);
        else if (line.compare(after, 1, "(") == 0)
            n = number_at(line, after + 1);
        else if (line.compare(after, 7, ", line ") == 0)
            n = number_at(line, after + 7);
        else if (line.compare(after, 1, " ") == 0) { // Borland's "Error E2141 zarntest.c 12: ..."
            std::size_t end = line.find_first_not_of("0123456789", after + 1);
            if (end != std::string::npos && end > after + 1 && line[end] == ':')
                n = number_at(line, after + 1);
        }
        if (n && *n > 0)
            return n;
    }
    return std::nullopt;
}

bool reports_error(const std::string &line)
{
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("error") != std::string::npos || lower.find("fatal") != std::string::npos;
}

bool reports_warning(const std::string &line)
{
    if (reports_error(line))
        return false;
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("warning") != std::string::npos || lower.find("note:") != std::string::npos;
}

std::vector<std::string> lines_about(const std::vector<std::string> &diagnostics, const SectionLines &source,
                                     const std::string &section)
{
    std::vector<std::string> about;
    bool in_section = false;
    for (const auto &line : diagnostics) {
        if (auto number = diagnostic_line_number(line))
            in_section = source.section_at(*number) == section;
        else if (line.find(kSourceName) != std::string::npos)
            in_section = false; // "zarntest.c: In function 'f':" opens what follows, for another section maybe
        if (in_section)
            about.push_back(line);
    }
    return about;
}

namespace {

// A driver's summary of a failed link, in the words of any driver: gcc's
// "collect2: error: ld returned 1 exit status", clang's "linker command
// failed with exit code 1", or "error: /opt/cc/bin/ld terminated with
// status 1".
bool links_summary(const std::string &line)
{
    static const std::regex summary(R"(returned -?[0-9]+ exit status|terminated with (exit )?status -?[0-9]+|)"
                                    R"(linker command failed)");
    return std::regex_search(line, summary);
}

// A line of the linker's own: "/usr/bin/ld: ...", "ld.gold: ...", or one
// that names what the link lacks or has twice, or the function it was in
// ("a.o: in function `f':", where a compiler quotes 'f').
bool from_linker(const std::string &line)
{
    std::string first = line.substr(0, line.find(' '));
    std::string name = first.substr(first.rfind('/') == std::string::npos ? 0 : first.rfind('/') + 1);
    return name == "ld:" || name.rfind("ld.", 0) == 0 || line.find("undefined reference to") != std::string::npos ||
           line.find("undefined symbol") != std::string::npos || line.find(": in function `") != std::string::npos ||
           line.find("multiple definition of") != std::string::npos;
}

} // namespace

std::size_t first_error_line(const std::vector<std::string> &diagnostics)
{
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
        if (!reports_error(diagnostics[i]))
            continue;
        if (links_summary(diagnostics[i]))
            for (std::size_t j = 0; j < i; ++j)
                if (from_linker(diagnostics[j]))
                    return j;
        return i;
    }
    return 0;
}

std::optional<SourceLine> named_source_line(const Excerpt &diagnostics, const SectionLines &source)
{
    for (const auto &line : diagnostics.lines)
        if (auto number = diagnostic_line_number(line)) {
            auto at = source.source_at(*number);
            if (!at)
                return std::nullopt;
            return SourceLine{at->first, at->second};
        }
    return std::nullopt;
}

namespace {

// The line of zarntest.c that a diagnostic line names, when that line
// counts for blame: the lines that report errors, or every line that names
// a place when none does, but never a warning.
std::optional<std::size_t> counted_line(const std::string &line, bool any_error)
{
    auto number = diagnostic_line_number(line);
    if (!number || (any_error && !reports_error(line)) || reports_warning(line))
        return std::nullopt;
    return number;
}

bool any_located_error(const std::vector<std::string> &diagnostics)
{
    return std::any_of(diagnostics.begin(), diagnostics.end(), [](const std::string &l) {
        return diagnostic_line_number(l) && reports_error(l);
    });
}

} // namespace

std::optional<std::pair<std::string, std::size_t>> names_left_out_section(const std::vector<std::string> &diagnostics,
                                                                          const SectionLines &source,
                                                                          const std::vector<std::string> &built)
{
    bool any_error = any_located_error(diagnostics);
    for (const auto &line : diagnostics) {
        auto number = counted_line(line, any_error);
        if (!number)
            continue;
        auto section = source.section_at(*number);
        if (section && std::find(built.begin(), built.end(), *section) == built.end())
            return std::make_pair(*section, *number);
    }
    return std::nullopt;
}

Blame blame_sections(const std::vector<std::string> &diagnostics, const SectionLines &source,
                     const std::vector<std::string> &built)
{
    bool any_error = any_located_error(diagnostics);
    Blame blame;
    bool located = false, untrusted = false;
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
        const std::string &line = diagnostics[i];
        auto number = counted_line(line, any_error);
        if (!number)
            continue;
        located = true;
        auto section = source.section_at(*number);
        if (!section || std::find(built.begin(), built.end(), *section) == built.end()) {
            untrusted = true;
            continue;
        }
        bool seen = std::any_of(blame.sections.begin(), blame.sections.end(),
                                [&](const auto &s) { return s.first == *section; });
        if (!seen)
            blame.sections.emplace_back(*section, i);
    }
    blame.trusted = located && !untrusted;
    return blame;
}

} // namespace zarn
