// Running what a configuration built: the program (or each of its parts)
// on a pseudo-terminal, and the mixed builds with a reference compiler.
#pragma once

#include "zarncheck/check/build_phase.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zarn {

// A file that the diagnostics of a build name in a temporary directory,
// outside zarncheck's own directories there: the compiler writes temporary
// files of fixed names (not in the TMPDIR it was given), which builds that
// run at once overwrite for each other.
std::optional<std::string> foreign_temp_file(const ConfigResult &result);

// Runs one build and sets the outcomes of the sections it holds. When its
// output has the lines of a section it should have left out and
// ignores_switches (if given) proves that the compiler ignores -D, it is
// judged as the whole program that it is; the sections that were not asked
// for stay left out, unless the run stopped in one of them.
void run_built(const Built &built, const Expected &all, const std::vector<std::string> &wrapper,
               std::chrono::milliseconds timeout, ProcessSlots *slots, ConfigResult &result,
               std::string &note, std::string &fatal, const std::function<bool()> &ignores_switches = {});

// Past a run that stopped in a section (a crash, a timeout, output cut):
// the sections after it that its build held are built again, without it and
// the sections before it, in a directory of their own, and run, until every
// section that builds has an outcome. Each later run leaves out at least the
// section the run before it stopped in, so there are at most as many later
// runs as sections that stopped. With keep, their directories are added to
// kept. Returns the seconds spent building.
double run_past_stops(const Config &config, const CheckSettings &settings, const Expected &expected,
                      const std::vector<std::string> &wrapper, std::chrono::milliseconds timeout,
                      ProcessSlots *slots, ConfigResult &result, CheckOutcome &outcome,
                      const std::function<bool()> &ignores_switches, const std::function<bool()> &drops_switches);

// The two mixed builds of a configuration (--abi-with): the sections that
// built whole, in halves, one half by the compiler under test and the other
// by the reference, in both directions; sections that built only in parts
// are built in halves part by part, in each part's own directory, so that
// the halves hold no sections together that do not build together. Each
// direction gives a result of its own, with an outcome for every section.
std::vector<ConfigResult> check_mixed(const Config &config, const Expected &expected,
                                      const std::vector<Deviation> &deviations,
                                      const CheckSettings &settings, const std::vector<Built> &builds,
                                      const std::vector<std::string> &wrapper,
                                      std::chrono::milliseconds timeout, ProcessSlots *slots,
                                      const ConfigResult &whole, const std::function<bool()> &ignores_switches,
                                      const std::function<bool()> &drops_switches, CheckOutcome &outcome);

} // namespace zarn
