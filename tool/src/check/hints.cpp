/*
 * Attaches advice to sections that failed to build, by searching their diagnostics for known
 * patterns. load_hints reads the hints from a JSON array and compiles each pattern once;
 * apply_hints then asks matching_hints about each section that was not built and appends what it
 * finds. Input errors of any kind surface while loading, so the matching works on complete hints.
 */
#include "zarncheck/check/hints.hpp"

#include "zarncheck/base/json_file.hpp"
#include "zarncheck/check/transcript.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace zarn {

std::vector<Hint> load_hints(const std::string &path)
{
    const nlohmann::json doc = load_json_array(path, "hint");

    std::vector<Hint> hints;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const auto &entry = doc[i];
        auto fail = [&](const std::string &why) {
            return InputError(fmt::format("{}: hint {}: {}", path, i + 1, why));
        };
        if (!entry.is_object())
            throw fail("not an object");
        // An optional key may be absent, which gives "", but once present it must be a non-empty
        // string. An empty flag therefore means that the hint names none.
        auto text = [&](const char *key, bool required) {
            if (!entry.contains(key) && !required)
                return std::string();
            if (!entry.contains(key) || !entry[key].is_string() || entry[key].get<std::string>().empty())
                throw fail(fmt::format("\"{}\" must be a non-empty string", key));
            return entry[key].get<std::string>();
        };
        auto texts = [&](const char *key) {
            std::vector<std::string> list;
            if (!entry.contains(key))
                return list;
            if (!entry[key].is_array())
                throw fail(fmt::format("\"{}\" must be an array of non-empty strings", key));
            for (const auto &v : entry[key]) {
                if (!v.is_string() || v.get<std::string>().empty())
                    throw fail(fmt::format("\"{}\" must be an array of non-empty strings", key));
                list.push_back(v.get<std::string>());
            }
            return list;
        };
        Hint h;
        h.name = text("name", true);
        h.pattern = text("pattern", true);
        h.advice = text("advice", true);
        h.flag = text("flag", false);
        h.sections = texts("sections");
        h.seen_with = texts("seen_with");
        // Compiled here so that a bad pattern is reported with the number of its hint, not in the
        // middle of a run.
        try {
            h.compiled = std::regex(h.pattern, std::regex::ECMAScript);
        } catch (const std::regex_error &e) {
            throw fail(fmt::format("\"pattern\" is not a regular expression: {}", e.what()));
        }
        // Compares with the hints accepted so far, so the error falls on the second of two equal
        // names.
        auto same_name = [&](const Hint &other) { return other.name == h.name; };
        if (std::any_of(hints.begin(), hints.end(), same_name))
            throw fail(fmt::format("the name {} is given twice", h.name));
        hints.push_back(std::move(h));
    }
    return hints;
}

std::vector<const Hint *> matching_hints(const std::vector<Hint> &hints,
                                         const std::vector<std::string> &diagnostic_lines,
                                         const std::vector<std::string> &sections)
{
    // The pointers lead into hints, which must outlive them and must not be changed meanwhile.
    // They keep the order of the list.
    std::vector<const Hint *> found;
    for (const auto &h : hints) {
        // A hint without sections concerns all of them; otherwise one section in common is enough.
        bool concerns_sections =
            h.sections.empty() || std::any_of(h.sections.begin(), h.sections.end(), [&](const std::string &s) {
                return std::find(sections.begin(), sections.end(), s) != sections.end();
            });
        if (!concerns_sections)
            continue;
        bool seen = std::any_of(diagnostic_lines.begin(), diagnostic_lines.end(), [&](const std::string &line) {
            // Only the first hint_line_limit characters are searched, which bounds the work of the
            // regular expression on very long lines; a match further right is not seen.
            std::string head = line.substr(0, hint_line_limit);
            return std::regex_search(head, h.compiled);
        });
        if (seen)
            found.push_back(&h);
    }
    return found;
}

void apply_hints(ConfigResult &result, const std::vector<Hint> &hints)
{
    for (auto &s : result.sections) {
        if (s.status != SectionStatus::NotBuilt)
            continue;
        // Hints are appended, so a second call on the same result would list them twice.
        for (const Hint *h : matching_hints(hints, s.diagnostics.lines, {s.section}))
            s.hints.push_back({h->name, h->advice, h->flag});
    }
}

} // namespace zarn
