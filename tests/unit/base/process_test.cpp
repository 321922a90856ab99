// run_process against a small C child (tests/unit/fixtures/process_child.c,
// compiled once per run) that prints through buffered stdio and then
// crashes, hangs, floods or exits.
#include "zarncheck/base/process.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zarn::Outcome;
using zarn::ProcessSpec;
using zarn::run_process;

namespace {

class ProcessTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/zarn-process-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        child = dir + "/child";
        ProcessSpec cc;
        cc.argv = {"cc", "-o", child, std::string(ZARN_TEST_DATA) + "/unit/fixtures/process_child.c"};
        auto built = run_process(cc);
        ASSERT_EQ(built.outcome, Outcome::Exited) << built.spawn_error;
        ASSERT_EQ(built.exit_code, 0) << built.err;
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    static ProcessSpec spec(std::vector<std::string> args, bool pty = true)
    {
        ProcessSpec s;
        s.argv = {child};
        s.argv.insert(s.argv.end(), args.begin(), args.end());
        s.use_pty = pty;
        s.timeout = 20s;
        return s;
    }

    // True when the process is gone or a zombie nobody has reaped yet.
    static bool gone(pid_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return true;
        auto close_paren = line.rfind(')');
        return close_paren != std::string::npos && line.compare(close_paren + 2, 1, "Z") == 0;
    }

    static pid_t read_pid(const std::string &file)
    {
        std::ifstream in(file);
        int pid = 0;
        in >> pid;
        return pid;
    }

    static std::string dir, child;
};

std::string ProcessTest::dir, ProcessTest::child;

// On a terminal the C library line-buffers, so the lines printed before the
// crash survive it; on a pipe they die in the buffer. Raw mode keeps '\n'.
TEST_F(ProcessTest, PtyKeepsLinesPrintedBeforeACrashAndAPipeLosesThem)
{
    auto on_pty = run_process(spec({"crash"}, true));
    EXPECT_TRUE(on_pty.used_pty);
    EXPECT_EQ(on_pty.outcome, Outcome::Signaled);
    EXPECT_EQ(on_pty.signal, SIGSEGV);
    EXPECT_EQ(on_pty.out, "one\ntwo\n");

    auto on_pipe = run_process(spec({"crash"}, false));
    EXPECT_FALSE(on_pipe.used_pty);
    EXPECT_EQ(on_pipe.outcome, Outcome::Signaled);
    EXPECT_EQ(on_pipe.out, "");
}

TEST_F(ProcessTest, ReportsExitCodeAndKeepsStreamsApart)
{
    for (bool pty : {true, false}) {
        for (int code : {0, 3}) {
            auto r = run_process(spec({"exit", std::to_string(code)}, pty));
            EXPECT_EQ(r.outcome, Outcome::Exited);
            EXPECT_EQ(r.exit_code, code);
            EXPECT_EQ(r.out, "out\n");
            EXPECT_EQ(r.err, "err\n");
        }
    }
}

TEST_F(ProcessTest, HangIsKilledWithItsWholeGroupAfterTheTimeout)
{
    std::string pid_file = dir + "/hang.pid";
    auto s = spec({"hang", pid_file});
    s.timeout = 300ms;
    auto r = run_process(s);
    EXPECT_EQ(r.outcome, Outcome::TimedOut);
    EXPECT_EQ(r.out, "started\n");
    pid_t grandchild = read_pid(pid_file);
    ASSERT_GT(grandchild, 0);
    for (int i = 0; i < 100 && !gone(grandchild); ++i)
        ::usleep(10000); // SIGKILL is delivered asynchronously
    EXPECT_TRUE(gone(grandchild));
}

// A grandchild that keeps the terminal open must neither hold up the result
// nor outlive the child.
TEST_F(ProcessTest, GrandchildIsKilledAfterANormalExit)
{
    std::string pid_file = dir + "/leave.pid";
    auto r = run_process(spec({"leave", pid_file}));
    EXPECT_EQ(r.outcome, Outcome::Exited);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "done\n");
    pid_t grandchild = read_pid(pid_file);
    ASSERT_GT(grandchild, 0);
    for (int i = 0; i < 100 && !gone(grandchild); ++i)
        ::usleep(10000);
    EXPECT_TRUE(gone(grandchild));
}

// A flood is cut at the cap and stopped there, not left running until the
// timeout.
TEST_F(ProcessTest, OutputBeyondTheCapIsCut)
{
    for (bool pty : {true, false}) {
        auto s = spec({"flood"}, pty);
        s.output_cap = 1000;
        auto r = run_process(s);
        EXPECT_EQ(r.out.size(), 1000u);
        EXPECT_TRUE(r.out_truncated);
        EXPECT_EQ(r.outcome, Outcome::Signaled);
        EXPECT_EQ(r.signal, SIGKILL);
    }
}

TEST_F(ProcessTest, SpawnFailuresSayWhy)
{
    struct Case {
        std::vector<std::string> argv;
        std::string cwd, message;
    } cases[] = {
        {{"zarn-no-such-command"}, "", "cannot run 'zarn-no-such-command': command not found"},
        {{"/nonexistent/prog"}, "", "cannot run '/nonexistent/prog': No such file or directory"},
        {{dir}, "", "cannot run '" + dir + "': Permission denied"},
        {{child, "exit", "0"}, "/nonexistent", "cannot enter directory '/nonexistent': No such file or directory"},
        {{}, "", "empty command"},
    };
    for (const auto &c : cases) {
        ProcessSpec s;
        s.argv = c.argv;
        s.cwd = c.cwd;
        auto r = run_process(s);
        EXPECT_EQ(r.outcome, Outcome::SpawnFailed);
        EXPECT_EQ(r.spawn_error, c.message);
    }
}

TEST_F(ProcessTest, RunsInTheGivenDirectoryWithExtraEnvironment)
{
    ::setenv("ZARN_TEST_VAR", "outer", 1);
    auto s = spec({"getenv", "ZARN_TEST_VAR"});
    s.extra_env = {"ZARN_TEST_VAR=inner"};
    EXPECT_EQ(run_process(s).out, "inner\n");

    // Without our environment the child has the run marker and what it is
    // given, nothing of ours.
    ProcessSpec bare;
    bare.argv = {"env"};
    bare.extra_env = {"ZARN_GIVEN=1"};
    bare.without_our_environment = true;
    std::string env = run_process(bare).out;
    EXPECT_EQ(env.find("ZARN_TEST_VAR"), std::string::npos) << env;
    EXPECT_EQ(env.find("PATH="), std::string::npos) << env;
    EXPECT_NE(env.find("ZARN_GIVEN=1\n"), std::string::npos) << env;
    EXPECT_NE(env.find("ZARNCHECK_RUN="), std::string::npos) << env;

    ProcessSpec pwd;
    pwd.argv = {"pwd"};
    pwd.cwd = dir;
    EXPECT_EQ(run_process(pwd).out, fs::canonical(dir).string() + "\n");
}

ProcessSpec shell(const std::string &script, std::chrono::milliseconds timeout = 20s)
{
    ProcessSpec s;
    s.argv = {"sh", "-c", script};
    s.timeout = timeout;
    return s;
}

// SIGTERM first, so that a compiler can remove its files; one that ignores
// it is killed after the grace all the same.
TEST(StopGently, TimeoutSendsSigtermBeforeSigkill)
{
    auto heeds = run_process(shell("trap 'echo term; exit 3' TERM; while :; do sleep 0.01; done", 200ms));
    EXPECT_EQ(heeds.outcome, Outcome::TimedOut);
    EXPECT_EQ(heeds.out, "term\n");

    auto ignores = run_process(shell("trap '' TERM; while :; do :; done", 200ms));
    EXPECT_EQ(ignores.outcome, Outcome::TimedOut);
    EXPECT_LT(ignores.elapsed, 5s);
}

// A timeout in CPU time lets a child that waits (as one starved by a busy
// machine does) run past the clock's timeout, up to the wall limit, and
// still stops one that computes without end.
TEST(CpuTimeout, CountsTheChildsCpuTimeNotTheClock)
{
    auto sleeper = shell("sleep 0.4; echo done", 100ms);
    EXPECT_EQ(run_process(sleeper).outcome, Outcome::TimedOut);
    sleeper.timeout_in_cpu_time = true;
    auto slept = run_process(sleeper);
    EXPECT_EQ(slept.outcome, Outcome::Exited);
    EXPECT_EQ(slept.out, "done\n");

    auto busy = shell("while :; do :; done", 100ms);
    busy.timeout_in_cpu_time = true;
    auto spun = run_process(busy);
    EXPECT_EQ(spun.outcome, Outcome::TimedOut);
    EXPECT_LT(spun.elapsed, 100ms * zarn::cpu_timeout_wall_factor + 1s);

    auto hang = shell("sleep 5", 50ms);
    hang.timeout_in_cpu_time = true;
    auto hung = run_process(hang);
    EXPECT_EQ(hung.outcome, Outcome::TimedOut);
    EXPECT_LT(hung.elapsed, 3s);
}

// Each child gets a TMPDIR of its own inside the root, gone after the run.
TEST(ChildTemp, EveryChildHasAPrivateTemporaryDirectory)
{
    char tmpl[] = "/tmp/zarn-temp-root-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    zarn::set_child_temp_root(root);
    auto r = run_process(shell("echo \"$TMPDIR $TMP $TEMP\"; touch \"$TMPDIR/left\""));
    zarn::set_child_temp_root("");
    std::string dir = r.out.substr(0, r.out.find(' '));
    EXPECT_EQ(r.out, dir + " " + dir + " " + dir + "\n");
    EXPECT_EQ(dir.compare(0, root.size() + 1, root + "/"), 0) << dir;
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(fs::is_empty(root));
    fs::remove_all(root);
}

// A grandchild that left the group (setsid) comes to a subreaper when its
// parent ends, and is killed with the run.
TEST(Subreaper, EscapedGrandchildIsKilledWithItsRun)
{
    zarn::become_subreaper();
    auto r = run_process(shell("setsid sleep 300 & echo $!"));
    ASSERT_EQ(r.outcome, Outcome::Exited);
    pid_t escaped = std::stoi(r.out);
    EXPECT_EQ(::kill(escaped, 0), -1) << "pid " << escaped << " still there";
}

TEST(FindProgram, LooksUpPathOnlyForBareNames)
{
    EXPECT_EQ(zarn::find_program("sh").empty(), false);
    EXPECT_EQ(zarn::find_program("zarn-no-such-command"), "");
    EXPECT_EQ(zarn::find_program("/bin/sh"), "/bin/sh");
    EXPECT_EQ(zarn::find_program("/nonexistent/sh"), "");
    EXPECT_EQ(zarn::find_program(""), "");
}

} // namespace

// The default job count follows the CPU affinity (taskset, container
// limits), not the number of cores the machine has.
TEST(UsableCores, FollowTheAffinity)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(zarn::usable_cores(), static_cast<unsigned>(CPU_COUNT(&all)));
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(zarn::usable_cores(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}
