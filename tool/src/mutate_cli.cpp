/*
 * Registers the mutate subcommand with CLI11 and keeps its handle, which is queried after parsing.
 */
#include "zarncheck/mutate_cli.hpp"

#include <CLI/CLI.hpp>

namespace zarn {

// Owned by the parent app; null before registration, which reads as not chosen.
static CLI::App *mutate_app = nullptr;

void register_mutate_subcommand(CLI::App &app)
{
    mutate_app = app.add_subcommand("mutate", "Measure how many miscompilations the program catches");
}

bool mutate_subcommand_chosen(const CLI::App &) { return mutate_app && mutate_app->parsed(); }

int run_mutate_subcommand() { return 2; }

} // namespace zarn
