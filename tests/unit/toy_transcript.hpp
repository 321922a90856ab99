// A four-section toy transcript for the comparison and report tests:
//   alpha a1 a2 a3 | beta b1 b2 b3 | gamma g1 g2 | delta d1 d2 d3
#pragma once

#include "zarncheck/check/transcript.hpp"

#include <string>
#include <utility>
#include <vector>

namespace zarn::toy {

inline Expected transcript()
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> parts = {
        {"alpha", {"a1", "a2", "a3"}},
        {"beta", {"b1", "b2", "b3"}},
        {"gamma", {"g1", "g2"}},
        {"delta", {"d1", "d2", "d3"}},
    };
    Expected e;
    for (const auto &[name, lines] : parts) {
        e.sections.push_back({name, e.lines.size(), lines.size(), e.lines.size()});
        e.lines.insert(e.lines.end(), lines.begin(), lines.end());
    }
    return e;
}

inline std::string text_of(const std::vector<std::string> &lines)
{
    std::string text;
    for (const auto &l : lines)
        text += l + "\n";
    return text;
}

} // namespace zarn::toy
