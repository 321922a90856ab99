// Reading UTF-8 one character at a time, and the characters that a report
// must never show as they are.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace zarn {

// The code point of the well-formed UTF-8 sequence at s[i] and its length in
// bytes; nothing for an invalid, overlong or truncated sequence, a surrogate
// or a value beyond U+10FFFF. An ASCII byte is a sequence of one.
std::optional<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view s, std::size_t i);

// Characters that can hide, move or reorder the text around them when it is
// shown to a person: C0 controls but tab and line feed, DEL, C1 controls,
// the bidirectional formatting characters, the other invisible format
// characters (zero-width spaces and joiners, U+FEFF, variation selectors,
// tags...), the line and paragraph separators and the noncharacters
// (U+FFFE, U+FFFF...). Every text meant for a person shows them escaped.
bool is_hidden_control(char32_t cp);

} // namespace zarn
