/*
 * Loads a JSON file whose top level must be an array, and reports a failed open, parse or shape
 * check as an InputError that names the file; the elements are left unchecked.
 */
#include "zarncheck/base/json_file.hpp"

#include "zarncheck/base/errors.hpp"
#include "zarncheck/base/files.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace zarn {

nlohmann::json load_json_array(const std::string &path, const std::string &kind)
{
    // A directory opens as a stream whose first read throws a message that names no file.
    std::error_code ec;
    // With ec, a path that cannot be examined does not throw here; the open below reports it.
    if (std::filesystem::is_directory(path, ec))
        throw InputError(fmt::format("cannot read {} file {}: it is a directory", kind, path));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw InputError(fmt::format("cannot read {} file {}: {}", kind, path, std::strerror(errno)));
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The parser skips a UTF-8 mark silently, so only this call refuses one.
    refuse_byte_order_mark(text, path);
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error &e) {
        throw InputError(fmt::format("{}: not valid JSON: {}", path, e.what()));
    }
    // An object such as {} parses but stops here; [] passes.
    if (!doc.is_array())
        throw InputError(fmt::format("{}: expected an array of {}s", path, kind));
    return doc;
}

} // namespace zarn
