// The zarncheck command line: options, the checks they ask for, the report.
#pragma once

namespace zarn {

// Parses the command line, runs the checks and writes the report; the
// result is the process's exit status (0 match, 1 failure, 2 bad input or
// usage, 128+signal when interrupted).
int run_cli(int argc, char **argv);

// Called when nothing is left to stop or remove and only the final output
// is to be written: a signal from then on ends the process at once, even
// while a write blocks on a pipe that nobody reads. False when a signal
// came first (the caller writes nothing; run_cli then ends with it).
bool start_final_output();

} // namespace zarn
