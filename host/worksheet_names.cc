#include "worksheet_names.h"

#include <cctype>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "text_checks.h"

namespace bcpolar::host {

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string TrimTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The first `count` bytes of `text`, backed off to a character boundary.
std::string Prefix(const std::string& text, size_t count) {
  if (text.size() <= count) return text;
  while (count > 0 && IsContinuationByte(text[count])) --count;
  return text.substr(0, count);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string CutName(const std::string& name) {
  return TrimTrailingBlanks(Prefix(name, kNameWidth));
}

namespace {

// Characters an abbreviation never keeps: they would need quoting in CSV
// and break the fixed-width names apart in other programs.
bool IsDropped(char c) { return c == ' ' || c == ',' || c == ';' || c == '"' || c == '\''; }

// Characters that separate the words of a species name.
bool IsWordSeparator(char c) { return IsDropped(c) || c == '.' || c == '_' || c == '-'; }

bool HoldsDropped(const std::string& name) {
  for (char c : name)
    if (IsDropped(c)) return true;
  return false;
}

}  // namespace

std::string AbbreviateName(const std::string& name) {
  if (name.size() <= kNameWidth && !HoldsDropped(name)) return name;
  std::vector<std::string> words;
  std::string word;
  for (char c : name) {
    if (IsWordSeparator(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  if (words.empty()) return "";
  if (words.size() < 2) return CutName(words[0]);
  return CutName(Prefix(words[0], 4) + Prefix(words[1], 4));
}

std::string AbbreviateSiteName(const std::string& name) {
  std::string kept;
  for (char c : name)
    if (!IsDropped(c)) kept += c;
  if (kept.size() <= kNameWidth) return kept;
  // A trailing number usually tells the sites apart: it is kept whole.
  size_t digits = 0;
  while (digits < kept.size() && std::isdigit(static_cast<unsigned char>(kept[kept.size() - 1 - digits])))
    ++digits;
  if (digits > 0 && digits < kNameWidth)
    return Prefix(kept.substr(0, kept.size() - digits), kNameWidth - digits) +
           kept.substr(kept.size() - digits);
  return Prefix(kept, kNameWidth);
}

int MakeWorksheetNames(const std::vector<std::string>& names, const std::string& what,
                       bool abbreviate, std::vector<std::string>* cut, std::string* error) {
  std::vector<std::string> result;
  result.reserve(names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string& name = names[k];
    if (name.find_first_not_of(' ') == std::string::npos) {
      *error = what + " " + std::to_string(k + 1) + " has an empty name";
      return 1;
    }
    std::string problem;
    if (!CheckNameText(name, &problem)) {
      *error = what + " " + std::to_string(k + 1) + " name " + Quoted(Printable(name)) + ": " +
               problem;
      return 1;
    }
    result.push_back(!abbreviate         ? CutName(name)
                     : what == "column" ? AbbreviateName(name)
                                        : AbbreviateSiteName(name));
    if (result.back().empty()) {
      *error = what + " " + std::to_string(k + 1) + " name " + Quoted(name) +
               " is blank in its first 8 bytes, which the worksheet keeps; remove its leading "
               "blanks or rename it";
      return 1;
    }
  }
  if (!abbreviate) {
    std::unordered_map<std::string_view, size_t> first;
    first.reserve(result.size());
    for (size_t k = 0; k < result.size(); ++k) {
      auto [it, inserted] = first.emplace(result[k], k);
      if (!inserted) {
        const std::string& earlier = names[it->second];
        *error = earlier == names[k]
                     ? what + " name " + Quoted(names[k]) + " occurs twice (" + what + "s " +
                           std::to_string(it->second + 1) + " and " + std::to_string(k + 1) + ")"
                     : what + " names " + Quoted(earlier) + " and " + Quoted(names[k]) +
                           " are both " + Quoted(result[k]) +
                           " when cut to 8 characters; rename one, or use --abbreviate";
        return 1;
      }
    }
    *cut = std::move(result);
    return 0;
  }
  // Names kept as they are keep their place; later duplicates get a numeric
  // ending in place of their last characters, until no name is repeated.
  // Each base name remembers the ending it reached: every smaller one was
  // taken then and stays taken, so the numbering is linear in the names.
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, size_t> nextSuffix;
  std::vector<bool> keep(result.size(), false);
  for (size_t k = 0; k < result.size(); ++k) {
    if (result[k] == names[k] && taken.insert(result[k]).second) keep[k] = true;
  }
  for (size_t k = 0; k < result.size(); ++k) {
    if (keep[k]) continue;
    if (taken.insert(result[k]).second) continue;
    std::string base = result[k];
    size_t& suffix = nextSuffix.emplace(base, 2).first->second;
    for (;; ++suffix) {
      std::string ending = std::to_string(suffix);
      std::string candidate = Prefix(base, kNameWidth - ending.size()) + ending;
      if (taken.insert(candidate).second) {
        result[k] = candidate;
        ++suffix;
        break;
      }
    }
  }
  *cut = std::move(result);
  return 0;
}

}  // namespace bcpolar::host
