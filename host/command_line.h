// The bcpolar command line: parses the arguments and runs the command.
#ifndef BCPOLAR_HOST_COMMAND_LINE_H_
#define BCPOLAR_HOST_COMMAND_LINE_H_

namespace bcpolar::host {

// Runs `bcpolar` with its arguments and returns the exit status: help
// exits 0; an unknown option, a missing argument or a bad value prints one
// line to stderr and exits 2.
int RunCommandLine(int argc, char** argv);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_COMMAND_LINE_H_
