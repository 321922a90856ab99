#include "zarncheck/check/compare.hpp"

#include <dtl/dtl.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace zarn {

namespace {

constexpr std::size_t kContext = 2;          // unchanged lines shown around a change
constexpr std::size_t kMaxBodyLines = 60;    // diff lines kept per section
// The alignment costs about (expected + actual) x (lines missing from the
// actual output); a run that floods its output would make it crawl, so only
// this many actual lines beyond the expected ones are aligned.
constexpr std::size_t kMaxExtraAligned = 20000;

// A line that lacks its newline carries this character at its end while it
// is aligned (no line split at newlines can hold one), so it never equals
// the same text with its newline.
constexpr char kNoNewline = '\n';

std::size_t section_index(const Expected &expected, std::size_t line)
{
    return &expected.section_of_line(line) - expected.sections.data();
}

bool starts_section(const Expected &expected, std::size_t line)
{
    return line < expected.lines.size() && expected.section_of_line(line).first == line;
}

bool has_line(const std::vector<std::string> &lines, const Section &section, const std::string &line)
{
    auto first = lines.begin() + section.first;
    return std::find(first, first + section.count, line) != first + section.count;
}

enum class Kind { Same, Removed, Added };

struct Entry {
    Kind kind;
    const std::string *text;
    std::size_t exp_pos;  // expected lines before this one (its index when Same or Removed)
    std::size_t act_pos;  // actual lines before this one (its index when Same or Added)
    std::size_t section = 0;
};

// The edit script of expected against actual, each change run (the lines
// between two common ones) put as its removed lines followed by its added
// lines, with every line attributed to a section.
std::vector<Entry> align(const std::vector<std::string> &exp, const std::vector<std::string> &act,
                         const Expected &expected)
{
    dtl::Diff<std::string, std::vector<std::string>> diff(exp, act);
    diff.compose();

    std::vector<Entry> entries;
    std::size_t ei = 0, ai = 0;
    for (const auto &[text, info] : diff.getSes().getSequence()) {
        (void)text;
        if (info.type == dtl::SES_COMMON) {
            entries.push_back({Kind::Same, &exp[ei], ei, ai});
            ++ei, ++ai;
        } else if (info.type == dtl::SES_DELETE) {
            entries.push_back({Kind::Removed, &exp[ei], ei, ai});
            ++ei;
        } else {
            entries.push_back({Kind::Added, &act[ai], ei, ai});
            ++ai;
        }
    }

    std::size_t section_before = 0; // section of the last expected line passed
    for (std::size_t i = 0; i < entries.size();) {
        if (entries[i].kind == Kind::Same) {
            entries[i].section = section_before = section_index(expected, entries[i].exp_pos);
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < entries.size() && entries[end].kind != Kind::Same)
            ++end;
        std::stable_partition(entries.begin() + i, entries.begin() + end,
                              [](const Entry &e) { return e.kind == Kind::Removed; });
        std::size_t removed = 0;
        while (i + removed < end && entries[i + removed].kind == Kind::Removed)
            ++removed;
        std::size_t first_exp = removed ? entries[i].exp_pos : entries[end - 1].exp_pos;
        // Lines added between two sections go to the later one, whose code
        // starts by printing its heading; but when they only repeat lines of
        // the earlier one (and none of the later one), that section printed
        // them again: a loop run once too often, a statement emitted twice.
        bool between = !removed && end < entries.size() && i > 0 && starts_section(expected, entries[end].exp_pos);
        std::size_t later = between ? section_index(expected, entries[end].exp_pos) : 0;
        bool repeats_earlier =
            between && std::all_of(entries.begin() + i, entries.begin() + end, [&](const Entry &e) {
                return has_line(exp, expected.sections[section_before], *e.text) &&
                       !has_line(exp, expected.sections[later], *e.text);
            });
        std::size_t first_act = removed < end - i ? entries[i + removed].act_pos : entries[i].act_pos;
        for (std::size_t k = 0; k < end - i; ++k) {
            Entry &e = entries[i + k];
            e.exp_pos = k < removed ? first_exp + k : first_exp + removed;
            e.act_pos = k < removed ? first_act : first_act + (k - removed);
            if (k < removed) {
                e.section = section_index(expected, e.exp_pos);
            } else if (removed) {
                // An added line stands for the removed line at its place, or
                // after the last removed one.
                std::size_t pair = std::min(k - removed, removed - 1);
                e.section = entries[i + pair].section;
            } else if (between) {
                e.section = repeats_earlier ? section_before : later;
            } else {
                e.section = section_before;
            }
        }
        if (removed)
            section_before = entries[i + removed - 1].section;
        i = end;
    }
    return entries;
}

// Whether a run that finished printed nothing after its last expected
// line while at least one whole section never came: it ended early (an
// exit(0) or an early return from main), and the sections after it were
// not reached, rather than all differing.
bool ends_before_a_section(const std::vector<Entry> &entries, const Expected &expected)
{
    auto last_same = std::find_if(entries.rbegin(), entries.rend(), [](const Entry &e) { return e.kind == Kind::Same; });
    bool only_missing = std::all_of(entries.rbegin(), last_same, [](const Entry &e) { return e.kind == Kind::Removed; });
    std::size_t stop = last_same == entries.rend() ? 0 : last_same->exp_pos + 1;
    return only_missing && stop < expected.lines.size() && section_index(expected, stop) + 1 < expected.sections.size();
}

std::string hunk_range(std::size_t start, std::size_t count)
{
    if (count == 1)
        return fmt::format("{}", start + 1);
    return fmt::format("{},{}", count ? start + 1 : start, count);
}

void push_line(std::vector<std::string> &body, char mark, const std::string &text)
{
    if (!text.empty() && text.back() == kNoNewline) {
        body.push_back(mark + text.substr(0, text.size() - 1));
        // Under the line that lacks it: the expected one (-) or the output's (+).
        body.push_back(mark == '-' ? "\\ No newline at end of the expected transcript"
                                   : "\\ No newline at end of output");
    } else {
        body.push_back(mark + text);
    }
}

// The unified-diff body of one section's entries (in script order). Hunk
// headers count expected lines in the whole transcript and say where in
// its section the hunk starts: lines added before its first line, after
// the section before it, are "between" the two ("before line 1" of the
// first section), and lines added after its last line are "after" it.
std::vector<std::string> section_body(const std::vector<const Entry *> &entries, const Section &section,
                                      const Section *previous)
{
    std::vector<bool> shown(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i]->kind == Kind::Same)
            continue;
        std::size_t from = i >= kContext ? i - kContext : 0;
        std::size_t to = std::min(entries.size(), i + kContext + 1);
        std::fill(shown.begin() + from, shown.begin() + to, true);
    }
    std::vector<std::string> body;
    for (std::size_t i = 0; i < entries.size();) {
        if (!shown[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        std::size_t exp_count = 0, act_count = 0;
        while (end < entries.size() && shown[end]) {
            exp_count += entries[end]->kind != Kind::Added;
            act_count += entries[end]->kind != Kind::Removed;
            ++end;
        }
        // The + side starts at the hunk's first actual line: removed lines
        // carry the position of their whole change, whose added lines may
        // have gone to the section before.
        std::size_t act_start = entries[i]->act_pos;
        for (std::size_t k = i; k < end; ++k)
            if (entries[k]->kind != Kind::Removed) {
                act_start = entries[k]->act_pos;
                break;
            }
        std::size_t in_section = entries[i]->exp_pos - section.first;
        bool added_after = std::all_of(entries.begin() + i, entries.begin() + end, [&](const Entry *e) {
            return e->kind == Kind::Same || (e->kind == Kind::Added && e->exp_pos == section.first + section.count);
        });
        std::string where;
        if (in_section == 0 && entries[i]->kind == Kind::Added)
            where = previous ? fmt::format("between {} and {}", previous->name, section.name)
                             : fmt::format("before line 1 of {}", section.name);
        else if (added_after)
            where = fmt::format("after the last line of {}", section.name);
        else
            where = fmt::format("line {} of {}", std::min(in_section + 1, section.count), section.name);
        body.push_back(fmt::format("@@ -{} +{} @@ {}", hunk_range(in_section + section.origin, exp_count),
                                   hunk_range(act_start, act_count), where));
        for (; i < end; ++i) {
            const Entry &e = *entries[i];
            push_line(body, e.kind == Kind::Same ? ' ' : e.kind == Kind::Removed ? '-' : '+',
                      *e.text);
        }
    }
    if (body.size() > kMaxBodyLines) {
        std::size_t left_out = body.size() - kMaxBodyLines;
        body.resize(kMaxBodyLines);
        body.push_back(fmt::format("\\ {} more diff lines not shown", left_out));
    }
    return body;
}

// act holds the aligned actual lines, not_aligned counts those after them.
Comparison compare_lines(const Expected &expected, const std::vector<std::string> &exp,
                         const std::vector<std::string> &act, std::size_t not_aligned,
                         bool complete)
{
    Comparison result;
    std::vector<Entry> entries;
    if (!exp.empty())
        entries = align(exp, act, expected);

    // A run that stopped early came as far as the last expected line that
    // it printed; the lines after it never came. What it printed after that
    // line (a wrong line, a flood) was printed in the section it stopped in:
    // pairing it with the expected lines that never came would make every
    // later section look reached and differing.
    if (complete && ends_before_a_section(entries, expected)) {
        result.ended_early = true;
        complete = false;
    }
    if (!complete) {
        auto last_same = std::find_if(entries.rbegin(), entries.rend(),
                                      [](const Entry &e) { return e.kind == Kind::Same; });
        std::size_t tail = entries.rend() - last_same; // index of the first entry after it
        std::size_t stop = last_same == entries.rend() ? 0 : last_same->exp_pos + 1;
        if (stop < exp.size()) {
            std::size_t stop_index = section_index(expected, stop);
            result.stop_section = expected.sections[stop_index].name;
            result.stop_line_in_section = stop - expected.sections[stop_index].first + 1;
            result.stop_line = expected.sections[stop_index].origin + result.stop_line_in_section;
            result.stop_expected_line = exp[stop];
            if (stop_index > 0 && result.stop_line_in_section == 1)
                result.stop_after_section = expected.sections[stop_index - 1].name;
            entries.erase(std::remove_if(entries.begin() + tail, entries.end(),
                                         [](const Entry &e) { return e.kind == Kind::Removed; }),
                          entries.end());
            // They came after the last line that did, before the one that never came.
            for (auto it = entries.begin() + tail; it != entries.end(); ++it) {
                it->section = stop_index;
                it->exp_pos = stop;
            }
        }
    }

    std::vector<std::vector<const Entry *>> by_section(expected.sections.size());
    std::vector<bool> changed(expected.sections.size(), false);
    for (const auto &e : entries) {
        by_section[e.section].push_back(&e);
        changed[e.section] = changed[e.section] || e.kind != Kind::Same;
    }
    std::size_t last_section = entries.empty() ? 0 : entries.back().section;
    for (std::size_t s = 0; s < expected.sections.size(); ++s) {
        if (!changed[s] && !(not_aligned && s == last_section))
            continue;
        SectionDiff diff;
        diff.section = expected.sections[s].name;
        diff.lines = section_body(by_section[s], expected.sections[s], s ? &expected.sections[s - 1] : nullptr);
        if (not_aligned && s == last_section)
            diff.lines.push_back(
                fmt::format("+... and {} more lines of output, not compared", not_aligned));
        result.diffs.push_back(std::move(diff));
    }
    result.match = result.diffs.empty() && !result.stop_section;
    return result;
}

} // namespace

Comparison compare_transcripts(const Expected &expected, const std::vector<std::string> &actual,
                               bool complete)
{
    std::size_t aligned = std::min(actual.size(), expected.lines.size() + kMaxExtraAligned);
    std::vector<std::string> act(actual.begin(), actual.begin() + aligned);
    return compare_lines(expected, expected.lines, act, actual.size() - aligned, complete);
}

Comparison compare_output(const Expected &expected, const std::string &output, bool complete)
{
    // Split only as many lines as are aligned, and count the rest.
    std::size_t max_aligned = expected.lines.size() + kMaxExtraAligned;
    std::vector<std::string> act;
    std::size_t start = 0, not_aligned = 0;
    while (start < output.size()) {
        std::size_t nl = output.find('\n', start);
        std::size_t end = nl == std::string::npos ? output.size() : nl;
        if (act.size() < max_aligned)
            act.push_back(output.substr(start, end - start));
        else
            ++not_aligned;
        start = end + 1;
    }
    bool act_newline = output.empty() || output.back() == '\n';
    std::vector<std::string> exp = expected.lines;
    std::optional<std::string> partial;
    if (!complete && !act_newline) {
        // The line being printed when the run stopped.
        if (not_aligned) {
            --not_aligned;
            partial = output.substr(output.rfind('\n') + 1);
        } else {
            partial = act.back();
            act.pop_back();
        }
    } else if (complete && act_newline != expected.final_newline && !exp.empty() && !act.empty() &&
               !not_aligned) {
        (act_newline ? exp.back() : act.back()) += kNoNewline;
    }
    Comparison result = compare_lines(expected, exp, act, not_aligned, complete);
    result.partial_line = std::move(partial);
    return result;
}

} // namespace zarn
