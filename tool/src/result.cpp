/*
 * Maps a verdict to a static string that callers must not free.
 */
#include "zarncheck/result.hpp"

namespace zarn {

const char *verdict_name(Verdict v)
{
    switch (v) {
    case Verdict::Match: return "match";
    case Verdict::ExpectedDeviation: return "expected deviation";
    case Verdict::Differs: return "differs";
    case Verdict::BuildFailed: return "build failed";
    case Verdict::Crashed: return "crashed";
    case Verdict::TimedOut: return "timed out";
    }
    // Reached only by a value outside the cases above.
    return "unknown";
}

} // namespace zarn
