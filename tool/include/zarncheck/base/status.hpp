// A one-line progress display on standard error, in the manner of build
// tools: on a smart terminal the line is rewritten in place; on a dumb one
// each update is a line of its own; when standard error is not a terminal
// (a log, a CI job) nothing is shown, so logs hold only the report.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace zarn {

class StatusLine {
  public:
    enum class Mode { Overwrite, Lines, Silent };

    // Overwrite when stream is a terminal and TERM is set and not "dumb",
    // Lines on a dumb terminal, Silent otherwise.
    static Mode mode_for(std::FILE *stream);

    StatusLine(std::FILE *stream, Mode mode) : stream_(stream), mode_(mode) {}
    ~StatusLine() { clear(); }

    void show(const std::string &text);
    // Removes the line, so that what is printed next starts on a clean one.
    void clear();

  private:
    std::FILE *stream_;
    Mode mode_;
    bool shown_ = false;
    std::mutex mutex_;
};

} // namespace zarn
