/*
 * Lays out the help text of the command line in two columns, names on the left and wrapped texts
 * on the right. CLI11 calls the make_ methods while it builds a help page, and they hand their
 * texts to WrapText, which does the line breaking. ChoiceTable sets lists of named choices in the
 * same manner with a column of its own, and RunHelpFooter joins such tables with the exit codes.
 */
#include "help_format.h"

#include <sstream>

namespace bcpolar::host {

HelpFormatter::HelpFormatter() {
  // The methods below pad to kHelpNameColumn themselves; this gives the base class the same column
  // for what it still lays out.
  column_width(kHelpNameColumn);
  label("Positionals", "Arguments");
  label("Subcommands", "Commands");
}

std::string HelpFormatter::make_subcommand(const CLI::App* command) const {
  std::string name = "  " + command->get_name();
  // Precondition: the two blanks and the name take at most kHelpNameColumn characters, as the pad
  // count is an unsigned difference.
  return name + std::string(kHelpNameColumn - name.size(), ' ') +
         WrapText(command->get_description(), kHelpWidth, kHelpNameColumn) + "\n";
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  const std::string& description = app->get_description();
  return description.empty() ? "" : WrapText(description, kHelpWidth, 0) + "\n\n";
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
  std::string usage = "Usage: " + name;
  std::string required, optional;
  // Required options are gathered here but added after the positionals, each with its short name
  // if it has one. `optional` is assigned, not appended, so [OPTIONS] shows once however many
  // there are.
  for (const CLI::Option* option : app->get_options()) {
    if (option->get_positional()) continue;
    if (option->get_required()) {
      std::string shortName = option->get_snames().empty() ? "--" + option->get_lnames()[0]
                                                           : "-" + option->get_snames()[0];
      required += " " + shortName + " " + option->get_type_name();
    } else {
      optional = " [OPTIONS]";
    }
  }
  for (const CLI::Option* option : app->get_options()) {
    if (!option->get_positional()) continue;
    const std::string shown = option->get_name(true, false);
    usage += option->get_required() ? " " + shown : " [" + shown + "]";
  }
  usage += required + optional;
  // CLI11 holds option groups as subcommands without a name; they are not commands a user can
  // type, so they do not count.
  if (!app->get_subcommands([](const CLI::App* command) { return !command->get_name().empty(); })
           .empty())
    usage += " COMMAND";
  return usage + "\n";
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool positional) const {
  std::string name = "  " + make_option_name(option, positional) + make_option_opts(option);
  std::string description = make_option_desc(option);
  std::string line = name;
  // At least two blanks part name and text. A name that would leave fewer stands on its own line,
  // which also keeps the subtraction below from going under zero.
  if (name.size() + 1 >= kHelpNameColumn)
    line += "\n" + std::string(kHelpNameColumn, ' ');
  else
    line += std::string(kHelpNameColumn - name.size(), ' ');
  return line + WrapText(description, kHelpWidth, kHelpNameColumn) + "\n";
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  // The usage line shows what is required, and the texts say which options
  // repeat; the list only names the value.
  std::string opts = CLI::Formatter::make_option_opts(option);
  for (const std::string marker : {" REQUIRED", " ..."}) {
    size_t at = opts.find(marker);
    if (at != std::string::npos) opts.erase(at, marker.size());
  }
  // Which options exclude or need which is the texts' to say.
  for (const std::string marker : {" Excludes:", " Needs:"}) {
    size_t at = opts.find(marker);
    if (at != std::string::npos) opts.erase(at);
  }
  return opts;
}

// Fills lines greedily, counting bytes. With width 20 and indent 10, "alpha beta gamma" breaks
// before "gamma": 10 + 5 + 1 + 4 = 20 still fits, 10 + 10 + 1 + 5 = 26 does not. A word too long
// for a line is left whole. The result has no final line end; callers add it.
std::string WrapText(const std::string& text, size_t width, size_t indent) {
  std::string wrapped, line;
  size_t lineStart = indent;  // the first line starts after the caller's own text
  auto flush = [&](bool last) {
    wrapped += line;
    if (!last) wrapped += "\n" + std::string(indent, ' ');
    line.clear();
    lineStart = indent;
  };
  std::istringstream paragraphs(text);
  std::string paragraph;
  bool firstParagraph = true;
  while (std::getline(paragraphs, paragraph)) {
    // Each line end in the text starts a new line even when nothing is pending, so blank lines
    // between paragraphs survive.
    if (!firstParagraph) flush(false);
    firstParagraph = false;
    std::istringstream words(paragraph);
    std::string word;
    while (words >> word) {
      if (!line.empty() && lineStart + line.size() + 1 + word.size() > width) flush(false);
      line += (line.empty() ? "" : " ") + word;
    }
  }
  flush(true);
  return wrapped;
}

std::string ChoiceNames(const std::vector<NamedChoice>& choices, size_t count) {
  std::string names;
  for (size_t k = 0; k < count && k < choices.size(); ++k) {
    names += (names.empty() ? "" : ", ") + choices[k].name;
    if (!choices[k].aliases.empty()) names += " (" + JoinNames(choices[k].aliases) + ")";
  }
  return names;
}

std::string ChoiceTable(const std::string& heading, const std::vector<NamedChoice>& choices,
                        size_t count) {
  constexpr size_t kNameColumn = 22;
  std::string table = WrapText(heading, kHelpWidth, 0) + "\n";
  for (size_t k = 0; k < count && k < choices.size(); ++k) {
    const NamedChoice& choice = choices[k];
    std::string text = choice.summary;
    if (!choice.aliases.empty()) text += "; also: " + JoinNames(choice.aliases);
    std::string name = "  " + choice.name;
    // The rule of make_option: a 17-letter name makes 19 characters with its blanks and gets 3
    // more, while one of 19 letters makes 21 and pushes its text to the next line.
    name += name.size() + 1 >= kNameColumn ? "\n" + std::string(kNameColumn, ' ')
                                           : std::string(kNameColumn - name.size(), ' ');
    table += name + WrapText(text, kHelpWidth, kNameColumn) + "\n";
  }
  return table;
}

std::string RunHelpFooter() {
  // The counts 8, 4 and 2 take the first entries of each list, so the order of those lists decides
  // what is shown, and a choice added beyond a count stays out of the help.
  return ChoiceTable("Distance measures (--distance), for sample units a and b with totals A and B:",
                     DistanceChoices(), 8) +
         "  (sums run over the columns)\n" +
         "\n" +
         ChoiceTable("Endpoint methods (--endpoints; --then after the --ends pairs):",
                     EndpointChoices(), 4) +
         "\n" +
         WrapText("Choose variance-regression unless you have a reason not to; original for "
                  "the classic method; subjective to test a known gradient. Before a "
                  "minimum-deviation run of more than a few seconds, bcpolar says how long it "
                  "will take at the table's size.",
                  kHelpWidth, 0) +
         "\n\n" +
         ChoiceTable("Geometries (--minimize, --projection, --residuals):", GeometryChoices(), 2) +
         "\n" + ExitStatusText();
}

std::string ExitStatusText() {
  // Broken by hand and not passed through WrapText, which would collapse the aligned blanks; new
  // lines have to be kept within the width by hand.
  return "Exit status:\n"
         "  0    success\n"
         "  1    the command ran and failed (the ordination's own message follows on\n"
         "       stderr), or its outputs could not be written\n"
         "  2    bad arguments or input: one line on stderr says what and how to fix\n"
         "       it; nothing was run\n"
         "  130  interrupted (Ctrl-C)\n";
}

}  // namespace bcpolar::host
