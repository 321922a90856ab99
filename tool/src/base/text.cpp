/*
 * Makes arbitrary bytes showable on a terminal or in a report, and cuts long text down to
 * excerpts. Escaping goes by decoded code points: visible treats its input as one line,
 * visible_lines applies it between newlines, and tell sends that result to standard error. The
 * diff helper marks white space only and copies other control characters as they are. The excerpt
 * functions split text into lines, shorten the kept ones and count the rest.
 */
#include "zarncheck/base/text.hpp"
#include "zarncheck/base/utf8.hpp"

#include <fmt/format.h>

#include <iostream>

namespace zarn {

std::string visible(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto decoded = decode_utf8(text, i);
        // A failed decode uses up one byte only, so 0xe2 followed by A gives \xe2 and then a plain
        // A. Newline needs its own test because is_hidden_control lets it pass, as it does tab.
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

std::string visible_lines(const std::string &text)
{
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        out += visible(text.substr(start, end - start));
        if (nl != std::string::npos)
            out += '\n';
        // Without a final newline, end is text.size(), so start moves past the size and the loop
        // stops.
        start = end + 1;
    }
    return out;
}

void tell(const std::string &message)
{
    std::cerr << visible_lines(message) << std::flush;
}

namespace {

// White space other than the blank that looks like a blank: no-break,
// en, em, thin, narrow no-break, ideographic spaces and the like.
bool looks_like_a_blank(char32_t cp)
{
    return cp == 0x00a0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x202f || cp == 0x205f ||
           cp == 0x3000;
}

} // namespace

std::string with_visible_white_space(const std::string &diff_line)
{
    if (diff_line.empty() || (diff_line[0] != '-' && diff_line[0] != '+'))
        return diff_line;
    // Blanks between words stay as they are; only those at the end are spelled out, so "+a" with
    // two trailing blanks becomes +a\x20\x20.
    std::size_t end = diff_line.find_last_not_of(' ') + 1; // the '-' or '+' stays
    std::string out;
    for (std::size_t i = 0; i < end;) {
        auto decoded = decode_utf8(diff_line, i);
        std::size_t len = decoded ? decoded->second : 1;
        if (diff_line[i] == '\t')
            out += "\\x09";
        else if (decoded && looks_like_a_blank(decoded->first))
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(decoded->first));
        else
            out.append(diff_line, i, len);
        i += len;
    }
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
            // For ESC [ 3 1 m the digits are skipped and m ends the sequence, so all five bytes
            // go. Without a valid final byte nothing is dropped, and the ESC is copied like any
            // other byte.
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
    // line[cut] is the first byte to be dropped. With a limit of 4, "abcéd" (6 bytes) would be cut
    // inside the é, so cut moves back to 3 and the result is "abc [3 more bytes]".
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80)
        --cut; // not inside a UTF-8 sequence
    return fmt::format("{} [{} more bytes]", line.substr(0, cut), line.size() - cut);
}

// A newline ends a line rather than starting one: "a\n\nb\n" gives a, an empty line and b, and
// empty text gives no lines.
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
