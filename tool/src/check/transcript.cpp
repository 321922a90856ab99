/*
 * Loads an expected transcript and a section index that divides it into named, consecutive runs of
 * lines, then answers questions about those runs or cuts the transcript down to some of them.
 * load_expected builds the Expected value the other functions work on, and it refuses an index
 * that does not cover the transcript exactly. The name list from select_sections has the form
 * restrict_to takes, and restrict_to returns a smaller Expected that keeps the same layout rules.
 * Bad input is reported as InputError with a message naming the file or section; a line number out
 * of range is std::out_of_range instead.
 */
#include "zarncheck/check/transcript.hpp"
#include "zarncheck/base/files.hpp"
#include "zarncheck/base/words.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace zarn {

namespace {

std::string read_file(const std::string &path, const char *what)
{
    // A directory opens as a stream that reads as empty.
    std::error_code ec;
    // The error_code overload does not throw: for a missing path it returns false, and the open
    // below then reports the failure.
    if (std::filesystem::is_directory(path, ec))
        throw InputError(fmt::format("cannot read {} {}: it is a directory", what, path));
    // Binary mode keeps carriage returns on Windows, where text mode would drop them before
    // load_expected can look for CR LF.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw InputError(fmt::format("cannot read {} {}: {}", what, path, std::strerror(errno)));
    std::ostringstream text;
    // For an empty file this sets the fail bit on text, not on in, so the result is simply an
    // empty string.
    text << in.rdbuf();
    if (in.bad())
        throw InputError(fmt::format("cannot read {} {}: read error", what, path));
    return text.str();
}

// A whole field of decimal digits, nothing else.
bool parse_count(const std::string &field, std::size_t &value)
{
    if (field.empty() || field[0] == '+' || field[0] == '-')
        return false;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // Both tests are needed: "12x" converts without error but stops at the x, and a number too big
    // for size_t consumes its digits but sets ec. Zero passes, so callers must refuse it
    // themselves.
    return ec == std::errc() && end == field.data() + field.size();
}

std::string join_names(const std::vector<std::string> &names)
{
    return fmt::format("{}", fmt::join(names, ", "));
}

// Throws on the first name that is not in the index; an empty list passes.
void check_known(const Expected &all, const std::vector<std::string> &names)
{
    for (const auto &name : names)
        if (!all.find(name))
            throw InputError(fmt::format("unknown section \"{}\"; valid sections: {}", name,
                                         join_names(all.names())));
}

} // namespace

std::vector<std::string> Expected::names() const
{
    std::vector<std::string> result;
    for (const auto &s : sections)
        result.push_back(s.name);
    return result;
}

// The pointer refers into sections, so it is valid only until that vector changes or is destroyed.
// An unknown name gives nullptr.
const Section *Expected::find(const std::string &name) const
{
    for (const auto &s : sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

const Section &Expected::section_of_line(std::size_t line) const
{
    // Sections are contiguous and in order: the last one starting at or before line.
    auto after = std::upper_bound(sections.begin(), sections.end(), line,
                                  [](std::size_t l, const Section &s) { return l < s.first; });
    // The first test keeps after - 1 from stepping before the vector. The second is needed because
    // the search alone would assign any line past the end to the last section.
    if (after == sections.begin() || line >= lines.size())
        throw std::out_of_range(fmt::format("line {} is outside the transcript", line));
    return *(after - 1);
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final newline ends the last line and does not start another: "a\nb" and "a\n b" style
    // input gives two lines, "a\n" gives one, "\n" gives one empty line and "" gives none.
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

Expected load_expected(const std::string &transcript_path, const std::string &index_path)
{
    Expected expected;
    std::string text = read_file(transcript_path, "expected transcript");
    refuse_byte_order_mark(text, transcript_path);
    // A checkout that converts line ends (git's autocrlf on Windows) would
    // otherwise make every section differ by its carriage returns.
    if (text.find("\r\n") != std::string::npos)
        throw InputError(fmt::format("{}: its lines end in CR LF, not in LF alone as the program prints them "
                                     "(was it checked out with converted line ends?)",
                                     transcript_path));
    expected.lines = split_lines(text);
    // split_lines loses whether the last line was terminated, so it is recorded here. Empty text
    // counts as terminated, and testing it first avoids calling back() on an empty string.
    expected.final_newline = text.empty() || text.back() == '\n';

    std::string index = read_file(index_path, "section index");
    refuse_byte_order_mark(index, index_path);
    std::set<std::string> seen;
    std::size_t next_first = 1; // 1-based line the next section must start on
    std::vector<std::string> rows = split_lines(index);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string row = rows[i];
        // Unlike the transcript, the index may have CR LF line ends. Stripping first also lets a
        // row holding only a carriage return count as blank.
        if (!row.empty() && row.back() == '\r')
            row.pop_back();
        if (row.empty() || row[0] == '#')
            continue;
        // Returns the exception for the caller to throw. The row number counts blank and comment
        // rows too, so it matches the line in the index file.
        auto fail = [&](const std::string &why) {
            return InputError(fmt::format("{}:{}: {}", index_path, i + 1, why));
        };
        std::vector<std::string> fields = split_fields(row, '\t');
        if (fields.size() != 3)
            throw fail(fmt::format("expected 3 tab-separated fields (section, first line, line "
                                   "count), found {}",
                                   fields.size()));
        const std::string &name = fields[0];
        std::size_t first = 0, count = 0;
        if (name.empty())
            throw fail("empty section name");
        if (!seen.insert(name).second)
            throw fail(fmt::format("section \"{}\" is listed twice", name));
        if (!parse_count(fields[1], first) || first == 0)
            throw fail(fmt::format("first line \"{}\" is not a line number", fields[1]));
        if (!parse_count(fields[2], count) || count == 0)
            throw fail(fmt::format("line count \"{}\" is not a positive number", fields[2]));
        // Requiring an exact match rules out gaps, overlaps and reordering, which section_of_line
        // relies on for its binary search.
        if (first != next_first)
            throw fail(fmt::format("section \"{}\" starts on line {}, but the previous one ends "
                                   "on line {}",
                                   name, first, next_first - 1));
        // first == next_first is at most one past the last line, so this
        // cannot wrap around, whatever count is.
        if (count > expected.lines.size() - (first - 1))
            throw fail(fmt::format("section \"{}\" has {} lines from line {}, beyond the {} lines of {}",
                                   name, count, first, expected.lines.size(), transcript_path));
        expected.sections.push_back({name, first - 1, count, first - 1});
        next_first = first + count;
    }
    if (expected.sections.empty())
        throw InputError(fmt::format("{}: no sections listed", index_path));
    if (next_first - 1 != expected.lines.size())
        throw InputError(fmt::format("{}: the sections end on line {}, but {} has {} lines",
                                     index_path, next_first - 1, transcript_path,
                                     expected.lines.size()));
    return expected;
}

void check_index_against_program(const Expected &expected, const std::string &index_path,
                                 const std::string &source_path)
{
    std::string source = read_file(source_path, "program");
    std::set<std::string> known;
    static const std::string prefix = "ZT_SKIP_";
    // A plain text search, so a mention in a comment or string of the program counts as well.
    for (std::size_t at = source.find(prefix); at != std::string::npos; at = source.find(prefix, at + 1)) {
        std::size_t end = at + prefix.size();
        // The cast matters because isalnum is undefined for negative char values, which non-ASCII
        // bytes can be.
        while (end < source.size() && (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_'))
            ++end;
        known.insert(source.substr(at + prefix.size(), end - at - prefix.size()));
    }
    // Checked in one direction only: a name found in the program but absent from the index is not
    // reported.
    for (const auto &s : expected.sections)
        if (!known.count(s.name))
            throw InputError(fmt::format("{}: section \"{}\" is not a section of {} (it reads no -DZT_SKIP_{})",
                                         index_path, s.name, source_path, s.name));
}

// The result follows transcript order, whatever the order of names, and a repeated name adds its
// section once.
Expected restrict_to(const Expected &all, const std::vector<std::string> &names)
{
    check_known(all, names);
    Expected part;
    part.final_newline = all.final_newline;
    for (const auto &s : all.sections) {
        if (std::find(names.begin(), names.end(), s.name) == names.end())
            continue;
        // The new first is the number of lines copied so far, so this must come before the insert.
        // With A at 0 (3 lines), B at 3 (2 lines) and C at 5, choosing A and C puts C at 3 with
        // origin 5. Copying origin rather than first keeps it right when an already restricted
        // value is restricted again.
        part.sections.push_back({s.name, part.lines.size(), s.count, s.origin});
        part.lines.insert(part.lines.end(), all.lines.begin() + s.first,
                          all.lines.begin() + s.first + s.count);
    }
    return part;
}

std::vector<std::string> select_sections(const Expected &all, const std::vector<std::string> &only,
                                         const std::vector<std::string> &skip)
{
    check_known(all, only);
    check_known(all, skip);
    std::vector<std::string> chosen;
    for (const auto &name : all.names()) {
        // An empty only list means every section. A name in both lists is left out, since skip
        // wins.
        bool wanted = only.empty() || std::find(only.begin(), only.end(), name) != only.end();
        bool skipped = std::find(skip.begin(), skip.end(), name) != skip.end();
        if (wanted && !skipped)
            chosen.push_back(name);
    }
    if (chosen.empty())
        throw InputError("--only and --skip leave no section to check");
    return chosen;
}

} // namespace zarn
