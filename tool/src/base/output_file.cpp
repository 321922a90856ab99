#include "zarncheck/base/output_file.hpp"

#include "zarncheck/base/errors.hpp"
#include "zarncheck/base/process.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace zarn {

namespace {

// As many links as the kernel follows before it gives up (ELOOP).
constexpr int max_links = 40;

std::string reason(int error) { return std::strerror(error); }

// Whether a new file can be made in dir, without making one that anybody
// could see: an unnamed file (O_TMPFILE) goes when it is closed. A file
// system without unnamed files gets a named one that is made and removed at
// once (O_EXCL, so that it cannot be anything that is there).
int creatable_in(const std::string &dir, const std::string &name)
{
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return errno;
    ::close(fd);
    ::unlink(name.c_str());
    return 0;
}

} // namespace

OutputFile::OutputFile(const std::string &path, const std::string &what, const std::vector<std::string> &inputs)
    : given_(path)
{
    if (path.empty())
        return;
    auto refuse = [&](const std::string &why) {
        throw InputError(fmt::format("cannot write the {} to {}: {}", what, path, why));
    };
    for (const auto &input : inputs) {
        struct stat st{};
        if (::stat(input.c_str(), &st) == 0)
            inputs_.push_back({{st.st_dev, st.st_ino}, input});
    }

    struct stat st{};
    target_ = path;
    if (::stat(path.c_str(), &st) == 0) {
        existed_ = true;
        if (S_ISDIR(st.st_mode))
            refuse("it is a directory");
        if (S_ISSOCK(st.st_mode))
            refuse("it is a socket");
        for (const auto &[identity, name] : inputs_)
            if (identity == std::make_pair(st.st_dev, st.st_ino))
                refuse("it is " + name + ", an input of this run");
        // Where a link leads now, unless that is no real path (the links of
        // /proc/self/fd, which /dev/stdout is).
        std::error_code ec;
        fs::path real = fs::canonical(path, ec);
        struct stat there{};
        if (!ec && ::stat(real.c_str(), &there) == 0 && there.st_dev == st.st_dev && there.st_ino == st.st_ino)
            target_ = real.string();
        if (S_ISREG(st.st_mode)) {
            int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0)
                refuse(reason(errno));
            ::close(fd);
        } else if (::access(target_.c_str(), W_OK) != 0) {
            refuse(reason(errno));
        }
        return;
    }
    if (errno != ENOENT)
        refuse(reason(errno)); // a loop of links, a file where a directory should be, no right to look
    // A dangling link names the file that writing through it makes: follow
    // the links to that name.
    fs::path name = path;
    for (int links = 0;; ++links) {
        struct stat lst{};
        if (::lstat(name.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode))
            break;
        if (links == max_links)
            refuse(reason(ELOOP));
        std::error_code ec;
        fs::path to = fs::read_symlink(name, ec);
        if (ec)
            refuse(ec.message());
        name = to.is_absolute() ? to : name.parent_path() / to;
    }
    if (name.filename().empty())
        refuse("it names a directory");
    fs::path dir = name.parent_path().empty() ? fs::path(".") : name.parent_path();
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        refuse("no directory " + dir.string());
    target_ = (fs::absolute(dir, ec) / name.filename()).string();
    if (int error = creatable_in(dir.string(), target_))
        refuse(reason(error));
}

std::string OutputFile::write(const std::string &text) const
{
    if (given_.empty()) {
        std::cout << text << std::flush;
        return std::cout ? "" : reason(errno);
    }
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (existed_ ? 0 : O_CREAT);
    int fd = ::open(target_.c_str(), flags, 0666);
    if (fd < 0 && errno == ENOENT && existed_) // removed while the run went on
        fd = ::open(target_.c_str(), flags | O_CREAT, 0666);
    if (fd < 0)
        return reason(errno);
    auto fail = [&](const std::string &why) {
        ::close(fd);
        return why;
    };
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return fail(reason(errno));
    for (const auto &[identity, name] : inputs_)
        if (identity == std::make_pair(st.st_dev, st.st_ino))
            return fail("it is now " + name + ", an input of this run");
    if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)
        return fail(reason(errno));
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(reason(n < 0 ? errno : EIO));
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return reason(errno);
    return "";
}

std::vector<std::string> files_of_command(const std::vector<std::string> &command)
{
    std::vector<std::string> files;
    if (command.empty())
        return files;
    if (std::string program = find_program(command[0]); !program.empty())
        files.push_back(program);
    for (std::size_t i = 1; i < command.size(); ++i) {
        const std::string &word = command[i];
        std::size_t eq = word[0] == '-' ? word.find('=') : std::string::npos;
        for (const std::string &name : {word, eq == std::string::npos ? std::string() : word.substr(eq + 1)}) {
            std::error_code ec;
            if (!name.empty() && fs::is_regular_file(name, ec))
                files.push_back(name);
        }
    }
    return files;
}

std::vector<std::string> files_in_directory(const std::string &dir)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            files.push_back(it->path().string());
    return files;
}

} // namespace zarn
