// Putting text that we did not write into an HTML page: program output,
// compiler diagnostics and commands may hold any bytes.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace zarn::html {

// Text as HTML character data: markup characters escaped, bytes that are not
// UTF-8 replaced by U+FFFD, and control characters (C0, DEL, C1 and the
// bidirectional overrides, which could reorder what is shown) written as
// \xNN or \u{NNNN} in a <span class="ctl">, so that none can hide or move
// text. Line breaks and tabs are kept (a <pre> shows them).
std::string text(std::string_view s);

// The same for an attribute value in double quotes: control characters are
// written as plain \xNN text, and line breaks and tabs too.
std::string attribute(std::string_view s);

// JSON for a <script type="application/json"> element: '<', '>' and '&' are
// written as \u escapes, so that no string in it can close the element or
// open a comment, and bytes that are not UTF-8 are replaced by U+FFFD.
std::string script_json(const nlohmann::json &value);

// The Content-Security-Policy source that allows exactly this inline script
// or style element's content: 'sha256-BASE64'.
std::string csp_hash(std::string_view content);

} // namespace zarn::html
