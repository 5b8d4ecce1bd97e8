// Our own one-line messages for the argument parser's failures: what is
// wrong, with the valid values or the usage line that shows the fix, in
// place of the parser's raw texts.
#ifndef BCPOLAR_HOST_USAGE_ERRORS_H_
#define BCPOLAR_HOST_USAGE_ERRORS_H_

#include <CLI/CLI.hpp>
#include <string>

namespace bcpolar::host {

// The message for `failure`, raised while `app` parsed argv, as one line
// without the line feed: "bcpolar run: --axes needs a value (N)". The
// command named is the subcommand being parsed (argv[1]) when there is one.
std::string ExplainParseError(const CLI::App& app, const CLI::ParseError& failure, int argc,
                              char** argv);

// The names of the commands, for messages: "run, plot, report, convert or run-dir".
std::string CommandList(const CLI::App& app);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_USAGE_ERRORS_H_
