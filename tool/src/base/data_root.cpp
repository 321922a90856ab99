/*
 * Finds the directory that holds the program's data, and supplies the version, source digest and
 * UTC time that identify a run. A root given by argument or environment is returned unchecked; the
 * guessed places must hold lib/zarntest.c, and the first that does wins.
 */
#include "zarncheck/base/data_root.hpp"

#include "zarncheck/base/digest.hpp"
#include "zarncheck/base/errors.hpp"
#include "zarncheck/base/files.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace zarn {

namespace {

bool holds_program(const fs::path &root)
{
    // With an error code, a place that cannot be examined counts as not holding the program
    // instead of throwing.
    std::error_code ec;
    return fs::is_regular_file(root / "lib" / "zarntest.c", ec);
}

} // namespace

std::string data_root(const std::string &given)
{
    if (!given.empty())
        return given;
    if (const char *named = std::getenv(root_variable); named && *named)
        return named;
    std::vector<fs::path> places;
    std::error_code ec;
    // The link names the real executable: /opt/z/bin/zarncheck gives /opt/z/share/zarntest.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
        places.push_back(self.parent_path().parent_path() / "share" / "zarntest");
    places.push_back(ZARN_SOURCE_ROOT);
    for (const auto &place : places)
        if (holds_program(place))
            return place.lexically_normal().string();
    std::string looked;
    for (const auto &place : places)
        looked += (looked.empty() ? "" : " nor ") + place.lexically_normal().string();
    throw InputError(fmt::format("cannot find zarntest's data: neither {} holds lib/zarntest.c; give --root DIR "
                                 "or set {}",
                                 looked, root_variable));
}

std::string mutate_data_dir(const std::string &root)
{
    std::error_code ec;
    fs::path in_tree = fs::path(root) / "tests" / "mutate";
    // The fallback is returned without a check that it exists.
    return fs::is_directory(in_tree, ec) ? in_tree.string() : (fs::path(root) / "mutate").string();
}

const char *tool_version() { return ZARN_VERSION; }

std::string program_digest(const std::string &source_dir)
{
    return sha256_hex(read_file((fs::path(source_dir) / "zarntest.c").string()));
}

std::string utc_timestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The text takes 20 characters and its terminator, as in 2024-01-02T03:04:05Z.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace zarn
