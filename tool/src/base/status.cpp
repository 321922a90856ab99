#include "zarncheck/base/status.hpp"
#include "zarncheck/base/text.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace zarn {

StatusLine::Mode StatusLine::mode_for(std::FILE *stream)
{
    if (!::isatty(::fileno(stream)))
        return Mode::Silent;
    const char *term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0)
        return Mode::Lines;
    return Mode::Overwrite;
}

void StatusLine::show(const std::string &text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (mode_ == Mode::Silent)
        return;
    // Names and commands may hold terminal controls.
    std::string line = visible(text);
    if (mode_ == Mode::Lines) {
        std::fprintf(stream_, "%s\n", line.c_str());
        return;
    }
    // A line longer than the terminal would wrap, and "\r" would then
    // rewrite only its last part.
    winsize size{};
    if (::ioctl(::fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col)
        line.resize(size.ws_col - 1);
    std::fprintf(stream_, "\r%s\033[K", line.c_str());
    std::fflush(stream_);
    shown_ = true;
}

void StatusLine::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown_) {
        std::fprintf(stream_, "\r\033[K");
        std::fflush(stream_);
        shown_ = false;
    }
}

} // namespace zarn
