// Running one child process safely: its own process group, a timeout that
// kills the whole group, a cap on the output kept, and standard output on a
// pseudo-terminal (so the C library line-buffers it and nothing printed
// before a crash is lost) or on a pipe.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace zarn {

struct ProcessSpec {
    std::vector<std::string> argv;      // argv[0] is looked up in PATH; never run through a shell
    std::string cwd;                    // empty: the current directory
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    std::size_t output_cap = 16u << 20; // bytes of standard output kept; the rest is cut
    bool use_pty = false;               // standard output on a pseudo-terminal in raw mode
    std::vector<std::string> extra_env; // "NAME=value" entries added to the environment
};

enum class Outcome {
    Exited,      // exit_code holds the status
    Signaled,    // signal holds the signal number
    TimedOut,    // killed with its process group after the timeout
    SpawnFailed, // could not be started; spawn_error says why
};

struct ProcessResult {
    Outcome outcome = Outcome::SpawnFailed;
    int exit_code = -1;
    int signal = 0;
    std::string out;            // standard output (at most output_cap bytes)
    std::string err;            // standard error (capped as well)
    bool out_truncated = false; // output went beyond the cap
    bool used_pty = false;      // false when a pty was asked for but none could be had
    std::string spawn_error;
    std::chrono::milliseconds elapsed{0};
};

ProcessResult run_process(const ProcessSpec &spec);

} // namespace zarn
