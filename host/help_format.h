// The look of `bcpolar --help` and `bcpolar COMMAND --help`: usage lines
// that show what is required, option texts wrapped to the terminal's usual
// 80 columns, and the tables of choices and exit statuses that the help,
// the man pages and the README share.
#ifndef BCPOLAR_HOST_HELP_FORMAT_H_
#define BCPOLAR_HOST_HELP_FORMAT_H_

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "ordination_choices.h"

namespace bcpolar::host {

constexpr size_t kHelpWidth = 79;        // lines of the help never exceed this
constexpr size_t kHelpNameColumn = 30;   // where the option texts start

// CLI11's formatter with our usage line ("bcpolar run DATA -o OUTDIR
// [OPTIONS]": required positionals and options shown bare, the rest in
// brackets) and wrapped option texts.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter();
  std::string make_usage(const CLI::App* app, std::string name) const override;
  std::string make_option(const CLI::Option* option, bool positional) const override;
  std::string make_option_opts(const CLI::Option* option) const override;
  std::string make_subcommand(const CLI::App* command) const override;
  std::string make_description(const CLI::App* app) const override;
};

// `text` broken into lines of at most `width` characters at blanks; every
// line after the first starts with `indent` blanks (counted in the width).
// Line feeds in `text` are kept.
std::string WrapText(const std::string& text, size_t width, size_t indent);

// "name  summary; also: alias, alias" for each choice, under `heading`,
// wrapped to kHelpWidth: the sections at the end of `bcpolar run --help`.
std::string ChoiceTable(const std::string& heading, const std::vector<NamedChoice>& choices,
                        size_t count);

// "sorensen (bray, bray-curtis, braycurtis), relative-sorensen (...)": the
// names and aliases, for an option's one-line text.
std::string ChoiceNames(const std::vector<NamedChoice>& choices, size_t count);

// The end of `bcpolar run --help`: the formula of each distance measure,
// what each endpoint method and geometry does, and the exit statuses.
std::string RunHelpFooter();

// The exit statuses, the same for every command.
std::string ExitStatusText();

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_HELP_FORMAT_H_
