// zarncheck: builds the self-test with one compiler or a matrix, runs it
// safely and holds its transcript against the expected one. Everything
// lives in the library; this only hands over the command line.
#include "zarncheck/check/cli.hpp"

int main(int argc, char **argv) { return zarn::run_cli(argc, argv); }
