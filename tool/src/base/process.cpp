// run_process: fork and exec one child in a session of its own, its standard
// output on a raw pseudo-terminal (or a pipe), standard error on a pipe,
// both read with poll until the child has ended and the descriptors are
// drained; the whole process group is killed on timeout, on an output flood
// and after the child's own exit.
#include "zarncheck/base/process.hpp"
#include "zarncheck/base/words.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

extern char **environ;

namespace zarn {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long to keep reading after the child has ended and its group has been
// killed: the data is already in the kernel's buffers, so this only matters
// when a process that left the group still holds the descriptors.
constexpr milliseconds drain_grace{1000};

// Without pidfd_open the loop looks for the child's exit this often.
constexpr milliseconds exit_poll_slice{10};

// How long a child stopped by us (timeout, interruption) gets between
// SIGTERM and SIGKILL: enough for a compiler driver to remove its
// temporary files, short enough not to be noticed.
constexpr milliseconds stop_grace{300};

// The variable that marks every child and its descendants with the run
// they belong to, so that an orphan can be told apart from the orphans of
// runs still going on in other threads.
constexpr const char run_marker_name[] = "ZARNCHECK_RUN";

// Everything below is guarded by registry_mutex. Forks happen while it is
// held, so that no other thread holds it in a forked child and a sweep
// never sees a child of ours that is not recorded yet.
std::mutex registry_mutex;
std::map<pid_t, std::string> running_groups; // process group id of each running child -> its run marker
std::set<pid_t> own_children;                // children forked here and reaped by their own caller
bool interrupted = false;
std::string abandoned; // why the run was abandoned
pid_t subreaper_pid = 0;     // the process that called become_subreaper (not inherited by fork)
std::string child_temp_root; // where each child gets a private temporary directory
unsigned long run_serial = 0;

// A file descriptor that closes itself.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&other) noexcept : fd_(other.release()) {}
    Fd &operator=(Fd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

struct PipeFds {
    Fd read, write;
};

bool make_pipe(PipeFds &p)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    p.read.reset(fds[0]);
    p.write.reset(fds[1]);
    return true;
}

// A pseudo-terminal pair in raw mode, so that the slave passes bytes through
// unchanged ('\n' stays '\n'). Every descriptor is close-on-exec from the
// start, so that a child started by another thread at the same moment does
// not inherit it (it would keep the slave open and hide the end of output).
bool make_pty(PipeFds &p, std::string &error)
{
    Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid()) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        return false;
    }
    char name[128];
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
        ::ptsname_r(master.get(), name, sizeof name) != 0) {
        error = std::string("pseudo-terminal setup: ") + std::strerror(errno);
        return false;
    }
    Fd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid()) {
        error = std::string("open ") + name + ": " + std::strerror(errno);
        return false;
    }
    termios mode{};
    if (::tcgetattr(slave.get(), &mode) != 0) {
        error = std::string("tcgetattr: ") + std::strerror(errno);
        return false;
    }
    ::cfmakeraw(&mode);
    if (::tcsetattr(slave.get(), TCSANOW, &mode) != 0) {
        error = std::string("tcsetattr: ") + std::strerror(errno);
        return false;
    }
    p.read = std::move(master);
    p.write = std::move(slave);
    return true;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

int open_pidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// The environment of the child: ours, with extra entries replacing
// variables of the same name.
std::vector<std::string> child_environment(const std::vector<std::string> &extra, bool only_extra)
{
    std::vector<std::string> env;
    auto name_of = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
    for (char **e = environ; !only_extra && e && *e; ++e) {
        std::string entry = *e;
        bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string &x) {
            return name_of(x) == name_of(entry);
        });
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::vector<char *> c_strings(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    for (auto &s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// What the child reports through the close-on-exec pipe when it cannot
// start the program.
struct ChildFailure {
    int step; // 0: chdir, 1: exec
    int error;
};

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const char *path, char *const *argv, char *const *envp,
                             const char *cwd, int in, int out, int err, int report)
{
    ::setsid();
    // Its descendants that leave their group and lose their parent come to
    // it, not to the checker, for as long as it runs (the setting outlives
    // execve): another run's end, which ends the orphans that came to the
    // checker, cannot take them, however they hide (a cleared environment,
    // a session of their own). When it ends, they come to the checker and
    // end with its run.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The checker blocks the fatal signals in all its threads and may ignore
    // some; the program under test gets the ordinary dispositions.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            ::signal(sig, SIG_DFL);
    ChildFailure failure{0, 0};
    if (cwd && ::chdir(cwd) != 0) {
        failure.error = errno;
    } else {
        ::execve(path, argv, envp);
        failure = {1, errno};
    }
    ssize_t ignored = ::write(report, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Kills what is left of the group and forgets it. Called while the leader
// is still a zombie or alive, so its id cannot have been reused yet.
void kill_group(pid_t pgid)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    ::kill(-pgid, SIGKILL);
    running_groups.erase(pgid);
}

// Records a child whose group now exists; refused (and the group killed)
// after an interruption.
bool register_group(pid_t pgid, const std::string &marker)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (interrupted) {
        ::kill(-pgid, SIGKILL);
        return false;
    }
    running_groups[pgid] = marker;
    return true;
}

void stop_group_gently(pid_t pgid)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (running_groups.count(pgid))
        ::kill(-pgid, SIGTERM);
}

struct ProcEntry {
    pid_t ppid;
    pid_t pgid;
    bool zombie;
};

// Every process of the system, from /proc/<pid>/stat.
std::map<pid_t, ProcEntry> process_table()
{
    std::map<pid_t, ProcEntry> table;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return table;
    while (dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue; // gone meanwhile
        // "pid (command) state ppid pgrp ...": the command may hold anything, even ")".
        std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 4 >= line.size())
            continue;
        char state = line[close + 2];
        long ppid = 0, pgid = 0;
        if (std::sscanf(line.c_str() + close + 4, "%ld %ld", &ppid, &pgid) != 2)
            continue;
        table[static_cast<pid_t>(pid)] = {static_cast<pid_t>(ppid), static_cast<pid_t>(pgid),
                                          state == 'Z' || state == 'X'};
    }
    ::closedir(proc);
    return table;
}

// The value of the run marker in a process's environment; empty when it has
// none or the environment cannot be read. A process in the middle of an
// exec shows an empty environment for a moment (its new memory is there,
// its environment not yet), so an empty one is read again a few times
// before it counts: on a loaded machine that moment lasts, so up to 100 ms.
std::string run_marker_of(pid_t pid)
{
    std::string prefix = std::string(run_marker_name) + "=";
    for (int attempt = 0; attempt < 21; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream environ_file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        bool empty = true;
        for (std::string entry; std::getline(environ_file, entry, '\0');) {
            empty = false;
            if (entry.compare(0, prefix.size(), prefix) == 0)
                return entry.substr(prefix.size());
        }
        if (!empty || !environ_file.eof())
            return "";
    }
    return "";
}

// With registry_mutex held: kills and reaps the descendants this process
// inherited as a subreaper, that is every descendant outside the subtrees
// of its own children, except (unless everything is asked for) the orphans
// marked as belonging to a run still going on. finished_group is the
// process group of the run that just ended (0: none): until the last of
// its members is gone, the children of a dying member may not have come to
// us yet, so the sweep goes on until then.
void sweep_orphans_locked(bool everything, pid_t finished_group)
{
    std::set<std::string> live_markers;
    for (const auto &group : running_groups)
        live_markers.insert(group.second);
    pid_t self = ::getpid();
    for (int round = 0; round < 2000; ++round) {
        std::map<pid_t, ProcEntry> table = process_table();
        std::map<pid_t, std::vector<pid_t>> children;
        bool group_left = false;
        for (const auto &[pid, entry] : table) {
            children[entry.ppid].push_back(pid);
            // The leader itself is a zombie kept for this: its id cannot be reused meanwhile.
            group_left = group_left || (finished_group > 0 && entry.pgid == finished_group && pid != finished_group);
        }
        std::vector<pid_t> victims, direct, stack;
        for (pid_t child : children[self]) {
            if (own_children.count(child))
                continue;
            if (!everything && !table[child].zombie && live_markers.count(run_marker_of(child)))
                continue;
            direct.push_back(child);
            stack.push_back(child);
        }
        while (!stack.empty()) {
            pid_t pid = stack.back();
            stack.pop_back();
            victims.push_back(pid);
            for (pid_t c : children[pid])
                stack.push_back(c);
        }
        if (victims.empty() && !group_left)
            return;
        if (finished_group > 0)
            ::kill(-finished_group, SIGKILL);
        for (pid_t pid : victims)
            ::kill(pid, SIGKILL);
        for (pid_t pid : direct)
            wait_for(pid);
        if (direct.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // members still dying
    }
}

void sweep_orphans(bool everything, pid_t finished_group = 0)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (subreaper_pid == ::getpid())
        sweep_orphans_locked(everything, finished_group);
}

bool child_has_exited(pid_t pid)
{
    siginfo_t info{};
    int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    return rc == 0 && info.si_pid == pid;
}

// Waits until the child has ended, leaving it a zombie.
void wait_for_exit(pid_t pid)
{
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

// Waits for a child forked by run_process and forgets it.
int reap(pid_t pid)
{
    int status = wait_for(pid);
    std::lock_guard<std::mutex> lock(registry_mutex);
    own_children.erase(pid);
    return status;
}

// A private temporary directory for one child, inside child_temp_root;
// empty when no root is set.
constexpr char child_temp_name[] = "/child-XXXXXX";

std::string make_child_temp(std::string &error)
{
    std::string root;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        root = child_temp_root;
    }
    if (root.empty())
        return "";
    std::string tmpl = root + child_temp_name;
    if (!::mkdtemp(tmpl.data())) {
        error = "cannot create a temporary directory in " + root + ": " + std::strerror(errno);
        return "";
    }
    return tmpl;
}

// One output stream of the child being read.
struct Stream {
    Fd fd;
    std::string *data;
    std::size_t cap;
    bool keep_tail; // keep the last cap bytes instead of the first
    bool cut = false;

    bool open() const { return fd.valid(); }

    // Reads what is there; closes at end of file or EIO (a pty master
    // whose slave side is gone).
    void drain()
    {
        char buffer[65536];
        while (fd.valid()) {
            ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n > 0) {
                append(buffer, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                return;
            } else {
                fd.reset();
            }
        }
    }

    void append(const char *bytes, std::size_t n)
    {
        if (keep_tail) {
            data->append(bytes, n);
            if (data->size() > 2 * cap)
                data->erase(0, data->size() - cap);
            return;
        }
        std::size_t room = cap - std::min(cap, data->size());
        data->append(bytes, std::min(room, n));
        if (n > room)
            cut = true;
    }

    void finish()
    {
        if (keep_tail && data->size() > cap)
            data->erase(0, data->size() - cap);
    }
};

std::string resolve_program(const std::string &name, std::string &error)
{
    if (name.find('/') != std::string::npos)
        return std::filesystem::absolute(name).string();
    std::string path = find_program(name);
    if (path.empty())
        error = "cannot run '" + name + "': command not found";
    return path;
}

} // namespace

namespace {

// Why exec of path failed: a script whose interpreter is missing fails with
// ENOENT too, which would read as if the script itself were not there.
std::string exec_failure(const std::string &path, int error)
{
    if (error == ENOENT) {
        std::ifstream script(path, std::ios::binary);
        std::string first;
        if (script && std::getline(script, first) && first.rfind("#!", 0) == 0) {
            std::string interpreter = first.substr(2);
            interpreter.erase(0, interpreter.find_first_not_of(" \t"));
            interpreter = interpreter.substr(0, interpreter.find_first_of(" \t"));
            // A script saved with Windows line ends names "/bin/sh\r".
            if (!interpreter.empty() && interpreter.back() == '\r') {
                interpreter.pop_back();
                return "its interpreter '" + interpreter + "\\r' does not exist: the script's lines end in CR LF";
            }
            return "its interpreter '" + interpreter + "' does not exist";
        }
    }
    return std::strerror(error);
}

} // namespace

unsigned usable_cores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string find_program(const std::string &name)
{
    auto runnable = [](const std::string &path) {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               ::access(path.c_str(), X_OK) == 0;
    };
    if (name.empty())
        return "";
    if (name.find('/') != std::string::npos)
        return runnable(name) ? name : "";
    const char *env_path = std::getenv("PATH");
    std::string dirs = env_path ? env_path : "/usr/local/bin:/usr/bin:/bin";
    for (const std::string &dir : split_fields(dirs, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        // A relative entry ("." or an empty one) means the current directory
        // of the caller, not the one the child will run in.
        if (runnable(candidate))
            return candidate[0] == '/' ? candidate : std::filesystem::absolute(candidate).string();
    }
    return "";
}

void become_subreaper()
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0)
        subreaper_pid = ::getpid();
}

void set_child_temp_root(const std::string &root)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    child_temp_root = root;
}

void end_all_descendants() { sweep_orphans(true); }

void make_temp_variables_absolute()
{
    for (const char *name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        const char *value = std::getenv(name);
        if (!value || !*value || value[0] == '/')
            continue;
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(value, ec);
        if (ec)
            throw std::runtime_error(fmt::format("no directory for temporary files: {}={}: {}", name, value,
                                                 ec.message()));
        ::setenv(name, absolute.c_str(), 1);
    }
}

ChildTempRoot::ChildTempRoot()
{
    // The first temporary directory of every command: a TMPDIR that names
    // no directory is said to be the cause.
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) {
        const char *named = std::getenv("TMPDIR");
        throw std::runtime_error(fmt::format("no directory for temporary files: TMPDIR={}: {}", named ? named : "",
                                             ec.message()));
    }
    std::string tmpl = (temp / "zarncheck-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a temporary directory " + tmpl + ": " + std::strerror(errno));
    path_ = tmpl;
    set_child_temp_root(path_);
}

std::size_t ChildTempRoot::child_dir_length() const { return path_.size() + std::strlen(child_temp_name); }

ChildTempRoot::~ChildTempRoot()
{
    set_child_temp_root("");
    end_all_descendants(); // nothing may still be writing there
    remove_tree(path_);
}

pid_t fork_own_child()
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    pid_t pid = ::fork();
    if (pid > 0) {
        own_children.insert(pid);
    } else if (pid == 0) {
        // A fresh start: the parent's children are not ours, and being a
        // subreaper is not inherited.
        own_children.clear();
        running_groups.clear();
        subreaper_pid = 0;
    }
    return pid;
}

void forget_own_child(pid_t pid)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    own_children.erase(pid);
}

void remove_tree(const std::string &path)
{
    std::error_code error;
    if (std::filesystem::remove_all(path, error) != static_cast<std::uintmax_t>(-1) && !error)
        return;
    // A child may have left directories it cannot be emptied of (mode 0):
    // give every directory back its owner's rights, then try again.
    namespace fs = std::filesystem;
    ::chmod(path.c_str(), 0700);
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error))
            ::chmod(it->path().c_str(), 0700);
    fs::remove_all(path, error);
}

void interrupt_all_processes()
{
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        if (interrupted)
            return;
        interrupted = true;
        for (const auto &group : running_groups)
            ::kill(-group.first, SIGTERM);
    }
    // The groups still running after the grace are killed; the workers
    // that wait for them then finish.
    std::this_thread::sleep_for(stop_grace);
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (const auto &group : running_groups)
        ::kill(-group.first, SIGKILL);
}

void abandon_run(const std::string &why)
{
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        if (!abandoned.empty())
            return;
        abandoned = why;
    }
    interrupt_all_processes();
}

std::string abandoned_why()
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    return abandoned;
}

bool abandon_if_out_of_resources(const std::exception &e)
{
    if (dynamic_cast<const std::bad_alloc *>(&e)) {
        abandon_run("out of memory");
        return true;
    }
    auto *error = dynamic_cast<const std::system_error *>(&e);
    if (error && (error->code() == std::errc::resource_unavailable_try_again ||
                  error->code() == std::errc::not_enough_memory)) {
        abandon_run(std::string("cannot start a thread: ") + error->code().message());
        return true;
    }
    return false;
}

bool start_thread(std::vector<std::thread> &pool, std::function<void()> fn)
{
    try {
        pool.emplace_back(std::move(fn));
        return true;
    } catch (const std::exception &e) {
        if (!abandon_if_out_of_resources(e))
            abandon_run(std::string("cannot start a thread: ") + e.what());
        return false;
    }
}

bool processes_interrupted()
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    return interrupted;
}

namespace {

// The environment of a child: ours (unless the caller asks for none of
// it), the run marker, the child's private temporary directory and the
// caller's own entries (extra_env), which replace any of the same name.
std::vector<std::string> environment_for(const ProcessSpec &spec, const std::string &marker,
                                         const std::string &temp_dir)
{
    std::vector<std::string> added = {std::string(run_marker_name) + "=" + marker};
    if (!temp_dir.empty())
        for (const char *name : {"TMPDIR", "TMP", "TEMP"})
            added.push_back(std::string(name) + "=" + temp_dir);
    for (const auto &entry : spec.extra_env) {
        std::string name = entry.substr(0, entry.find('='));
        added.erase(std::remove_if(added.begin(), added.end(),
                                   [&](const std::string &a) { return a.substr(0, a.find('=')) == name; }),
                    added.end());
        added.push_back(entry);
    }
    return child_environment(added, spec.without_our_environment);
}

struct Watched {
    int status = 0; // as waitpid gives it
    bool timed_out = false;
};

// The CPU time, user and system, that the process has used so far (also
// as a zombie); zero when it cannot be read.
milliseconds cpu_time_of(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto name_end = stat.rfind(')'); // the command name may hold blanks and parentheses
    if (name_end == std::string::npos)
        return milliseconds(0);
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3, utime field 14 and stime field 15.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        if (n == 15)
            stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks <= 0)
        return milliseconds(0);
    return milliseconds(static_cast<long long>((utime + stime) * 1000 / static_cast<unsigned long long>(ticks)));
}

// Reads the child's output until it has exited and both streams are drained
// (or the grace after its exit is over): at the deadline it gets SIGTERM,
// and SIGKILL after stop_grace; output beyond its cap kills it at once.
// With cpu_timeout the deadline counts the child's CPU time, up to the
// wall limit.
Watched watch_child(pid_t pid, bool running, Stream (&streams)[2], Clock::time_point start, milliseconds timeout,
                    bool cpu_timeout, ProcessResult &result)
{
    Watched watched;
    for (auto &s : streams)
        set_nonblocking(s.fd.get());
    Fd pidfd(open_pidfd(pid));

    // A timeout too long to represent is no limit at all.
    auto deadline = Clock::time_point::max();
    if (timeout < std::chrono::duration_cast<milliseconds>(deadline - start))
        deadline = start + timeout;
    auto wall_limit = deadline;
    if (cpu_timeout &&
        timeout < std::chrono::duration_cast<milliseconds>(Clock::time_point::max() - start) / cpu_timeout_wall_factor)
        wall_limit = start + timeout * cpu_timeout_wall_factor;
    auto drain_deadline = Clock::time_point::max();
    bool exited = false;
    auto end_child = [&]() {
        kill_group(pid);
        // What left the group (setsid, setpgid) and came to us is killed
        // while the leader is still a zombie: it would otherwise keep the
        // output open until drain_grace is over.
        wait_for_exit(pid);
        sweep_orphans(false, pid);
        watched.status = reap(pid);
        exited = true;
        drain_deadline = Clock::now() + drain_grace;
    };
    if (!running)
        end_child();

    while (!exited || streams[0].open() || streams[1].open()) {
        auto now = Clock::now();
        if (!exited && now >= deadline && !watched.timed_out && now < wall_limit) {
            // Timed by its CPU time: a child that has not used its timeout
            // yet (the machine was busy) gets the rest of it.
            milliseconds used = cpu_time_of(pid);
            if (used < timeout) {
                deadline = std::min(now + std::max(timeout - used, milliseconds(10)), wall_limit);
                continue;
            }
        }
        if (!exited && now >= deadline) {
            if (watched.timed_out) { // the grace after SIGTERM is over
                end_child();
                continue;
            }
            // SIGTERM first, so that a compiler can remove its files.
            watched.timed_out = true;
            stop_group_gently(pid);
            deadline = now + stop_grace;
        }
        if (exited && now >= drain_deadline)
            break;

        pollfd fds[3];
        int count = 0;
        for (auto &s : streams)
            if (s.open())
                fds[count++] = {s.fd.get(), POLLIN, 0};
        if (!exited && pidfd.valid())
            fds[count++] = {pidfd.get(), POLLIN, 0};
        auto until = exited ? drain_deadline : deadline;
        auto wait = std::min(std::chrono::duration_cast<milliseconds>(until - now) + milliseconds(1),
                             milliseconds(std::chrono::hours(1)));
        if (!exited && !pidfd.valid())
            wait = std::min(wait, exit_poll_slice);
        if (::poll(fds, static_cast<nfds_t>(count), static_cast<int>(wait.count())) < 0 && errno != EINTR) {
            if (!exited)
                end_child(); // cannot watch it any more: stop it rather than leave it running
            break;
        }

        for (auto &s : streams)
            s.drain();
        if (streams[0].cut && !result.out_truncated) {
            result.out_truncated = true;
            if (!exited)
                ::kill(-pid, SIGKILL);
        }
        // The child may end before or after its last output arrives; its
        // exit only ends the loop once both streams are drained.
        if (!exited && child_has_exited(pid))
            end_child();
    }
    return watched;
}

} // namespace

ProcessResult run_process(const ProcessSpec &spec)
{
    ProcessResult result;
    auto fail = [&](std::string message) {
        result.outcome = Outcome::SpawnFailed;
        result.spawn_error = std::move(message);
        return result;
    };
    // The system refused what every child needs: nothing that runs after
    // this could be told from a fault of the program.
    auto refused = [&](const std::string &what, int error) {
        std::string message = what + ": " + std::strerror(error);
        result.out_of_resources = true;
        abandon_run("cannot start a process: " + message);
        return fail(message);
    };
    if (spec.argv.empty())
        return fail("empty command");
    if (processes_interrupted())
        return fail("interrupted");

    std::string path = resolve_program(spec.argv[0], result.spawn_error);
    if (path.empty())
        return fail(result.spawn_error);
    std::string marker;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        // Of one width for every run: the environment's size moves the
        // child's initial stack, and with it whatever a program that reads
        // an uninitialised slot finds there, so that runs would not repeat.
        marker = fmt::format("{:010}.{:020}", ::getpid(), ++run_serial);
    }
    std::string temp_error;
    std::string temp_dir = make_child_temp(temp_error);
    if (!temp_error.empty())
        return fail(temp_error);
    // Removed when the run is over, after everything that could write there
    // is dead.
    struct TempGuard {
        std::string dir;
        ~TempGuard()
        {
            if (!dir.empty())
                remove_tree(dir);
        }
    } temp_guard{temp_dir};

    std::vector<std::string> args = spec.argv;
    std::vector<std::string> env = environment_for(spec, marker, temp_dir);
    std::vector<char *> argv = c_strings(args), envp = c_strings(env);

    PipeFds out, err, report;
    if (spec.use_pty) {
        result.used_pty = make_pty(out, result.pty_error);
    }
    if ((!result.used_pty && !make_pipe(out)) || !make_pipe(err) || !make_pipe(report))
        return refused("pipe", errno);
    Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null_in.valid())
        return errno == EMFILE || errno == ENFILE ? refused("/dev/null", errno)
                                                  : fail(std::string("/dev/null: ") + std::strerror(errno));

    auto start = Clock::now();
    pid_t pid;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        pid = ::fork();
        if (pid == 0)
            exec_child(path.c_str(), argv.data(), envp.data(), spec.cwd.empty() ? nullptr : spec.cwd.c_str(),
                       null_in.get(), out.write.get(), err.write.get(), report.write.get());
        if (pid > 0)
            own_children.insert(pid);
    }
    if (pid < 0)
        return refused("fork", errno);

    out.write.reset();
    err.write.reset();
    report.write.reset();
    null_in.reset();

    // The report pipe closes on a successful exec (it is close-on-exec), or
    // brings the reason why the child could not start. Either way the
    // child has called setsid by then, so its group exists.
    ChildFailure failure{};
    ssize_t got;
    while ((got = ::read(report.read.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof failure)) {
        reap(pid);
        if (failure.step == 0)
            return fail("cannot enter directory '" + spec.cwd + "': " + std::strerror(failure.error));
        if (failure.error == ENOMEM || failure.error == EAGAIN)
            return refused("exec", failure.error);
        return fail("cannot run '" + spec.argv[0] + "': " + exec_failure(path, failure.error));
    }
    bool running = register_group(pid, marker);

    Stream streams[2] = {{std::move(out.read), &result.out, spec.output_cap, false},
                         {std::move(err.read), &result.err, spec.err_cap, true}};
    Watched watched = watch_child(pid, running, streams, start, spec.timeout, spec.timeout_in_cpu_time, result);
    for (auto &s : streams)
        s.finish();

    result.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    if (watched.timed_out) {
        result.outcome = Outcome::TimedOut;
    } else if (WIFSIGNALED(watched.status)) {
        result.outcome = Outcome::Signaled;
        result.signal = WTERMSIG(watched.status);
    } else {
        result.outcome = Outcome::Exited;
        result.exit_code = WEXITSTATUS(watched.status);
    }
    return result;
}

} // namespace zarn
