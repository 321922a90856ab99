#include "zarncheck/mutate/spawn.hpp"

#include <gtest/gtest.h>

namespace zarn {
namespace {

ProcessSpec shell(const std::string &script, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    ProcessSpec spec;
    spec.argv = {"sh", "-c", script};
    spec.timeout = timeout;
    return spec;
}

TEST(MutateSpawnHelper, RunsCommandsLikeRunProcess)
{
    SpawnHelper helper;
    // Any bytes come back whole, as do the exit status and standard error.
    ProcessResult r = helper.run(shell("printf 'a\\000\\377b'; echo oops >&2; exit 3"));
    EXPECT_EQ(r.outcome, Outcome::Exited);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, std::string("a\0\xff" "b", 4));
    EXPECT_EQ(r.err, "oops\n");
    // The helper keeps serving: a hang is cut at the timeout, a crash is a signal.
    r = helper.run(shell("sleep 5", std::chrono::milliseconds(100)));
    EXPECT_EQ(r.outcome, Outcome::TimedOut);
    r = helper.run(shell("kill -SEGV $$"));
    EXPECT_EQ(r.outcome, Outcome::Signaled);
    EXPECT_EQ(r.signal, 11);
    // Address-space randomization is off for the children, so campaigns repeat.
    r = helper.run(shell("cat /proc/self/personality"));
    ASSERT_EQ(r.outcome, Outcome::Exited);
    EXPECT_TRUE(std::stoul(r.out, nullptr, 16) & 0x0040000) << r.out;
    ProcessSpec missing;
    missing.argv = {"/nonexistent/program"};
    EXPECT_EQ(helper.run(missing).outcome, Outcome::SpawnFailed);
}

TEST(MutateSpawnHelper, InterruptStopsTheChildAndLaterOnes)
{
    SpawnHelper helper;
    helper.interrupt();
    // Once the helper has taken the interrupt, nothing starts any more.
    ProcessResult r;
    for (int i = 0; i < 50 && r.spawn_error != "interrupted"; ++i)
        r = helper.run(shell("sleep 0.02"));
    EXPECT_EQ(r.outcome, Outcome::SpawnFailed);
    EXPECT_EQ(r.spawn_error, "interrupted");
}

TEST(MutateSpawnHelper, SpecsSurviveTheEncoding)
{
    ProcessSpec spec = shell("true");
    spec.cwd = "/tmp";
    spec.output_cap = 12345;
    spec.extra_env = {"A=1"};
    spec.without_our_environment = true;
    spec.timeout_in_cpu_time = true;
    ProcessSpec back = decode_spec(encode_spec(spec));
    EXPECT_EQ(back.argv, spec.argv);
    EXPECT_EQ(back.cwd, "/tmp");
    EXPECT_EQ(back.timeout, spec.timeout);
    EXPECT_EQ(back.output_cap, 12345u);
    EXPECT_EQ(back.extra_env, spec.extra_env);
    EXPECT_TRUE(back.without_our_environment);
    EXPECT_TRUE(back.timeout_in_cpu_time);
    EXPECT_THROW(decode_spec(encode_spec(spec).substr(0, 10)), std::runtime_error);
}

} // namespace
} // namespace zarn
