#include "zarncheck/base/utf8.hpp"

namespace zarn {

std::optional<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view s, std::size_t i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80)
        return std::pair<char32_t, std::size_t>{c, 1};
    std::size_t len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (!len || i + len > s.size())
        return std::nullopt;
    char32_t cp = c & (0x7f >> len);
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80)
            return std::nullopt;
        cp = cp << 6 | (byte(i + k) & 0x3f);
    }
    static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return std::nullopt;
    return std::pair<char32_t, std::size_t>{cp, len};
}

bool is_hidden_control(char32_t cp)
{
    auto in = [cp](char32_t first, char32_t last) { return cp >= first && cp <= last; };
    return (cp < 0x20 && cp != '\t' && cp != '\n') || in(0x7f, 0x9f) ||
           // Invisible format characters: soft hyphen, joiners and fillers,
           // zero-width spaces, bidirectional marks, embeddings and
           // isolates, invisible operators, variation selectors, the
           // byte-order mark, annotation marks and tags.
           cp == 0x00ad || cp == 0x034f || cp == 0x061c || in(0x115f, 0x1160) || in(0x17b4, 0x17b5) ||
           in(0x180b, 0x180f) || in(0x200b, 0x200f) || in(0x202a, 0x202e) || in(0x2060, 0x206f) ||
           cp == 0x3164 || in(0xfe00, 0xfe0f) || cp == 0xfeff || cp == 0xffa0 || in(0xfff9, 0xfffb) ||
           in(0xe0000, 0xe0fff) ||
           // Line and paragraph separators break a line where none is.
           in(0x2028, 0x2029) ||
           // Noncharacters (U+FFFE, U+FFFF and their kin), which no text holds.
           in(0xfdd0, 0xfdef) || (cp & 0xfffe) == 0xfffe;
}

} // namespace zarn
