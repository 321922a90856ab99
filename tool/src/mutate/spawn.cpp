#include "zarncheck/mutate/spawn.hpp"

#include <fmt/format.h>

#include <signal.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace zarn {

namespace {

// ---- A small length-prefixed encoding (the output of a mutant may be any
// bytes, so no text format) -------------------------------------------------

void put_number(std::string &out, std::uint64_t v) { out.append(reinterpret_cast<const char *>(&v), sizeof v); }

void put_text(std::string &out, const std::string &s)
{
    put_number(out, s.size());
    out += s;
}

struct Reader {
    const std::string &bytes;
    std::size_t at = 0;
    std::uint64_t number()
    {
        if (bytes.size() - at < sizeof(std::uint64_t))
            throw std::runtime_error("spawn helper: truncated message");
        std::uint64_t v;
        std::memcpy(&v, bytes.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    std::string text()
    {
        std::uint64_t n = number();
        if (bytes.size() - at < n)
            throw std::runtime_error("spawn helper: truncated message");
        std::string s = bytes.substr(at, n);
        at += n;
        return s;
    }
};

bool write_all(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        // No SIGPIPE when the other side is gone: an error return instead.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, char *data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool send_message(int fd, const std::string &message)
{
    std::uint64_t size = message.size();
    return write_all(fd, reinterpret_cast<const char *>(&size), sizeof size) &&
           write_all(fd, message.data(), message.size());
}

bool receive_message(int fd, std::string &message)
{
    std::uint64_t size = 0;
    if (!read_all(fd, reinterpret_cast<char *>(&size), sizeof size))
        return false;
    message.resize(size);
    return read_all(fd, message.data(), size);
}

// The helper: runs each request until the checker closes the connection.
// SIGTERM (sent by interrupt(), or when the checker dies) kills the child
// being run and refuses later ones, as Ctrl-C does in the checker.
[[noreturn]] void helper_main(int fd)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The same addresses in every run: a mutant that reads a stale stack
    // slot or prints a pointer then behaves the same in every campaign, so
    // reports and merged shards agree. Children inherit the setting.
    ::personality(static_cast<unsigned long>(::personality(0xffffffff)) | ADDR_NO_RANDOMIZE);
    sigset_t term; // blocked since before the fork, so none is lost
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    try {
        std::thread([term] {
            int sig = 0;
            while (sigwait(&term, &sig) != 0) {
            }
            interrupt_all_processes();
        }).detach();
    } catch (const std::exception &) {
        ::_exit(1); // a helper that cannot be stopped must not run anything
    }
    if (::getppid() == 1)
        interrupt_all_processes(); // the checker is already gone
    std::string request;
    while (receive_message(fd, request)) {
        ProcessResult result;
        try {
            result = run_process(decode_spec(request));
        } catch (const std::exception &e) {
            result.outcome = Outcome::SpawnFailed;
            result.spawn_error = e.what();
        }
        if (!send_message(fd, encode_result(result)))
            break;
    }
    ::_exit(0);
}

} // namespace

std::string encode_spec(const ProcessSpec &spec)
{
    std::string out;
    put_number(out, spec.argv.size());
    for (const auto &a : spec.argv)
        put_text(out, a);
    put_text(out, spec.cwd);
    put_number(out, static_cast<std::uint64_t>(spec.timeout.count()));
    put_number(out, spec.output_cap);
    put_number(out, spec.use_pty);
    put_number(out, spec.extra_env.size());
    for (const auto &e : spec.extra_env)
        put_text(out, e);
    put_number(out, spec.without_our_environment);
    put_number(out, spec.timeout_in_cpu_time);
    return out;
}

ProcessSpec decode_spec(const std::string &bytes)
{
    Reader in{bytes};
    ProcessSpec spec;
    spec.argv.resize(in.number());
    for (auto &a : spec.argv)
        a = in.text();
    spec.cwd = in.text();
    spec.timeout = std::chrono::milliseconds(in.number());
    spec.output_cap = in.number();
    spec.use_pty = in.number() != 0;
    spec.extra_env.resize(in.number());
    for (auto &e : spec.extra_env)
        e = in.text();
    spec.without_our_environment = in.number() != 0;
    spec.timeout_in_cpu_time = in.number() != 0;
    return spec;
}

std::string encode_result(const ProcessResult &r)
{
    std::string out;
    put_number(out, static_cast<std::uint64_t>(r.outcome));
    put_number(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(r.exit_code)));
    put_number(out, static_cast<std::uint64_t>(r.signal));
    put_text(out, r.out);
    put_text(out, r.err);
    put_number(out, r.out_truncated);
    put_number(out, r.used_pty);
    put_text(out, r.spawn_error);
    put_number(out, r.out_of_resources);
    put_number(out, static_cast<std::uint64_t>(r.elapsed.count()));
    return out;
}

ProcessResult decode_result(const std::string &bytes)
{
    Reader in{bytes};
    ProcessResult r;
    r.outcome = static_cast<Outcome>(in.number());
    r.exit_code = static_cast<int>(static_cast<std::int64_t>(in.number()));
    r.signal = static_cast<int>(in.number());
    r.out = in.text();
    r.err = in.text();
    r.out_truncated = in.number() != 0;
    r.used_pty = in.number() != 0;
    r.spawn_error = in.text();
    r.out_of_resources = in.number() != 0;
    r.elapsed = std::chrono::milliseconds(in.number());
    return r;
}

SpawnHelper::SpawnHelper()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error(fmt::format("socketpair: {}", std::strerror(errno)));
    // SIGTERM stays blocked from before the fork in the helper, which then
    // takes it with sigwait: one sent at once is not lost and does not kill it.
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, &old);
    pid_ = fork_own_child(); // its children are its own business, not escaped descendants
    if (pid_ != 0)
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid_ < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error(fmt::format("fork: {}", std::strerror(errno)));
    }
    if (pid_ == 0) {
        // Nothing of the checker's but the connection: another helper's
        // socket, or the checker's own end of this one, held open here
        // would keep a helper from seeing the end.
        ::close(fds[0]);
        ::close_range(3, static_cast<unsigned>(fds[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(fds[1]) + 1, ~0u, 0);
        helper_main(fds[1]);
    }
    ::close(fds[1]);
    fd_ = fds[0];
}

SpawnHelper::~SpawnHelper()
{
    ::close(fd_);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    forget_own_child(pid_);
}

ProcessResult SpawnHelper::run(const ProcessSpec &spec)
{
    std::string reply;
    if (!send_message(fd_, encode_spec(spec)) || !receive_message(fd_, reply)) {
        ProcessResult failed;
        failed.outcome = Outcome::SpawnFailed;
        failed.spawn_error = "the spawn helper is gone";
        // It ends only when told to, or when it could not go on (no thread
        // for its signal watch, killed when memory ran out).
        if (!processes_interrupted())
            abandon_run("the helper process that starts the mutants ended");
        return failed;
    }
    ProcessResult result = decode_result(reply);
    if (result.out_of_resources) // refused in the helper: the campaign cannot go on here either
        abandon_run("cannot start a process: " + result.spawn_error);
    return result;
}

void SpawnHelper::interrupt() { ::kill(pid_, SIGTERM); }

} // namespace zarn
