/*
 * Reads the list of compiler configurations from a tab-separated text file, one per line: a name,
 * a compiler command, then optional KEY=VALUE columns. load_matrix stops at the first bad line
 * with an InputError that gives path and line number, so a caller gets either the complete list or
 * none. Names must be unique, and a file without any configuration is an error too.
 */
#include "zarncheck/check/matrix_file.hpp"
#include "zarncheck/base/errors.hpp"
#include "zarncheck/base/files.hpp"
#include "zarncheck/base/words.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

namespace zarn {

std::vector<Config> load_matrix(const std::string &path, const std::vector<std::string> &sections)
{
    std::error_code ec;
    // On Linux a directory can be opened as a stream and only fails on reading, which would end in
    // the misleading "no configurations".
    if (std::filesystem::is_directory(path, ec))
        throw InputError(fmt::format("cannot read the matrix {}: it is a directory", path));
    std::ifstream in(path);
    if (!in)
        throw InputError(fmt::format("cannot read the matrix {}", path));
    std::vector<Config> configs;
    std::set<std::string> names;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before anything is skipped, so that the number in a message is the one an editor
        // shows.
        ++number;
        if (number == 1)
            refuse_byte_order_mark(line, path);
        if (!line.empty() && line.back() == '\r') // a file written on Windows
            line.pop_back();
        if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string::npos)
            continue;
        auto where = [&] { return fmt::format("{}:{}", path, number); };
        std::vector<std::string> fields = split_fields(line, '\t');
        if (fields.size() < 2 || fields[0].empty())
            throw InputError(where() + ": expected \"name<TAB>compiler command\"");
        Config c;
        c.name = fields[0];
        try {
            c.command = split_command(fields[1]);
            for (std::size_t i = 2; i < fields.size(); ++i) {
                const std::string &field = fields[i];
                // Only the first '=' splits: "exec=env A=1" gives key "exec" and value "env A=1".
                std::size_t eq = field.find('=');
                std::string key = field.substr(0, eq), value = eq == std::string::npos ? "" : field.substr(eq + 1);
                // Doubled or trailing tabs make empty columns, which are passed over.
                if (field.empty())
                    continue;
                if (eq == std::string::npos)
                    throw InputError(fmt::format("column \"{}\" is not KEY=VALUE (skip=, only=, exec=, timeout=)", field));
                if (key == "skip" || key == "only") {
                    std::vector<std::string> list;
                    for (const auto &name : split_fields(value, ','))
                        if (!name.empty())
                            list.push_back(name);
                    // With an empty sections list no name is checked, and any is accepted.
                    for (const auto &name : list)
                        if (!sections.empty() && std::find(sections.begin(), sections.end(), name) == sections.end())
                            throw InputError(fmt::format("unknown section \"{}\" in {}=; valid sections: {}", name,
                                                         key, fmt::join(sections, ", ")));
                    // Repeated columns add up, as --skip and --only do.
                    std::vector<std::string> &chosen = key == "skip" ? c.skip : c.only;
                    chosen.insert(chosen.end(), list.begin(), list.end());
                } else if (key == "exec") {
                    // Unlike skip and only, a repeated exec or timeout column replaces the earlier
                    // one.
                    c.exec_wrapper = split_command(value);
                } else if (key == "timeout") {
                    char *end = nullptr;
                    double seconds = std::strtod(value.c_str(), &end);
                    // Written as !(seconds > 0) so that "nan" is refused along with zero and
                    // negative numbers; *end catches trailing text, as in "10s".
                    if (value.empty() || *end != '\0' || !(seconds > 0))
                        throw InputError(fmt::format("timeout \"{}\" is not a number of seconds above 0 (inf: no limit)", value));
                    // As --timeout: inf, or more than milliseconds can count, is no limit.
                    double ms = std::ceil(seconds * 1000);
                    // 9e18 lies just below the largest long long, so the cast cannot overflow;
                    // infinity fails the comparison and takes the other branch.
                    c.run_timeout = ms < 9e18 ? std::chrono::milliseconds(static_cast<long long>(ms))
                                              : std::chrono::milliseconds::max();
                } else {
                    throw InputError(fmt::format("unknown column \"{}\" (skip=, only=, exec=, timeout=)", key));
                }
            }
        } catch (const InputError &e) {
            // The errors thrown inside the try do not know the line; it is put in front here.
            throw InputError(where() + ": " + e.what());
        }
        if (c.command.empty())
            throw InputError(where() + ": empty compiler command for " + c.name);
        if (!names.insert(c.name).second)
            throw InputError(where() + ": configuration " + c.name + " is listed twice");
        configs.push_back(std::move(c));
    }
    if (configs.empty())
        throw InputError(path + ": no configurations");
    return configs;
}

} // namespace zarn
