/*
 * Makes strings fit to stand in an HTML page: as element text, as attribute values, as JSON inside
 * a script, and as the hash by which a content security policy admits an inline block. Text and
 * attributes share one escaping loop, which differs only in how it writes newlines, tabs and
 * hidden control characters.
 */
#include "zarncheck/report/html/escape.hpp"
#include "zarncheck/base/utf8.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cstdint>
#include <optional>

namespace zarn::html {

namespace {

std::string escape(std::string_view s, bool in_attribute)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto decoded = decode_utf8(s, i);
        if (!decoded) {
            // Only one byte is skipped, so decoding resumes at the very next byte and valid
            // characters after a bad one are kept.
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
            if (is_hidden_control(cp)) {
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
    // The replace handler puts U+FFFD for invalid UTF-8, where the default handler would throw.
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
    // Base64 turns each 3 bytes into 4 characters and adds a closing NUL. The 32 bytes of SHA-256
    // give 44 characters, so twice the largest digest is room enough.
    unsigned char encoded[2 * EVP_MAX_MD_SIZE];
    int encoded_len = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_len));
    return "'sha256-" + std::string(reinterpret_cast<char *>(encoded), encoded_len) + "'";
}

} // namespace zarn::html
