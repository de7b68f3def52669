// Entry point of the condense console tool.
#include "cli/run_driver.hpp"

int main(int argc, char** argv) {
  return condense::cli::run_driver(argc, argv);
}
