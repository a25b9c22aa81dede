// lumaris: the object server. Everything but the arguments lives in lumaris_core.
#include <iostream>
#include <string>
#include <vector>

#include "lumaris/LMServer.h"
// The process's global allocation goes through the pool, defined here once for the server and
// every module it loads.
#include "rkmemory/RMGlobalOperators.h"

int main(int argc, char** argv)
{
  return lumaris::Main(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr);
}
