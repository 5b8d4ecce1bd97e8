/*
 * Turns a CLI11 command tree into the text of a bash completion script. BashCompletionScript walks
 * the subcommands; for each, DescribeOptions collects the option names and the case arms for
 * options that take a value, and ValueCompletion picks the compgen call for one value. That choice
 * goes by the option's value name first and falls back on values parsed out of its help text by
 * ListedValues. The pieces are pasted into double-quoted shell words without escaping, so names
 * and aliases have to be plain words.
 */
#include "bash_completion.h"

#include "ordination_choices.h"

namespace bcpolar::host {

namespace {

std::string Words(const std::vector<NamedChoice>& choices) {
  std::string words;
  for (const NamedChoice& choice : choices) {
    words += (words.empty() ? "" : " ") + choice.name;
    for (const std::string& alias : choice.aliases) words += " " + alias;
  }
  return words;
}

// The values an option's text lists after a colon, as in "Figure format:
// svg, png, pdf (default: ...)": each a lower-case word, a parenthesis
// after one skipped. Empty when the text lists none.
std::vector<std::string> ListedValues(std::string text) {
  // Cut before the default, or its text would be parsed as one more value; without a default, find
  // gives npos and the whole text stays.
  text = text.substr(0, text.find(" (default"));
  size_t colon = text.find(": ");
  if (colon == std::string::npos) return {};
  std::vector<std::string> values;
  std::string rest = text.substr(colon + 2);
  size_t at = 0;
  while (at < rest.size()) {
    size_t end = rest.find_first_of(",(;", at);
    std::string word = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!word.empty() && word.back() == ' ') word.pop_back();
    while (!word.empty() && word.front() == ' ') word.erase(0, 1);
    // "top:N" completes as "top:", the number being the user's.
    size_t colonInWord = word.find(':');
    // For "top:N" the colon is at 3 and only capitals follow, so the word shrinks to "top:". Left
    // whole, the N would fail the next check and discard the list.
    if (colonInWord != std::string::npos && colonInWord > 0 && colonInWord + 1 < word.size() &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ", colonInWord + 1) == std::string::npos)
      word.resize(colonInWord + 1);
    // One word that does not fit rejects the whole list: text such as "first line, second line" is
    // prose, not values.
    if (word.empty() || word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-:") !=
                            std::string::npos)
      return {};
    values.push_back(word);
    if (end == std::string::npos || rest[end] == ';') break;
    // In "svg (vector), png" the word ends at the parenthesis; the scan resumes after the first
    // comma behind the closing one.
    if (rest[end] == '(') {
      end = rest.find(')', end);
      if (end == std::string::npos) break;
      end = rest.find(',', end);
      if (end == std::string::npos) break;
    }
    at = end + 1;
  }
  // A single word after a colon is more likely prose than a choice, so it counts as no list.
  return values.size() >= 2 ? values : std::vector<std::string>{};
}

// The completion of the value of an option with this value name.
std::string ValueCompletion(const std::string& valueName, const std::string& description = "") {
  if (valueName == "MEASURE") return "COMPREPLY=($(compgen -W \"" + Words(DistanceChoices()) + "\" -- \"$cur\"))";
  if (valueName == "METHOD") return "COMPREPLY=($(compgen -W \"" + Words(EndpointChoices()) + "\" -- \"$cur\"))";
  if (valueName == "GEOMETRY") return "COMPREPLY=($(compgen -W \"" + Words(GeometryChoices()) + "\" -- \"$cur\"))";
  if (valueName == "DIR" || valueName == "OUTDIR") return "COMPREPLY=($(compgen -d -- \"$cur\"))";
  if (valueName == "FILE") return "COMPREPLY=($(compgen -f -- \"$cur\"))";
  std::string words;
  for (const std::string& value : ListedValues(description)) words += (words.empty() ? "" : " ") + value;
  if (!words.empty()) return "COMPREPLY=($(compgen -W \"" + words + "\" -- \"$cur\"))";
  return "COMPREPLY=()";
}

// Every name of every option of `command`, and the case arms that complete
// the values of those that take one.
void DescribeOptions(const CLI::App& command, std::string* names, std::string* valueArms) {
  // Appends to both strings. Joined patterns such as "-f|--format" serve as a case pattern in the
  // arms; in names the bars become blanks at the end.
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional()) continue;
    std::string patterns;
    for (const std::string& name : option->get_snames()) patterns += (patterns.empty() ? "-" : "|-") + name;
    for (const std::string& name : option->get_lnames()) patterns += (patterns.empty() ? "--" : "|--") + name;
    *names += " " + std::string(patterns.begin(), patterns.end());
    if (option->get_expected_max() != 0)  // flags take no value
      *valueArms += "        " + patterns + ") " +
                    ValueCompletion(option->get_type_name(), option->get_description()) +
                    "; return ;;\n";
  }
  for (char& c : *names)
    if (c == '|') c = ' ';
}

}  // namespace

std::string BashCompletionScript(const CLI::App& app) {
  std::string commands, arms;
  // The empty filter makes CLI11 return every defined subcommand; the overload without an argument
  // gives only those parsed.
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_group().empty()) continue;  // hidden
    commands += (commands.empty() ? "" : " ") + command->get_name();
    std::string names, valueArms;
    DescribeOptions(*command, &names, &valueArms);
    // The file or directory a command's first positional argument names.
    std::string positional = "COMPREPLY=($(compgen -f -- \"$cur\"))";
    for (const CLI::Option* option : command->get_options())
      if (option->get_positional()) {
        // No description is passed, so a value name ValueCompletion does not know turns completion
        // off here.
        positional = ValueCompletion(option->get_type_name());
        break;
      }
    // The arms on $prev return early, so an option's value is completed before option names or the
    // positional are considered. substr(1) drops the blank that DescribeOptions puts before each
    // name.
    arms += "    " + command->get_name() + ")\n      case $prev in\n" + valueArms +
            "      esac\n      if [[ $cur == -* ]]; then\n        COMPREPLY=($(compgen -W \"" +
            names.substr(1) + "\" -- \"$cur\"))\n      else\n        " + positional +
            "\n      fi ;;\n";
  }
  // Before a command only option names are offered; topNames keeps its leading blank, which
  // separates it from "help" below.
  std::string topNames, unusedArms;
  DescribeOptions(app, &topNames, &unusedArms);
  // The script's loop stops before the word being typed, so a half-typed command leaves command
  // empty and reaches the '' arm.
  return "# bash completion of bcpolar, generated by `bcpolar --bash-completion`.\n"
         "_bcpolar() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local command= i\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in\n"
         "      " + [&] {
           // Blanks become bars to form one case pattern: "a b" gives "a|b|help".
           std::string alternatives = commands + " help";
           for (char& c : alternatives)
             if (c == ' ') c = '|';
           return alternatives;
         }() + ") command=${COMP_WORDS[i]}; break ;;\n"
         "    esac\n"
         "  done\n"
         "  case $command in\n"
         "    '') COMPREPLY=($(compgen -W \"" + commands + " help" + topNames +
         "\" -- \"$cur\")) ;;\n"
         "    help) COMPREPLY=($(compgen -W \"" + commands + "\" -- \"$cur\")) ;;\n" +
         arms +
         "  esac\n"
         "}\n"
         "complete -o filenames -F _bcpolar bcpolar\n";
}

}  // namespace bcpolar::host
