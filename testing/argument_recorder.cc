// Stands in for the programs comshell starts, in its tests: appends its
// arguments (testing/argument_record.h) to arguments.txt in its current
// directory; copies its standard input to its standard output; exits with
// status 3 when its name starts with "fail", else 0.
#include <fstream>
#include <iostream>
#include <span>
#include <string>

#include "testing/argument_record.h"

int main(int argc, char** argv) {
  {
    std::ofstream record("arguments.txt", std::ios::binary | std::ios::app);
    record << platform::argument_record(std::span(argv + 1, static_cast<std::size_t>(argc - 1)));
    if (!record) {
      return 2;
    }
  }
  char byte;
  while (std::cin.get(byte)) {
    std::cout.put(byte);
  }
  std::cout.flush();
  std::string name = argv[0];
  name = name.substr(name.rfind('/') + 1);
  return name.starts_with("fail") ? 3 : 0;
}
