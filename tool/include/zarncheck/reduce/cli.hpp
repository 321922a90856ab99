// The "reduce" subcommand (and "reduce-test", the interestingness test that
// C-Vise runs): a reduced reproducer of a section a compiler gets wrong.
#pragma once

namespace CLI {
class App;
}

namespace zarn {

// Adds both subcommands and their options to the application.
void register_reduce_subcommands(CLI::App &app);

// True when the parsed command line chose one of them.
bool reduce_subcommand_chosen();

// Runs the chosen one after parsing; the result is the process's exit status.
int run_reduce_subcommand();

} // namespace zarn
