// Where zarncheck finds the program and its expected data: an installed
// zarncheck (bin/zarncheck) reads them from ../share/zarntest beside it, a
// build in the source tree from that tree.
#pragma once

#include <string>

namespace zarn {

// The variable that names the data root when --root does not.
constexpr const char *root_variable = "ZARNTEST_ROOT";

// --root's help, the same for every subcommand.
inline constexpr const char *root_help =
    "Data root holding lib/ and expected/ (default: $ZARNTEST_ROOT, else ../share/zarntest beside the "
    "zarncheck executable, else the source tree it was built in)";

// The data root: holds lib/ and expected/, and for mutate its equivalents
// list. given is --root (empty: not given), which wins; then
// $ZARNTEST_ROOT; then ../share/zarntest beside the executable, then the
// source tree zarncheck was built from, whichever holds lib/zarntest.c
// first. Throws InputError naming the places it looked when none does.
std::string data_root(const std::string &given);

// The directory of mutate's data files (equivalent-mutants.tsv,
// compiler-flags.tsv): ROOT/tests/mutate in the source tree, else
// ROOT/mutate, as installed.
std::string mutate_data_dir(const std::string &root);

// "1.0.0".
const char *tool_version();

// The SHA-256 of the zarntest.c in source_dir; throws when it cannot be read.
std::string program_digest(const std::string &source_dir);

// The current time in UTC as ISO 8601, "2027-01-02T23:55:04Z".
std::string utc_timestamp();

} // namespace zarn
