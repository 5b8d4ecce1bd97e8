// The 8-character names that the worksheet holds for sample units and
// variables, made from the names in the user's table.
#ifndef BCPOLAR_HOST_WORKSHEET_NAMES_H_
#define BCPOLAR_HOST_WORKSHEET_NAMES_H_

#include <cstddef>
#include <string>
#include <vector>

namespace bcpolar::host {

constexpr size_t kNameWidth = 8;

// The first 8 bytes of `name`, shortened further so that no UTF-8 character
// is split, without trailing blanks (the module pads names with blanks, so
// trailing blanks never tell two names apart).
std::string CutName(const std::string& name);

// An 8-character abbreviation in the ecologists' manner: the first four
// letters of the first two words ("Achillea millefolium" and
// "Achillea.millefolium" give "Achimill"); a name that fits is kept, a
// single long word is cut.
std::string AbbreviateName(const std::string& name);

// Makes the worksheet names for `names` (what = "sample unit" or "column",
// for the messages). Without `abbreviate` each name is cut to 8
// characters; with it, long names are abbreviated and names that then
// collide get a numeric ending ("Carenig2"). Returns 0 and fills *cut, or 1
// with a message naming the faulty names: an empty name, a control
// character, or (without `abbreviate`) names that are equal after cutting.
int MakeWorksheetNames(const std::vector<std::string>& names, const std::string& what,
                       bool abbreviate, std::vector<std::string>* cut, std::string* error);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_WORKSHEET_NAMES_H_
