#include "zarncheck/report/html/escape.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cstdint>
#include <optional>

namespace zarn::html {

namespace {

// The code point of the well-formed UTF-8 sequence at s[i] and its length;
// nothing for an invalid, overlong or truncated one, a surrogate or a value
// beyond U+10FFFF.
std::optional<std::pair<char32_t, std::size_t>> decode(std::string_view s, std::size_t i)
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

bool is_control(char32_t cp)
{
    return (cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7f && cp <= 0x9f) || cp == 0x061c ||
           cp == 0x200e || cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string escape(std::string_view s, bool in_attribute)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto decoded = decode(s, i);
        if (!decoded) {
            out += "\xef\xbf\xbd"; // U+FFFD REPLACEMENT CHARACTER
            ++i;
            continue;
        }
        auto [cp, len] = *decoded;
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\n': out += in_attribute ? "&#10;" : "\n"; break;
        case '\t': out += in_attribute ? "&#9;" : "\t"; break;
        default:
            if (is_control(cp)) {
                std::string shown = cp < 0x80 ? fmt::format("\\x{:02x}", unsigned(cp))
                                              : fmt::format("\\u{{{:04x}}}", unsigned(cp));
                out += in_attribute ? shown : "<span class=\"ctl\">" + shown + "</span>";
            } else {
                out.append(s.substr(i, len));
            }
        }
        i += len;
    }
    return out;
}

} // namespace

std::string text(std::string_view s) { return escape(s, false); }

std::string attribute(std::string_view s) { return escape(s, true); }

std::string script_json(const nlohmann::json &value)
{
    std::string dumped = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(dumped.size());
    // Outside strings JSON has none of these characters, so the escapes
    // change no structure; inside strings they mean the same character.
    for (char c : dumped) {
        switch (c) {
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default: out += c;
        }
    }
    return out;
}

std::string csp_hash(std::string_view content)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    if (!EVP_Digest(content.data(), content.size(), digest, &digest_len, EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 failed");
    unsigned char encoded[2 * EVP_MAX_MD_SIZE];
    int encoded_len = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_len));
    return "'sha256-" + std::string(reinterpret_cast<char *>(encoded), encoded_len) + "'";
}

} // namespace zarn::html
