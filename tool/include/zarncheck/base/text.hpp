// Making outside text fit for a report: program output, compiler
// diagnostics and a compiler's answers may hold any bytes and any length.
#pragma once

#include "zarncheck/check/result.hpp"

#include <cstddef>
#include <string>

namespace zarn {

// Control characters (but tab) and bytes that are not UTF-8 shown as \xNN,
// C1 controls as \u00NN, so that they can neither move a terminal's cursor
// nor disappear, and the text stays UTF-8.
std::string visible(const std::string &text);

// visible() for a message of several lines: each line escaped, the line
// ends kept.
std::string visible_lines(const std::string &text);

// Writes message to standard error as a person reads it: the names,
// commands, paths and outputs that it quotes may hold terminal controls or
// invisible characters, which are shown escaped (visible_lines).
void tell(const std::string &message);

// A '-' or '+' line of a diff with the white space that a reader cannot
// see shown as \x09 (every tab), \x20 (each trailing space) and \u00a0 and
// the like (every space other than the blank: no-break, em, ideographic...),
// so that two lines that differ only there do not look the same; other
// lines as given.
std::string with_visible_white_space(const std::string &diff_line);

// text without the terminal's control sequences that coloured compiler
// diagnostics hold (ESC [ ... m, ESC [ K: CSI sequences), so that they can
// be read and quoted as the plain text they show.
std::string without_terminal_escapes(const std::string &text);

// At most max_bytes of line, cut at a character boundary and followed by
// " [N more bytes]" when longer.
std::string shorten_line(const std::string &line, std::size_t max_bytes);

// Up to max_lines lines of text from line number first (0-based), each
// shortened to max_line_bytes; left_out counts all the other lines.
Excerpt excerpt_of(const std::string &text, std::size_t first, std::size_t max_lines,
                   std::size_t max_line_bytes);

// The same for text already cut into lines.
Excerpt excerpt_of(const std::vector<std::string> &lines, std::size_t first, std::size_t max_lines,
                   std::size_t max_line_bytes);

// The lines of text; a last line without its newline counts too.
std::vector<std::string> text_lines(const std::string &text);

} // namespace zarn
