/*
 * Prepares text for display: escapes control bytes, splits text into lines, and limits line length
 * and line count while counting what was dropped.
 */
#include "zarncheck/text.hpp"

#include <fmt/format.h>

namespace zarn {

std::string visible(const std::string &text)
{
    std::string out;
    // Unsigned, so bytes from 0x80 up don't test as below 0x20 and UTF-8 passes through.
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            out += fmt::format("\\x{:02x}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string shorten_line(const std::string &line, std::size_t max_bytes)
{
    if (line.size() <= max_bytes)
        return line;
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80)
        --cut; // not inside a UTF-8 sequence
    // The note comes on top of max_bytes. With a limit of 2, "aé" (3 bytes) is cut to "a" with 2
    // more bytes.
    return fmt::format("{} [{} more bytes]", line.substr(0, cut), line.size() - cut);
}

std::vector<std::string> text_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final newline adds no empty line: "a\n" gives one line, empty text none.
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

Excerpt excerpt_of(const std::string &text, std::size_t first, std::size_t max_lines,
                   std::size_t max_line_bytes)
{
    return excerpt_of(text_lines(text), first, max_lines, max_line_bytes);
}

Excerpt excerpt_of(const std::vector<std::string> &lines, std::size_t first, std::size_t max_lines,
                   std::size_t max_line_bytes)
{
    Excerpt e;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Skipped leading lines count as left out too: of 10 lines, first 2 and max_lines 3 keep
        // indexes 2 to 4 and leave out 7.
        if (i >= first && e.lines.size() < max_lines)
            e.lines.push_back(shorten_line(lines[i], max_line_bytes));
        else
            ++e.left_out;
    }
    return e;
}

} // namespace zarn
