// brevoly-convert: converts the message files named on the command line.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return brevoly::RunCli(args, std::cout, std::cerr);
}
