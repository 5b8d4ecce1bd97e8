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

// The abbreviation of a species (column) name in the ecologists' manner:
// the first four letters of genus and epithet ("Achillea millefolium",
// "Achillea.millefolium" and "Achillea_millefolium" give "Achimill"; words
// are separated by blanks, points, underscores, hyphens, commas,
// semicolons and quotes); a single word is cut to 8 bytes. A name of at
// most 8 bytes without blanks, commas, semicolons or quotes is kept.
std::string AbbreviateName(const std::string& name);

// The abbreviation of a sample unit (site) name: without its blanks,
// commas, semicolons and quotes, cut to 8 bytes, but keeping a trailing
// number whole ("Plot north 12" gives "Plotno12").
std::string AbbreviateSiteName(const std::string& name);

// Makes the worksheet names for `names`: what = "column" for the columns
// (species), anything else ("sample unit") for the rows; it also names
// them in messages. Without `abbreviate` each name is cut to 8 characters;
// with it, columns take AbbreviateName and rows AbbreviateSiteName, and
// names that then collide get a numeric ending in place of their last
// characters ("Carenig2"); a name kept as it is keeps its place. An
// abbreviation never holds a blank, a comma, a semicolon or a quote.
// Returns 0 and fills *cut, or 1
// with a message naming the faulty names: an empty name, a control
// character, or (without `abbreviate`) names that are equal after cutting.
int MakeWorksheetNames(const std::vector<std::string>& names, const std::string& what,
                       bool abbreviate, std::vector<std::string>* cut, std::string* error);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_WORKSHEET_NAMES_H_
