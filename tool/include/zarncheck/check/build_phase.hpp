// The build phase of a configuration: the builds that hold the sections
// asked for, found by taking a failed build apart.
#pragma once

#include "zarncheck/check/build.hpp"
#include "zarncheck/check/check.hpp"
#include "zarncheck/check/diagnostics.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zarn {

constexpr std::size_t kExcerptLines = 12;      // diagnostic lines quoted per build or section
constexpr std::size_t kExcerptLineBytes = 300; // longer lines are shortened

// Whether names holds name (section lists are short).
inline bool contains(const std::vector<std::string> &names, const std::string &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A program built and ready to run: its directory, and the sections it holds.
struct Built {
    std::string dir;
    std::string executable;
    std::vector<std::string> sections;
};

// Builds the configuration's sections, taking a failed build apart until
// what is left builds or nothing is: sections that its diagnostics trace to
// are dropped and the rest rebuilt; when they trace to nothing, parts of
// the sections are built in parallel (each in its own copy of lib/, since a
// young compiler may use fixed file names where it runs) to learn which
// build.
class BuildPhase {
  public:
    BuildPhase(const Config &config, const CheckSettings &settings, WorkDir &work, ProcessSlots *slots,
               ConfigResult &result, const std::vector<std::string> &all, std::function<bool()> ignores_switches,
               std::function<bool()> drops_switches)
        : config_(config), settings_(settings), work_(work), slots_(slots), result_(result), all_(all),
          ignores_switches_(std::move(ignores_switches)), drops_switches_(std::move(drops_switches))
    {
    }

    // The builds to run (none when nothing builds); sets fatal when the
    // compiler cannot be started. A section is said not to build only when
    // it does not build alone: one that diagnostics blamed is built alone
    // at the end (in parallel). Those that build alone are then built with
    // the rest, so that the whole picture comes from one program; when that
    // fails too, they run apart and the result says the sections build only
    // in parts.
    std::vector<Built> run(const std::vector<std::string> &wanted, const ProgressFn &progress);

    std::string fatal;
    std::vector<KeptBuild> kept_parts; // with keep: the part builds left behind

  private:
    std::vector<Built> find_builds(std::vector<std::string> left, const ProgressFn &progress);

    bool several_switches(const std::vector<std::string> &sections) const;

    // Whether the compiler drops some of several -D options (it may keep
    // only the first or the last): asked before the first build that needs
    // more than one. Such a compiler builds each section alone, with
    // one switch, and the verdict says why.
    bool drops_switches();

    // Each section built alone (with one switch), in parallel; returns those
    // that build, and the others do not build.
    std::vector<Built> build_alone(const std::vector<std::string> &sections);

    std::pair<BuildResult, BuildAttempt> build(const std::string &dir, const std::vector<std::string> &sections,
                                               bool split);

    // The diagnostics from line first on; a failure that is not a plain
    // non-zero exit (a timeout, a signal, no output file) is said first.
    Excerpt excerpt(const BuildResult &b, std::size_t first) const;

    // The diagnostics about one section of a build that held others too.
    Excerpt excerpt_about(const BuildResult &b, const std::vector<std::string> &lines, const SectionLines &source,
                          const std::string &section) const;

    void not_built(const std::string &section, const Excerpt &diagnostics);

    struct PartBuild {
        std::unique_ptr<WorkDir> dir;
        BuildResult result;
        BuildAttempt attempt;
        std::string error;
    };

    // Builds each part in its own copy of lib/, in parallel; the attempts
    // are recorded in the order of the parts.
    std::vector<PartBuild> build_parts(const std::vector<std::vector<std::string>> &parts);

    // Learns which of the sections build: parts of them are built in
    // parallel, about one per job; a part that builds clears its sections, a
    // part that fails is split again (and the sections its diagnostics trace
    // to are marked at once) until single sections are left. When every part
    // of a round fails without saying why, the fault is likely common to
    // them all, and the next round builds single sections. Returns the parts
    // that build.
    std::vector<Built> build_apart(const std::vector<std::string> &sections, const SectionLines &source);

    const Config &config_;
    const CheckSettings &settings_;
    WorkDir &work_;
    ProcessSlots *slots_;
    ConfigResult &result_;
    const std::vector<std::string> &all_;
    std::function<bool()> ignores_switches_;
    std::function<bool()> drops_switches_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<WorkDir>> part_dirs_; // where the parts that build are
    std::vector<std::string> blamed_;                  // said not to build by diagnostics only
    std::optional<bool> drops_;                        // the compiler drops some of several -D options
};

} // namespace zarn
