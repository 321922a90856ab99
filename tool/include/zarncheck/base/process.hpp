// Running one child process safely: its own process group, a timeout that
// kills the whole group, a cap on the output kept, and standard output on a
// pseudo-terminal (so the C library line-buffers it and nothing printed
// before a crash is lost) or on a pipe.
//
// Notes for callers (the checker and the mutation analyser share this):
// - The child gets a session and process group of its own, standard input
//   from /dev/null and standard error on a pipe. When it ends, however it
//   ends, whatever is left of its group is killed. In a process that called
//   become_subreaper, the descendants that left the group (setsid, setpgid)
//   are found and killed too. While the child runs, it is itself a child
//   subreaper: its descendants that lose their parent come to it, so that
//   they stay tied to their run whatever they change (session, group,
//   environment).
// - argv[0] without a slash is looked up in PATH (find_program); with a slash
//   it is taken relative to the caller's directory, not to spec.cwd.
// - A timeout stops the group with SIGTERM and, a short grace later,
//   SIGKILL. A timeout too long to represent means no limit.
// - When standard output goes beyond output_cap, the group is killed at once
//   (a program that floods its output is not waited for until the timeout):
//   out_truncated is then true and outcome is Signaled with SIGKILL, so look
//   at out_truncated first.
// - Standard error keeps its last err_cap bytes (the tail of a compiler's
//   diagnostics is what tells why the build failed).
// - After set_child_temp_root, every child gets TMPDIR, TMP and TEMP set to
//   a private directory inside that root, removed when the run is over (so
//   a compiler stopped halfway leaves no files behind).
// - Every child carries ZARNCHECK_RUN=<id of the run> in its environment:
//   that tells an orphan of this run from one of a run still going on.
// - run_process may be called from several threads at once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zarn {

struct ProcessSpec {
    std::vector<std::string> argv;      // argv[0] is looked up in PATH; never run through a shell
    std::string cwd;                    // empty: the current directory
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    std::size_t output_cap = 16u << 20; // bytes of standard output kept; the rest is cut
    std::size_t err_cap = 1u << 20;     // bytes of standard error kept (the last ones)
    bool use_pty = false;               // standard output on a pseudo-terminal in raw mode
    std::vector<std::string> extra_env; // "NAME=value" entries added to the environment
    // Without our own environment: only the run marker, TMPDIR, TMP, TEMP
    // and extra_env. The size of the environment moves a program's initial
    // stack, so a program that reads slots it never wrote behaves the same
    // whatever environment zarncheck itself was started with.
    bool without_our_environment = false;
    // The timeout counts the CPU time that the child has used, not the wall
    // clock (which may run to cpu_timeout_wall_factor times the timeout): on
    // a loaded machine a child that is slow by the clock is no hang, and a
    // child that crashes late crashes in every run rather than timing out
    // in some. For children that compute; one that sleeps waits the longer.
    bool timeout_in_cpu_time = false;
};

constexpr int cpu_timeout_wall_factor = 20;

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
    std::string err;            // standard error (its last err_cap bytes)
    bool out_truncated = false; // output went beyond the cap (the group was killed)
    bool used_pty = false;      // false when a pty was asked for but none could be had
    std::string pty_error;      // why no pty could be had, when one was asked for
    std::string spawn_error;
    // SpawnFailed because the system refused a process, memory or a file
    // descriptor: the run has been abandoned (abandon_run).
    bool out_of_resources = false;
    std::chrono::milliseconds elapsed{0};
};

ProcessResult run_process(const ProcessSpec &spec);

// The path that running name would execute: name itself when it holds a
// slash, else the first executable file of that name in PATH; empty when
// there is none.
std::string find_program(const std::string &name);

// The number of cores this process may run on (its CPU affinity, which
// taskset and container limits narrow), at least 1: the default job count.
unsigned usable_cores();

// For Ctrl-C: stops the process group of every child that run_process is
// running now (SIGTERM, then SIGKILL after a short grace; returns after
// that), and makes later calls refuse to start one (SpawnFailed, spawn_error
// "interrupted"). Safe to call from any thread, but not from a signal
// handler (use a thread that waits for the signal).
void interrupt_all_processes();
bool processes_interrupted();

// When the system refuses a thread or a process (a limit on processes,
// threads, memory or open files), a run cannot go on without taking that
// for a fault of the compiler or the program: abandon_run stops every
// child and refuses later ones, as an interruption does, and records why
// (the first reason given). Each command then ends with its own exit status
// and no report. Safe from any thread.
void abandon_run(const std::string &why);
// Why the run was abandoned; empty while it goes on.
std::string abandoned_why();

// Whether e says that the system refused a thread or memory
// (std::system_error of EAGAIN or ENOMEM, std::bad_alloc); if so, the run is
// abandoned with it.
bool abandon_if_out_of_resources(const std::exception &e);

// Starts fn on a new thread of pool; when the system refuses the thread,
// abandons the run and returns false (the threads already in pool go on
// and are joined as usual).
bool start_thread(std::vector<std::thread> &pool, std::function<void()> fn);

// Makes this process a child subreaper (prctl PR_SET_CHILD_SUBREAPER):
// descendants whose parent dies come to it instead of to init, so that
// run_process can kill and reap those that escaped their process group
// when their run ends. Not inherited by forked children.
void become_subreaper();

// Kills and reaps every descendant of a subreaper but its own children
// (fork_own_child) and what they run: for the end of the program.
void end_all_descendants();

// A relative TMPDIR (TMP, TEMP, TEMPDIR) names a directory from here, but
// children run elsewhere: each becomes the absolute path it names now. Call
// at the start, before any thread reads the environment; throws
// std::runtime_error when the current directory is gone.
void make_temp_variables_absolute();

// Where run_process makes each child's private temporary directory (empty:
// none, the child inherits TMPDIR).
void set_child_temp_root(const std::string &root);

// The program's own temporary directory (mkdtemp in $TMPDIR), made the
// child temp root while it lives; when it goes, every descendant is ended
// (end_all_descendants) and the directory removed with whatever the
// children left in it. Throws std::runtime_error when it cannot be made.
class ChildTempRoot {
  public:
    ChildTempRoot();
    ~ChildTempRoot();
    ChildTempRoot(const ChildTempRoot &) = delete;
    ChildTempRoot &operator=(const ChildTempRoot &) = delete;

    const std::string &path() const { return path_; }
    // The length of the private temporary directory that run_process
    // makes in it for each child.
    std::size_t child_dir_length() const;

  private:
    std::string path_;
};

// fork() for a child that is not run by run_process (a helper process): it
// is recorded as this process's own, so that sweeps for escaped descendants
// leave it and its children alone. Call forget_own_child after reaping it.
pid_t fork_own_child();
void forget_own_child(pid_t pid);

// Removes a directory tree, even one whose directories a child made
// unreadable or unwritable; errors are ignored.
void remove_tree(const std::string &path);

} // namespace zarn
