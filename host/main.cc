// bcpolar: the command line host of the Bray-Curtis ordination module.
#include "command_line.h"

int main(int argc, char** argv) { return bcpolar::host::RunCommandLine(argc, argv); }
