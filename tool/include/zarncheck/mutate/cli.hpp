// The "mutate" subcommand: mutation analysis of the program's assembly.
#pragma once

namespace CLI {
class App;
}

namespace zarn {

// Adds the subcommand and its options to the application.
void register_mutate_subcommand(CLI::App &app);

// True when the parsed command line chose the subcommand.
bool mutate_subcommand_chosen(const CLI::App &app);

// Runs it after parsing; the result is the process's exit status.
int run_mutate_subcommand();

} // namespace zarn
