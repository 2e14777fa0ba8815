// `ragslice cut` as a program of its own: the same command, without the game's libraries to load.
#include <iostream>
#include <string>
#include <vector>

#include "app/CutCommand.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return app::RunCutCommand(args, std::cout, std::cerr);
}
