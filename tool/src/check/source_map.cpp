#include "zarncheck/check/source_map.hpp"

#include "zarncheck/check/build.hpp"
#include "zarncheck/base/digest.hpp"
#include "zarncheck/base/files.hpp"
#include "zarncheck/base/process.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace zarn {

namespace {

// Stands in for printf, puts and putchar in the mapping build. Every
// character goes to standard output as usual; when a newline ends a line,
// the call stack of the call that wrote that line's last other character
// (or of the newline's own call, for an empty line) goes to standard error
// as "L <line index> <return address>...". It is built as a translation unit
// of its own, with the system's headers, so the renaming does not touch it.
const char recorder_source[] = R"(#define _GNU_SOURCE
#include <execinfo.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define ZT_MAX_FRAMES 32

static void *line_frames[ZT_MAX_FRAMES];
static int line_depth;
static int line_has_text;
static unsigned long line_index;

static void emit(void **frames, int depth)
{
    int i;

    fprintf(stderr, "L %lu", line_index);
    for (i = 0; i < depth; i++)
        fprintf(stderr, " %lx", (unsigned long)frames[i]);
    fputc('\n', stderr);
}

static void record(const char *text, size_t length)
{
    void *frames[ZT_MAX_FRAMES];
    int depth = backtrace(frames, ZT_MAX_FRAMES);
    size_t i;

    for (i = 0; i < length; i++) {
        if (text[i] == '\n') {
            if (line_has_text)
                emit(line_frames, line_depth);
            else
                emit(frames, depth);
            line_index++;
            line_has_text = 0;
        } else {
            line_has_text = 1;
            memcpy(line_frames, frames, sizeof frames[0] * depth);
            line_depth = depth;
        }
    }
    fwrite(text, 1, length, stdout);
}

int zt_record_printf(const char *format, ...)
{
    va_list ap;
    char *text = NULL;
    int length;

    va_start(ap, format);
    length = vasprintf(&text, format, ap);
    va_end(ap);
    if (length < 0)
        return length;
    record(text, (size_t)length);
    free(text);
    return length;
}

int zt_record_puts(const char *s)
{
    record(s, strlen(s));
    record("\n", 1);
    return 1;
}

int zt_record_putchar(int c)
{
    char ch = (char)c;

    record(&ch, 1);
    return (unsigned char)c;
}
)";

// Changed whenever the layout of the cached file or the way the map is made
// changes, so that old cache files are not read.
constexpr int cache_format = 1;

std::string cache_key(const SourceMapSettings &settings)
{
    // Each part is preceded by its length, so that no two lists of parts
    // make the same text.
    std::string key;
    auto add = [&key](const std::string &part) { key += std::to_string(part.size()) + ":" + part; };
    add(std::to_string(cache_format));
    add(recorder_source);
    for (const auto &word : settings.reference)
        add(word);
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(settings.source_dir))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto &file : files) {
        add(file.filename().string());
        add(read_file(file));
    }
    return sha256_hex(key);
}

// The source with every #line directive (and GNU line marker) blanked, so
// that the debug information gives each statement's real place in the file.
std::string without_line_control(const std::vector<std::string> &lines)
{
    std::string out;
    bool continued = false;
    for (const auto &line : lines) {
        bool blank = continued;
        if (!continued) {
            std::size_t p = line.find_first_not_of(" \t");
            if (p != std::string::npos && line[p] == '#') {
                std::size_t q = line.find_first_not_of(" \t", p + 1);
                blank = q != std::string::npos &&
                        (line.compare(q, 4, "line") == 0 || std::isdigit(static_cast<unsigned char>(line[q])));
            }
        }
        continued = blank && !line.empty() && line.back() == '\\';
        out += blank ? "" : line;
        out += '\n';
    }
    return out;
}

ProcessResult run_step(std::vector<std::string> argv, const std::string &dir,
                       std::chrono::milliseconds timeout, const std::string &what)
{
    ProcessSpec p;
    p.argv = std::move(argv);
    p.cwd = dir;
    p.timeout = timeout;
    p.err_cap = 64u << 20;
    ProcessResult r = run_process(p);
    if (r.outcome != Outcome::Exited || r.exit_code != 0)
        throw std::runtime_error(fmt::format("source map: {} failed ({}): {}", what,
                                             describe_outcome(r, timeout), tail_lines(r.err, 5)));
    return r;
}

struct Frame {
    std::string function;
    std::string file; // base name
    int line = 0;
};

// Symbolises the return addresses: each is looked up one byte back, inside
// its call instruction.
std::map<unsigned long, Frame> symbolise(const std::vector<unsigned long> &addresses, const std::string &program,
                                         const SourceMapSettings &settings, const std::string &dir)
{
    std::vector<std::string> argv{"addr2line", "-f", "-e", program};
    for (unsigned long a : addresses)
        argv.push_back(fmt::format("{:#x}", a - 1));
    if (find_program("addr2line").empty())
        throw std::runtime_error("source map: addr2line (binutils) is not installed");
    ProcessResult r = run_step(argv, dir, settings.timeout, "addr2line");
    std::istringstream out(r.out);
    std::map<unsigned long, Frame> frames;
    for (unsigned long a : addresses) {
        std::string function, place;
        if (!std::getline(out, function) || !std::getline(out, place))
            throw std::runtime_error("source map: addr2line gave fewer answers than asked for");
        Frame f;
        f.function = function;
        place = place.substr(0, place.find(' ')); // "(discriminator 2)"
        std::size_t colon = place.rfind(':');
        if (colon != std::string::npos) {
            f.file = fs::path(place.substr(0, colon)).filename().string();
            f.line = std::atoi(place.c_str() + colon + 1);
        }
        frames[a] = f;
    }
    return frames;
}

SourceSite site(const Frame &f, const std::vector<std::string> &source)
{
    return SourceSite{f.line, statement_at(source, f.line), f.function};
}

SourceMap build_map(const SourceMapSettings &settings, const Expected &all)
{
    std::vector<std::string> source = split_lines(read_file(fs::path(settings.source_dir) / "zarntest.c"));
    WorkDir work(settings.source_dir);
    std::ofstream(fs::path(work.path()) / "zarntest.c", std::ios::binary) << without_line_control(source);
    fs::create_directory(fs::path(work.path()) / "recorder");
    std::ofstream(fs::path(work.path()) / "recorder" / "recorder.c") << recorder_source;

    std::vector<std::string> compile = settings.reference;
    compile.insert(compile.end(), {"-g", "-c", "recorder/recorder.c", "-o", "recorder/recorder.o"});
    run_step(compile, work.path(), settings.timeout, "building the output recorder");
    std::vector<std::string> link = settings.reference;
    link.insert(link.end(), {"-g", "-O0", "-fno-pie", "-no-pie", "-Dprintf=zt_record_printf",
                             "-Dputs=zt_record_puts", "-Dputchar=zt_record_putchar", "zarntest.c",
                             "recorder/recorder.o", "-o", "mapped"});
    run_step(link, work.path(), settings.timeout, "the mapping build with the reference compiler");
    std::string program = (fs::path(work.path()) / "mapped").string();
    // The program runs in a blink; one that does not (a fixture made to hang)
    // is not waited for long.
    ProcessResult ran = run_step({program}, work.path(), std::min<std::chrono::milliseconds>(settings.timeout, std::chrono::seconds(10)), "the mapping run");

    // line index -> return addresses, innermost first
    std::vector<std::vector<unsigned long>> stacks;
    std::istringstream records(ran.err);
    for (std::string record; std::getline(records, record);) {
        std::istringstream words(record);
        std::string tag;
        std::size_t index = 0;
        if (!(words >> tag >> index) || tag != "L" || index != stacks.size())
            throw std::runtime_error("source map: malformed record from the mapping run: " + record);
        stacks.emplace_back();
        for (std::string word; words >> word;)
            stacks.back().push_back(std::stoul(word, nullptr, 16));
    }
    if (stacks.size() != all.lines.size())
        throw std::runtime_error(fmt::format("source map: the mapping build printed {} lines, the "
                                             "expected transcript has {}",
                                             stacks.size(), all.lines.size()));

    std::vector<unsigned long> addresses;
    for (const auto &stack : stacks)
        addresses.insert(addresses.end(), stack.begin(), stack.end());
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    std::map<unsigned long, Frame> frames = symbolise(addresses, program, settings, work.path());

    SourceMap map;
    for (const auto &stack : stacks) {
        // The frames in the program, from the output call out to the section
        // entry function (main and what lies beyond it are left out).
        std::vector<Frame> chain;
        for (unsigned long a : stack) {
            const Frame &f = frames.at(a);
            if (f.file != "zarntest.c")
                continue;
            if (f.function == "main")
                break;
            chain.push_back(f);
        }
        if (chain.empty())
            throw std::runtime_error(fmt::format("source map: no call site in zarntest.c for line {}",
                                                 map.lines.size() + 1));
        LineSource line;
        line.printed_at = site(chain.front(), source);
        if (chain.size() > 1)
            line.called_from = site(chain.back(), source);
        map.lines.push_back(std::move(line));
    }
    return map;
}

json site_json(const SourceSite &s)
{
    return {{"line", s.line}, {"text", s.text}, {"function", s.function}};
}

SourceSite site_from_json(const json &j)
{
    return SourceSite{j.at("line").get<int>(), j.at("text").get<std::string>(), j.at("function").get<std::string>()};
}

std::optional<SourceMap> load_cached(const fs::path &path, std::size_t line_count)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    try {
        json j = json::parse(in);
        SourceMap map;
        for (const auto &l : j.at("lines")) {
            LineSource line;
            line.printed_at = site_from_json(l.at("printed_at"));
            if (l.contains("called_from"))
                line.called_from = site_from_json(l.at("called_from"));
            map.lines.push_back(std::move(line));
        }
        if (map.lines.size() == line_count)
            return map;
    } catch (const std::exception &) {
        // A damaged cache file is built again.
    }
    return std::nullopt;
}

// Written beside its final name and renamed, so that a reader never sees
// half a file; a cache that cannot be written is no error.
void store_cached(const fs::path &path, const SourceMap &map)
{
    json lines = json::array();
    for (const auto &l : map.lines) {
        json entry{{"printed_at", site_json(l.printed_at)}};
        if (l.called_from)
            entry["called_from"] = site_json(*l.called_from);
        lines.push_back(entry);
    }
    // JSON text holds only UTF-8: a program with other bytes in a printing
    // statement (a Latin-1 comment) gets no cache, and its map is made anew.
    std::string text;
    try {
        text = json{{"lines", lines}}.dump() + "\n";
    } catch (const json::exception &) {
        return;
    }
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fs::path temporary = path.string() + fmt::format(".{}.tmp", ::getpid());
    {
        std::ofstream out(temporary);
        out << text;
        if (!out) {
            fs::remove(temporary, ec);
            return;
        }
    }
    fs::rename(temporary, path, ec);
    if (ec)
        fs::remove(temporary, ec);
}

} // namespace

const LineSource *SourceMap::find(std::size_t transcript_line) const
{
    return transcript_line < lines.size() ? &lines[transcript_line] : nullptr;
}

const LineSource *SourceMap::find(const Expected &all, const std::string &section, std::size_t line_in_section) const
{
    const Section *s = all.find(section);
    if (!s || line_in_section == 0 || line_in_section > s->count)
        return nullptr;
    return find(s->first + line_in_section - 1);
}

std::string default_cache_dir()
{
    if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/zarncheck";
    // A HOME that does not exist (a service account's /nonexistent) gets no
    // cache: creating it would make a home directory where none should be.
    std::error_code ec;
    if (const char *home = std::getenv("HOME"); home && *home == '/' && fs::is_directory(home, ec))
        return std::string(home) + "/.cache/zarncheck";
    return "";
}

SourceMap source_map_for(const SourceMapSettings &settings, const Expected &all)
{
    fs::path cached;
    std::optional<SourceMap> map;
    if (!settings.cache_dir.empty()) {
        cached = fs::path(settings.cache_dir) / ("source-map-" + cache_key(settings) + ".json");
        map = load_cached(cached, all.lines.size());
    }
    if (!map) {
        map = build_map(settings, all);
        if (!cached.empty())
            store_cached(cached, *map);
    }
    map->source = split_lines(read_file(fs::path(settings.source_dir) / "zarntest.c"));
    map->callees = callees_half_functions(map->source);
    return *map;
}

namespace {

std::string first_word_after(const std::string &line, std::size_t from)
{
    std::size_t start = line.find_first_not_of(" \t", from);
    if (start == std::string::npos)
        return "";
    std::size_t end = start;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_'))
        ++end;
    return line.substr(start, end - start);
}

bool is_identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The line without its string and character literals and its comments (a
// comment that goes on past the line is cut at the line's end; in_comment
// carries it over to the next line).
std::string code_of(const std::string &line, bool &in_comment)
{
    std::string code;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (in_comment) {
            if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') {
                in_comment = false;
                ++i;
            }
            continue;
        }
        if (quote) {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            code += ' ';
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
            in_comment = true;
            ++i;
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            break;
        } else {
            code += c;
        }
    }
    return code;
}

// The functions of the callees' half that code calls (by name, followed by
// an opening parenthesis, not as a member), in the order of their calls.
std::vector<std::string> callee_calls(const std::string &code, const std::set<std::string> &callees)
{
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < code.size();) {
        if (!is_identifier_char(code[i]) || (i > 0 && is_identifier_char(code[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < code.size() && is_identifier_char(code[end]))
            ++end;
        std::string word = code.substr(i, end - i);
        std::size_t next = code.find_first_not_of(" \t", end);
        bool member = (i > 0 && code[i - 1] == '.') || (i > 1 && code.compare(i - 2, 2, "->") == 0);
        if (!member && next != std::string::npos && code[next] == '(' && callees.count(word))
            calls.push_back(word);
        i = end;
    }
    return calls;
}

// The line where the statement holding line begins: back over the lines
// that continue an unfinished one (the line before ends in neither ';',
// '{' nor '}').
int statement_start(const std::vector<std::string> &source, int line)
{
    while (line > 1) {
        bool in_comment = false;
        std::string before = code_of(source[line - 2], in_comment);
        std::size_t last = before.find_last_not_of(" \t");
        if (last == std::string::npos || before[last] == ';' || before[last] == '{' || before[last] == '}' ||
            before[0] == '#')
            break;
        --line;
    }
    return line;
}

std::optional<CrossingCall> call_in(const SourceMap &map, int line)
{
    if (line < 1 || static_cast<std::size_t>(line) > map.source.size())
        return std::nullopt;
    int start = statement_start(map.source, line);
    std::string text = statement_at(map.source, start);
    bool in_comment = false;
    std::vector<std::string> calls = callee_calls(code_of(text, in_comment), map.callees);
    if (calls.empty())
        return std::nullopt;
    return CrossingCall{start, text, calls.front()};
}

// The nearest call of a callees' function at or before line in its function:
// the search stops at the function's opening brace.
std::optional<CrossingCall> nearest_call_before(const SourceMap &map, int line)
{
    for (int n = std::min<int>(line, static_cast<int>(map.source.size())); n >= 1; --n) {
        const std::string &s = map.source[n - 1];
        if (!s.empty() && (s[0] == '{' || s[0] == '}'))
            break;
        bool in_comment = false;
        if (!callee_calls(code_of(s, in_comment), map.callees).empty())
            return call_in(map, n);
    }
    return std::nullopt;
}

std::optional<CrossingCall> crossing_call_of(const SourceMap &map, const LineSource &source)
{
    if (source.called_from) {
        // The section's call of the helper that printed the line.
        if (auto call = call_in(map, source.called_from->line))
            return call;
        if (map.callees.count(source.printed_at.function))
            return CrossingCall{source.called_from->line, source.called_from->text, source.printed_at.function};
        return nearest_call_before(map, source.called_from->line);
    }
    return nearest_call_before(map, source.printed_at.line);
}

} // namespace

std::set<std::string> callees_half_functions(const std::vector<std::string> &source)
{
    // One entry per open conditional: whether its current group is the
    // callees' half only.
    std::vector<bool> open;
    std::vector<int> kinds; // 1: selects the callees, -1: the callers, 0: neither
    std::set<std::string> functions;
    auto inside = [&] { return std::find(open.begin(), open.end(), true) != open.end(); };
    for (const auto &line : source) {
        std::size_t hash = line.find_first_not_of(" \t");
        if (hash != std::string::npos && line[hash] == '#') {
            std::string directive = first_word_after(line, hash + 1);
            std::size_t after = line.find(directive, hash) + directive.size();
            std::string name = first_word_after(line, after);
            if (directive == "ifdef" || directive == "ifndef" || directive == "if") {
                int kind = 0;
                if (directive == "if" && name == "defined") {
                    std::size_t paren = line.find('(', after);
                    name = paren == std::string::npos ? first_word_after(line, line.find("defined", after) + 7)
                                                      : first_word_after(line, paren + 1);
                    directive = "ifdef";
                }
                if (name == "ZT_IN_CALLEES")
                    kind = directive == "ifdef" ? 1 : -1;
                else if (name == "ZT_IN_CALLERS")
                    kind = directive == "ifdef" ? -1 : 1;
                kinds.push_back(kind);
                open.push_back(kind == 1);
            } else if (directive == "else" && !open.empty()) {
                open.back() = kinds.back() == -1;
                kinds.back() = -kinds.back();
            } else if (directive == "elif" && !open.empty()) {
                open.back() = false;
                kinds.back() = 0;
            } else if (directive == "endif" && !open.empty()) {
                open.pop_back();
                kinds.pop_back();
            }
            continue;
        }
        // A definition begins at the line's start with its type and ends its
        // first line without a ';': the name is the word before the first '('.
        if (!inside() || line.empty() || !std::isalpha(static_cast<unsigned char>(line[0])))
            continue;
        std::size_t paren = line.find('(');
        std::size_t last = line.find_last_not_of(" \t");
        if (paren == std::string::npos || line[last] == ';' || line.find('=') < paren)
            continue;
        std::size_t end = line.find_last_not_of(" \t", paren - 1);
        if (end == std::string::npos || !is_identifier_char(line[end]))
            continue;
        std::size_t begin = end;
        while (begin > 0 && is_identifier_char(line[begin - 1]))
            --begin;
        functions.insert(line.substr(begin, end - begin + 1));
    }
    return functions;
}

std::optional<CrossingCall> crossing_call(const SourceMap &map, const std::vector<std::size_t> &cited)
{
    for (std::size_t line : cited)
        if (const LineSource *source = map.find(line - 1))
            if (auto call = crossing_call_of(map, *source))
                return call;
    return std::nullopt;
}

std::string describe(const CrossingCall &call)
{
    return fmt::format("zarntest.c:{} {} ({} in the callees' half)", call.caller_line, call.caller_text,
                       call.callee);
}

std::vector<std::size_t> cited_lines(const std::vector<std::string> &diff)
{
    std::vector<std::size_t> cited;
    std::size_t next = 0; // the expected line that the next '-' or ' ' line is; 0: no hunk yet
    for (const auto &line : diff) {
        if (line.rfind("@@ -", 0) == 0) {
            next = std::strtoul(line.c_str() + 4, nullptr, 10);
        } else if (next > 0 && !line.empty() && (line[0] == '-' || line[0] == ' ')) {
            if (line[0] == '-')
                cited.push_back(next);
            ++next;
        }
    }
    return cited;
}

std::string statement_at(const std::vector<std::string> &source, int line)
{
    if (line < 1 || static_cast<std::size_t>(line) > source.size())
        return "";
    constexpr int max_lines = 8;
    std::string text;
    int depth = 0;
    char quote = 0; // inside a string or character literal
    bool blank = false;
    for (int n = line; n <= static_cast<int>(source.size()) && n < line + max_lines; ++n) {
        const std::string &s = source[n - 1];
        for (std::size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            if (quote) {
                text += c;
                if (c == '\\' && i + 1 < s.size())
                    text += s[++i];
                else if (c == quote)
                    quote = 0;
                continue;
            }
            if (c == ' ' || c == '\t') {
                blank = true;
                continue;
            }
            if (blank && !text.empty())
                text += ' ';
            blank = false;
            text += c;
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
        }
        blank = true;
        if (depth <= 0)
            break;
    }
    return text;
}

std::string describe(const LineSource &source)
{
    std::string text = fmt::format("zarntest.c:{} {}", source.printed_at.line, source.printed_at.text);
    if (source.called_from)
        text += fmt::format(" in {}, called from zarntest.c:{} {}", source.printed_at.function,
                            source.called_from->line, source.called_from->text);
    return text;
}

} // namespace zarn
