// bcpolar: the command line host of the Bray-Curtis ordination module.
#include <cstdio>
#include <cstring>
#include <string>

#include "module_runner.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "run-dir") == 0) {
    std::string error;
    if (bcpolar::host::RunModuleInDirectory(bcpolar::host::DefaultModulePath(), argv[2],
                                            &error) != 0) {
      std::fprintf(stderr, "bcpolar: %s\n", error.c_str());
      return 2;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: bcpolar run-dir DIR\n");
  return 2;
}
