// The run driver: checks the command line, opens the two files, runs one pass.
#pragma once

namespace condense::cli {

// Runs the tool on the arguments of main(); returns the exit status.
int run_driver(int argc, char** argv);

}  // namespace condense::cli
