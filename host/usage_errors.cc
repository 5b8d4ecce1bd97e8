/*
 * Turns a parser failure into one line by finding the command in argv[1], then choosing a wording
 * by the failure's kind. Names and values are cut out of the parser's own English text, so the
 * literal phrases searched for must match what the CLI library writes. The options found by those
 * names supply the value names and usage shown. Where a phrase is not found, most branches fall
 * back to the parser's text.
 */
#include "usage_errors.h"

#include <map>

#include "help_format.h"

namespace bcpolar::host {

namespace {

// The command argv[1] names, or nullptr.
const CLI::App* NamedCommand(const CLI::App& app, int argc, char** argv) {
  if (argc < 2) return nullptr;
  // The empty filter lists every subcommand, not just those already parsed, so the command is
  // found even when parsing failed early.
  for (const CLI::App* command : app.get_subcommands({}))
    if (command->check_name(argv[1])) return command;
  return nullptr;
}

std::string Trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// The option of `command` called `name` ("--axes", "-o", "DATA"), or nullptr.
const CLI::Option* FindOption(const CLI::App* command, const std::string& name) {
  if (command == nullptr) return nullptr;
  for (const CLI::Option* option : command->get_options()) {
    // Three forms are compared because the parser's texts may name an option by its display name,
    // by one of its flags or by its positional name.
    if (option->get_name() == name || option->check_name(name) ||
        option->get_name(true, false) == name)
      return option;
  }
  return nullptr;
}

// What a numeric option takes, for the options whose values are numbers.
std::string Expected(const std::string& option) {
  static const std::map<std::string, std::string> expected = {
      {"--axes", "a whole number from 1 to 99"},
      {"--threads", "a whole number from 1 to 1024"},
      {"--residual-matrix", "the number of an axis, from 1 to --axes"},
  };
  auto it = expected.find(option);
  return it != expected.end() ? it->second : "";
}

std::string ValueName(const CLI::Option* option) {
  // The leading space lets the result be appended directly to an option's name, and an option
  // without a value name adds nothing.
  return option != nullptr && !option->get_type_name().empty() ? " " + option->get_type_name()
                                                               : "";
}

}  // namespace

std::string CommandList(const CLI::App& app) {
  std::vector<std::string> names;
  // A command with an empty group is hidden from help, and so is left out of the messages too.
  for (const CLI::App* command : app.get_subcommands({}))
    if (!command->get_group().empty()) names.push_back(command->get_name());
  std::string list;
  // The first name is tested before the last, so a single name gets no separator; three names give
  // "a, b or c".
  for (size_t k = 0; k < names.size(); ++k)
    list += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
  return list;
}

std::string ExplainParseError(const CLI::App& app, const CLI::ParseError& failure, int argc,
                              char** argv) {
  const CLI::App* command = NamedCommand(app, argc, argv);
  const std::string prefix = command != nullptr ? "bcpolar " + command->get_name() : "bcpolar";
  const std::string help = " (see " + prefix + " --help)";
  const std::string kind = failure.get_name();
  const std::string text = failure.what();

  // Must come first: the tests below read argv[1].
  if (argc <= 1) return "bcpolar: no command given; use bcpolar " + CommandList(app) + help;
  if (command == nullptr && argv[1][0] != '-')
    return "bcpolar: unknown command \"" + std::string(argv[1]) + "\"; use " + CommandList(app) +
           help;

  // What remains without a command starts with a dash. Past this point argv[1] has named a command
  // and the prefix carries its name.
  if (command == nullptr)
    return "bcpolar: unknown option \"" + std::string(argv[1]) + "\"; options follow the command: "
           "bcpolar " + CommandList(app) + " [OPTIONS]" + help;
  if (kind == "RequiredError") {
    if (command == nullptr) return "bcpolar: no command given; use bcpolar " + CommandList(app) + help;
    const std::string suffix = " is required";
    // The last occurrence is taken, so "--output is required" gives "--output"; without the
    // phrase, rfind returns npos and the whole text is the name.
    std::string name = text.substr(0, text.rfind(suffix));
    const CLI::Option* option = FindOption(command, name);
    std::string shown = name;
    // An option that is not positional has a short or a long name, so the first long name exists
    // whenever the short list is empty.
    if (option != nullptr && !option->get_positional())
      shown = (option->get_snames().empty() ? "--" + option->get_lnames()[0]
                                            : "-" + option->get_snames()[0]) +
              ValueName(option);
    std::string usage = HelpFormatter().make_usage(command, prefix);
    if (!usage.empty() && usage.back() == '\n') usage.pop_back();
    // A positional that an option can stand in for says so.
    std::string alternative;
    // The link is made through the help text: an option whose description contains "in place of
    // DATA" is offered for DATA. Rewording that description drops the hint. If several options
    // match, the last one is shown.
    for (const CLI::Option* other : command->get_options())
      if (option != nullptr && option->get_positional() &&
          other->get_description().find("in place of " + name) != std::string::npos)
        alternative = " (or " + other->get_name() + " " + other->get_type_name() + ")";
    // The usage line loses its first word. If it has no space, npos + 1 wraps to 0 and the line is
    // kept whole.
    return prefix + ": " + shown + alternative + " is required; usage: " +
           usage.substr(usage.find(' ') + 1);
  }
  if (kind == "ArgumentMismatch") {
    // "--output: 1 required OUTDIR missing" and the like.
    std::string name = text.substr(0, text.find(':'));
    const CLI::Option* option = FindOption(command != nullptr ? command : &app, name);
    // An expected maximum of 0 marks a flag, for which "needs a value" would be the wrong advice.
    if (option != nullptr && option->get_expected_max() == 0)
      return prefix + ": " + name + " takes no value" + help;
    const std::string received = "but received ";
    // The text after this phrase is the count, so "but received 2" becomes "is given 2 times".
    size_t count = text.find(received);
    if (count != std::string::npos)
      return prefix + ": " + name + " is given " + text.substr(count + received.size()) +
             " times; give it once" + help;
    return prefix + ": " + name + " needs a value" +
           (option != nullptr && !option->get_type_name().empty()
                ? " (" + option->get_type_name() + ")"
                : "") +
           help;
  }
  if (kind == "ConversionError") {
    const std::string flagSuffix = ": too many inputs for a flag";
    size_t flag = text.find(flagSuffix);
    if (flag != std::string::npos) return prefix + ": " + text.substr(0, flag) + " takes no value" + help;
    const std::string lead = "Could not convert: ";
    if (text.compare(0, lead.size(), lead) == 0) {
      std::string rest = text.substr(lead.size());
      // Splits at the first " = ", so a later one stays in the value. "--axes = two" gives the
      // name --axes and the value "two", and the message ends with the valid range instead of the
      // help hint.
      size_t equals = rest.find(" = ");
      std::string name = Trimmed(rest.substr(0, equals));
      std::string value = equals == std::string::npos ? "" : rest.substr(equals + 3);
      std::string expected = Expected(name);
      return prefix + ": invalid " + name + " \"" + value + "\"" +
             (expected.empty() ? help : "; valid: " + expected);
    }
  }
  if (kind == "ExtrasError") {
    const std::string lead = "The following argument was not expected: ";
    std::string extra = text.compare(0, lead.size(), lead) == 0 ? text.substr(lead.size()) : text;
    return prefix + ": unexpected argument \"" + extra + "\"" + help;
  }
  if (kind == "ExcludesError") {
    // "--quiet excludes --progress"
    const std::string word = " excludes ";
    size_t at = text.find(word);
    if (at != std::string::npos)
      return prefix + ": " + text.substr(0, at) + " and " + text.substr(at + word.size()) +
             " cannot be given together; choose one" + help;
  }
  // Conversion failures whose text matched neither form above end here with the parser's wording.
  if (kind == "ValidationError" || kind == "ConversionError")
    return prefix + ": invalid value: " + text + help;
  return prefix + ": " + text + help;
}

}  // namespace bcpolar::host
