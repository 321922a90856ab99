#include "zarncheck/base/cli_checks.hpp"

#include "zarncheck/base/errors.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace zarn {

const CLI::Validator &positive_number()
{
    static const CLI::Validator check(
        [](std::string &text) {
            char *end = nullptr;
            double value = std::strtod(text.c_str(), &end);
            return *end == '\0' && value > 0 ? std::string() : "must be a number above 0, not " + text;
        },
        "");
    return check;
}

const CLI::Validator &file_name()
{
    static const CLI::Validator check(
        [](std::string &text) { return text.empty() ? std::string("an empty file name") : std::string(); }, "");
    return check;
}

void standard_output_dash(std::string &output)
{
    if (output == "-")
        output.clear();
}

void check_output_file(const std::string &path, const std::string &what, const std::vector<std::string> &inputs)
{
    namespace fs = std::filesystem;
    auto refuse = [&](const std::string &why) {
        throw InputError(fmt::format("cannot write the {} to {}: {}", what, path, why));
    };
    fs::path dir = fs::path(path).parent_path();
    std::error_code ec;
    if (!dir.empty() && !fs::is_directory(dir, ec))
        refuse("no directory " + dir.string());
    if (fs::is_directory(path, ec))
        refuse("it is a directory");
    for (const auto &input : inputs)
        if (fs::exists(path, ec) && fs::equivalent(path, input, ec))
            refuse("it is " + input + ", an input of this run");
    bool existed = fs::exists(path, ec);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        refuse(std::strerror(errno));
    ::close(fd);
    if (!existed)
        ::unlink(path.c_str());
}

} // namespace zarn
