// The bash completion of bcpolar, generated from the same option table that
// parses the arguments, so that every command and option completes.
#ifndef BCPOLAR_HOST_BASH_COMPLETION_H_
#define BCPOLAR_HOST_BASH_COMPLETION_H_

#include <CLI/CLI.hpp>
#include <string>

namespace bcpolar::host {

// A bash script that defines and registers the completion function of
// `app`: command names first, then each command's options; the values of
// an option by its value name (MEASURE, METHOD, GEOMETRY: their names and
// aliases; FILE: files; DIR, OUTDIR: directories; others: nothing).
std::string BashCompletionScript(const CLI::App& app);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_BASH_COMPLETION_H_
