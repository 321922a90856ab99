#include "zarncheck/base/text.hpp"
#include "zarncheck/base/utf8.hpp"

#include <fmt/format.h>

namespace zarn {

std::string visible(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto decoded = decode_utf8(text, i);
        if (!decoded || (decoded->first < 0x80 && is_hidden_control(decoded->first)) || decoded->first == '\n') {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        auto [cp, len] = *decoded;
        // C1 controls act on terminals as ESC sequences do; bidirectional
        // controls reorder what a terminal shows.
        if (is_hidden_control(cp))
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
        else
            out.append(text, i, len);
        i += len;
    }
    return out;
}

std::string with_visible_white_space(const std::string &diff_line)
{
    if (diff_line.empty() || (diff_line[0] != '-' && diff_line[0] != '+'))
        return diff_line;
    std::size_t end = diff_line.find_last_not_of(' ') + 1; // the '-' or '+' stays
    std::string out;
    for (std::size_t i = 0; i < end; ++i)
        out += diff_line[i] == '\t' ? std::string("\\x09") : std::string(1, diff_line[i]);
    for (std::size_t i = end; i < diff_line.size(); ++i)
        out += "\\x20";
    return out;
}

std::string without_terminal_escapes(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            // Parameter and intermediate bytes, then one final byte.
            std::size_t end = i + 2;
            while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x20 &&
                   static_cast<unsigned char>(text[end]) <= 0x3f)
                ++end;
            if (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x40 &&
                static_cast<unsigned char>(text[end]) <= 0x7e) {
                i = end;
                continue;
            }
        }
        out += text[i];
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
    return fmt::format("{} [{} more bytes]", line.substr(0, cut), line.size() - cut);
}

std::vector<std::string> text_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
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
        if (i >= first && e.lines.size() < max_lines)
            e.lines.push_back(shorten_line(lines[i], max_line_bytes));
        else
            ++e.left_out;
    }
    return e;
}

} // namespace zarn
