// tarnwick-cli: lets scripts and AI agents reach the notes of the running
// desktop program through its local agent channel.
#include <iostream>

#include "run_cli.h"

int main(int argc, char** argv) {
  const tarnwick::cli::Arguments args(argv + 1, argv + argc);
  const int code = tarnwick::cli::run_cli(args);
  std::cout.flush();
  return code;
}
