/*
 * Splits delimited text and command lines into words, and joins words into a command line again.
 * split_command knows shell-like quotes and backslashes but no variables, globs or operators,
 * which stay plain characters. What join_command writes, split_command reads back as the same
 * words, provided that none holds a NUL byte.
 */
#include "zarncheck/base/words.hpp"

#include "zarncheck/base/errors.hpp"

namespace zarn {

// Empty fields are kept: "a,,b" split at commas gives three fields, and empty text gives one empty
// field.
std::vector<std::string> split_fields(const std::string &text, char separator)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

std::vector<std::string> split_command(const std::string &line)
{
    // A program's arguments end at a NUL byte: a word that held one would
    // run as less than the report shows.
    if (line.find('\0') != std::string::npos)
        throw InputError("a NUL byte in command: " + line.substr(0, line.find('\0')));
    std::vector<std::string> words;
    std::string word;
    bool in_word = false; // "" is a word of its own, so track more than word.empty()
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
        } else if (c == '\\') {
            if (i + 1 == line.size())
                throw InputError("backslash at the end of command: " + line);
            if (line[++i] != '\n') { // backslash-newline joins lines
                word += line[i];
                in_word = true;
            }
        } else if (c == '\'') {
            std::size_t close = line.find('\'', i + 1);
            if (close == std::string::npos)
                throw InputError("unbalanced single quote in command: " + line);
            word.append(line, i + 1, close - i - 1);
            // The word stays open after the closing quote, so a'b c'd is the single word "ab cd".
            i = close;
            in_word = true;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i == line.size())
                    throw InputError("unbalanced double quote in command: " + line);
                if (line[i] == '"')
                    break;
                // Between double quotes a backslash escapes only these five characters; before any
                // other it is kept, so "\d" yields both characters. An escaped newline vanishes
                // together with its backslash.
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::string("$`\"\\\n").find(line[i + 1]) != std::string::npos) {
                    if (line[++i] == '\n')
                        continue;
                }
                word += line[i];
            }
            in_word = true;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word)
        words.push_back(word);
    return words;
}

std::string join_command(const std::vector<std::string> &words)
{
    std::string line;
    for (const auto &w : words) {
        if (!line.empty())
            line += ' ';
        // An empty word does not count as plain, so it is written as '' instead of disappearing.
        bool plain = !w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                       "0123456789-_=+./,:@%") == std::string::npos;
        if (plain) {
            line += w;
            continue;
        }
        line += '\'';
        // No escape works between single quotes, so a quote in the word closes them, adds \' and
        // opens them again: it's becomes 'it'\''s'.
        for (char c : w)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

} // namespace zarn
