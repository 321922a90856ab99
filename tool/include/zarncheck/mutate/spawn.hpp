// Helper processes that start the campaign's children. fork() from the
// checker, whose worker threads all build and run mutants at once, copies
// its page tables and makes its pages copy-on-write under the address-space
// lock on every start of a child, and the threads stall on each other; a
// small single-threaded helper per worker forks cheaply. Each helper runs
// its worker's commands with run_process, so timeouts, process groups and
// output caps behave as everywhere else. Helpers turn address-space
// randomization off for their children, so that a campaign repeats.
#pragma once

#include "zarncheck/base/process.hpp"

#include <sys/types.h>

#include <string>

namespace zarn {

class SpawnHelper {
  public:
    // Forks the helper; throws std::runtime_error when it cannot.
    SpawnHelper();
    // Closes the connection; the helper ends and is reaped.
    ~SpawnHelper();
    SpawnHelper(const SpawnHelper &) = delete;
    SpawnHelper &operator=(const SpawnHelper &) = delete;

    // run_process in the helper. A helper that died gives SpawnFailed.
    ProcessResult run(const ProcessSpec &spec);

    // Asks the helper to kill the child it runs and to start no more
    // (for Ctrl-C); safe from any thread.
    void interrupt();

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// The byte encoding of a spec and of a result between checker and helper.
std::string encode_spec(const ProcessSpec &spec);
ProcessSpec decode_spec(const std::string &bytes);
std::string encode_result(const ProcessResult &result);
ProcessResult decode_result(const std::string &bytes);

} // namespace zarn
