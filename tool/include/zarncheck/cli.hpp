// The zarncheck command line: options, the checks they ask for, the report.
#pragma once

namespace zarn {

// Parses the command line, runs the checks and writes the report; the
// result is the process's exit status (0 match, 1 failure, 2 bad input or
// usage, 128+signal when interrupted).
int run_cli(int argc, char **argv);

} // namespace zarn
